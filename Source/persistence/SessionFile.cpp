/*
 * Turns the engine's settings into a session's XML tree and puts such a tree back into the engine.
 * A section is described by a list of fields, whose closures refer to the live engine, so one list
 * serves both saving and loading. Saving runs through createEngineDocument and then write; loading
 * runs through read and then applyEngineDocument, which works through the engine section by
 * section. A section missing from the document leaves its part of the engine alone, while a
 * missing attribute in a section that is there generally puts a fallback in place. Order matters:
 * a deck's or pad's file is loaded before the settings of its record are applied, and some
 * fallbacks depend on what earlier sections have set.
 */
#include "persistence/SessionFile.h"

#include "engine/AudioEngine.h"
#include "platform/audioformats/AudioFormats.h"
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "persistence/XmlValues.h"
#include "platform/RegularFiles.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace
{
    //==============================================================================================
    // One attribute of a section, with how it is written from the engine and applied to it. A
    // section's list of fields gives both the order of writing and the order of applying.

    struct Field
    {
        // The closures carry their own copy of the name. This one lets a finished list be
        // filtered, as echoFields does for the vinyl echo.
        juce::String name;
        // Looks at the engine when it is called, not when the field is built, so a list holds no
        // snapshot of the values it will write.
        std::function<void (juce::XmlElement&)> write;
        std::function<void (const juce::XmlElement&)> read;
    };

    using Fields = std::vector<Field>;

    // A closed range that a stored real number is pulled into. Out of range means the nearest end
    // here, whereas Choices means the fallback: a "mix" of 1.7 becomes 1.0, but a cue "mode" of 9
    // becomes 0.
    struct Limits
    {
        float lower, upper;

        // jlimit expects lower not to be above upper, so the pair has to be given in that order.
        float operator() (float value) const noexcept { return juce::jlimit (lower, upper, value); }
    };

    // Limits that leave a finite float as it is. The lower end is lowest() because min() of a
    // floating-point type is its smallest positive normal value, which would cut off zero and the
    // negatives.
    constexpr Limits asRead { std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max() };

    /** Integers that stand for a choice or an index have a range; a value outside it was never
        written by the program and counts as missing. */
    struct Choices
    {
        // Both ends belong to the range, so { 0, 3 } admits four values.
        int lowest, highest;
    };

    // For the input channel numbers, for which no range is set here: readChoice then takes
    // whatever integer was read. For int, unlike float, min() is the most negative value.
    constexpr Choices anyInteger { std::numeric_limits<int>::min(), std::numeric_limits<int>::max() };

    using Getter = std::function<float()>;
    using Setter = std::function<void (float)>;
    using FlagGetter = std::function<bool()>;
    using FlagSetter = std::function<void (bool)>;

    // The general form, for a value that has to be changed through a setter or is not held in an
    // atomic. The setter runs on loading even when the attribute is missing, then with the
    // fallback.
    Field real (const juce::String& name, Getter get, Setter set, float fallback, Limits limits = asRead)
    {
        // The name is captured by copy because callers pass temporaries such as "geq" +
        // juce::String (i), which are gone before the closures run.
        return { name,
                 [name, get] (juce::XmlElement& e) { e.setAttribute (name, (double) get()); },
                 [name, set, fallback, limits] (const juce::XmlElement& e)
                 {
                     // The limits act on the fallback too, so a fallback has to lie inside its own
                     // limits to arrive unchanged.
                     set (limits (XmlValues::readReal (e, name, fallback)));
                 } };
    }

    // The short form for a value that needs no more than a store. The closures keep a reference to
    // the atomic itself, so the engine has to outlive the field.
    Field real (const juce::String& name, std::atomic<float>& word, float fallback, Limits limits = asRead)
    {
        return real (name, [&word] { return word.load(); }, [&word] (float v) { word.store (v); }, fallback, limits);
    }

    // Written as 1 or 0. On reading, getBoolAttribute goes by the first character that is not a
    // space: 1, t or y in either case gives true, and other text gives false. The fallback serves
    // a missing attribute, not an odd one.
    Field flag (const juce::String& name, FlagGetter get, FlagSetter set, bool fallback)
    {
        return { name,
                 [name, get] (juce::XmlElement& e) { e.setAttribute (name, get() ? 1 : 0); },
                 [name, set, fallback] (const juce::XmlElement& e) { set (e.getBoolAttribute (name, fallback)); } };
    }

    // For a flag that nothing else is worked out from. One that needs a recalculation after the
    // store takes the form above, as the bandFlag helpers do.
    Field flag (const juce::String& name, std::atomic<bool>& word, bool fallback)
    {
        return flag (name, [&word] { return word.load(); }, [&word] (bool on) { word.store (on); }, fallback);
    }

    // An integer outside the range gives the fallback and not the nearest end, since a
    // neighbouring number would be a different choice and not a close one. With the range 0 to 2
    // and the fallback 0, a stored 7 reads as 0. The fallback itself is not checked against the
    // range.
    int readChoice (const juce::XmlElement& e, const juce::String& name, int fallback, Choices choices)
    {
        const auto value = XmlValues::readInteger (e, name, fallback);
        return value >= choices.lowest && value <= choices.highest ? value : fallback;
    }

    // `afterwards` serves state that follows from the choice. It runs after the store, so it can
    // read the new value from the atomic, and it runs even when the value has not changed.
    Field choice (const juce::String& name, std::atomic<int>& word, int fallback, Choices choices,
                  std::function<void()> afterwards = {})
    {
        return { name,
                 [name, &word] (juce::XmlElement& e) { e.setAttribute (name, word.load()); },
                 [name, &word, fallback, choices, afterwards] (const juce::XmlElement& e)
                 {
                     word.store (readChoice (e, name, fallback, choices));

                     // Calling an empty std::function throws std::bad_function_call, and most
                     // choices pass none.
                     if (afterwards)
                         afterwards();
                 } };
    }

    /** A flag whose stored value is never applied: reading it runs `onRead` instead. */
    Field writtenOnly (const juce::String& name, FlagGetter get, std::function<void()> onRead)
    {
        // The state is saved as it is, but the reading half does not look at the section, so
        // `onRead` runs for a stored 1, a stored 0 and a missing attribute alike.
        return { name,
                 [name, get] (juce::XmlElement& e) { e.setAttribute (name, get() ? 1 : 0); },
                 [onRead] (const juce::XmlElement&) { onRead(); } };
    }

    // The section is not cleared first, so attributes set before the call, such as "index" and
    // "path", stay and come before the fields.
    void writeFields (juce::XmlElement& section, const Fields& fields)
    {
        for (const auto& field : fields)
            field.write (section);
    }

    // Fields run whether or not their attributes are present, which is how the fallbacks reach the
    // engine. Calling this for a section is therefore a full reset of its fields, not a merge of
    // those it happens to name.
    void readFields (const juce::XmlElement& section, const Fields& fields)
    {
        for (const auto& field : fields)
            field.read (section);
    }

    // The root owns the new child, so the returned reference is good for as long as the root keeps
    // it. addEqSection uses it to hang the bands beneath the section.
    juce::XmlElement& addSection (juce::XmlElement& root, const juce::String& name, const Fields& fields)
    {
        auto* section = root.createNewChildElement (name);
        writeFields (*section, fields);
        return *section;
    }

    /** The first child of that exact name; getChildByName would also take another case. */
    const juce::XmlElement* findSection (const juce::XmlElement& root, const juce::String& name)
    {
        for (auto* child : root.getChildIterator())
            if (child->getTagName() == name)
                return child;

        // No such section is a normal case, which ifSection takes as nothing to apply.
        return nullptr;
    }

    /** An index attribute that a record cannot do without. */
    std::optional<int> requiredIndex (const juce::XmlElement& record, int count)
    {
        // Tells the caller to skip the record, since without an index there is no telling which
        // deck or pad it means. Guessing 0 would overwrite the first one.
        if (! record.hasAttribute ("index"))
            return std::nullopt;

        // The fallback of -1 lies outside the range, so it ends as no index as well. With a count
        // of 2, the indexes 0 and 1 pass, while -1 and 2 do not.
        const auto index = XmlValues::readInteger (record, "index", -1);
        return juce::isPositiveAndBelow (index, count) ? std::optional<int> (index) : std::nullopt;
    }

    /** Deck and pad files are loaded on the calling thread: a FIFO or a device named here would
        hold the console for ever, so only a regular file counts as existing. */
    bool isExistingFile (const juce::String& path)
    {
        // The order of the tests matters: File's constructor expects an absolute path, so the text
        // is checked before a File is made from it.
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) && RegularFiles::isRegular (juce::File (path));
    }

    //==============================================================================================
    Fields masterFields (AudioEngine& engine)
    {
        // No limits are given, so a stored gain is applied as it was read. The fallback of 1
        // leaves the level unchanged.
        return { real ("gain", engine.masterGain, 1.0f) };
    }

    // Serves two echoes from one list: the main one with the full set, the vinyl one with five of
    // its fields. The names, fallbacks and limits of those five therefore stay the same in both
    // sections.
    Fields echoFields (EchoEngine& echo, bool withTapeAndBands)
    {
        // Storing a band's flag is not enough by itself; the echo's filters have to be brought
        // into line with it. That happens after each of the three flags, so the last call finds
        // all three in place. `word` is a reference to the echo's own atomic, so capturing it by
        // reference stays valid after this helper returns.
        auto bandFlag = [&echo] (const char* name, std::atomic<bool>& word, bool fallback)
        {
            return flag (name, [&word] { return word.load(); },
                         [&echo, &word] (bool on) { word.store (on); echo.updateBandFilters(); }, fallback);
        };

        // The section is not consulted: a stored "hold" of 1 has the same effect as a 0 or a
        // missing one. The writing half puts 0 whatever the live state is.
        auto releaseHold = [&echo] (const juce::XmlElement&)
        {
            // A session never starts with a held echo; a hold that is on lets go over the release glide.
            if (echo.hold.load())
                echo.setHold (false);
        };

        // Where the echo has a setter for a value the field goes through it, and otherwise it
        // stores into the atomic. Limits, where given, act before either: a "sandHDepth" of 900
        // arrives as 500, and a "sandHRate" of 0 as 0.1.
        Fields fields {
            real ("delayMs", [&echo] { return echo.delayMs.load(); }, [&echo] (float v) { echo.setDelayTimeMs (v); }, 375.0f),
            real ("feedback", [&echo] { return echo.feedback.load(); }, [&echo] (float v) { echo.setFeedback (v); }, 0.31f),
            real ("mix", echo.mix, 1.0f, { 0.0f, 1.0f }),
            real ("hpFreq", [&echo] { return echo.hpFreq.load(); }, [&echo] (float v) { echo.setHighPassFrequency (v); }, 280.0f),
            flag ("hpOn", echo.hpOn, true),
            real ("damp", [&echo] { return echo.damp.load(); }, [&echo] (float v) { echo.setDamping (v); }, 0.0f, { 0.0f, 1.0f }),
            flag ("sandHOn", [&echo] { return echo.sandHOn.load(); }, [&echo] (bool on) { echo.setSampleAndHold (on); }, false),
            real ("sandHRate", echo.sandHRate, 2.0f, { 0.1f, 20.0f }),
            real ("sandHDepth", echo.sandHDepth, 100.0f, { 0.0f, 500.0f }),
            flag ("enabled", echo.enabled, true),
            { "hold", [] (juce::XmlElement& e) { e.setAttribute ("hold", 0); }, releaseHold },
            flag ("send1", echo.send1, false),
            flag ("send2", echo.send2, false),
            bandFlag ("bandLow", echo.bandLow, false),
            bandFlag ("bandMid", echo.bandMid, true),
            bandFlag ("bandTop", echo.bandTop, true),
            real ("wowRate", echo.wowRate, 0.5f, { 0.0f, 3.0f }),
            real ("wowDepth", echo.wowDepth, 0.4f, { 0.0f, 2.0f }),
            real ("flutterRate", echo.flutterRate, 6.0f, { 0.0f, 15.0f }),
            real ("flutterDepth", echo.flutterDepth, 0.08f, { 0.0f, 0.5f }),
            real ("saturation", echo.saturation, 1.5f, { 0.0f, 4.0f }),
            real ("tapeLPFreq", [&echo] { return echo.tapeLPFreq.load(); }, [&echo] (float v) { echo.setTapeLowPass (v); }, 4500.0f),
            real ("output", echo.output, 1.0f, { 0.0f, 1.0f })
        };

        if (! withTapeAndBands)
        {
            // A field not named here is neither written nor applied for the vinyl echo. As "hold"
            // is not among them, loading the VinylDelay section does not release a hold on that
            // echo.
            const juce::StringArray vinylNames { "delayMs", "feedback", "mix", "damp", "output" };
            // remove_if moves the fields to keep to the front in their old order and erase drops
            // the rest, so "delayMs" is still written first and "output" last.
            fields.erase (std::remove_if (fields.begin(), fields.end(),
                                          [&] (const Field& f) { return ! vinylNames.contains (f.name); }),
                          fields.end());
        }

        return fields;
    }

    Fields reverbFields (SpringReverb& reverb)
    {
        // A reference to the filter inside the reverb. Capturing it by reference binds the
        // closures to that filter and not to this local name, so they still work after the
        // function has returned.
        auto& filter = reverb.outputFilter;

        // As in echoFields, the filters are brought up to date after a band's flag has been
        // stored.
        auto bandFlag = [&reverb] (const char* name, std::atomic<bool>& word, bool fallback)
        {
            return flag (name, [&word] { return word.load(); },
                         [&reverb, &word] (bool on) { word.store (on); reverb.updateBandFilters(); }, fallback);
        };

        return {
            real ("roomSize", [&reverb] { return reverb.getRoomSize(); }, [&reverb] (float v) { reverb.setRoomSize (v); }, 0.5f),
            real ("damping", [&reverb] { return reverb.getDamping(); }, [&reverb] (float v) { reverb.setDamping (v); }, 0.5f),
            real ("wetLevel", reverb.wetLevel, 0.33f),
            real ("width", [&reverb] { return reverb.getWidth(); }, [&reverb] (float v) { reverb.setWidth (v); }, 0.9f),
            real ("dispersion", [&reverb] { return reverb.getDispersion(); }, [&reverb] (float v) { reverb.setDispersion (v); }, 0.62f),
            real ("dwell", reverb.dwell, 0.35f, { 0.0f, 1.0f }),
            flag ("enabled", reverb.enabled, true),
            flag ("send1", reverb.send1, false),
            flag ("send2", reverb.send2, false),
            bandFlag ("bandLow", reverb.bandLow, false),
            bandFlag ("bandMid", reverb.bandMid, true),
            bandFlag ("bandTop", reverb.bandTop, true),
            flag ("outFiltEnabled", [&filter] { return filter.isEnabled(); }, [&filter] (bool on) { filter.setEnabled (on); }, false),
            flag ("outFiltHighPass", [&filter] { return filter.isHighPass(); }, [&filter] (bool on) { filter.setHighPass (on); }, false),
            real ("outFiltCutoff", [&filter] { return filter.getCutoff(); }, [&filter] (float v) { filter.setCutoff (v); }, 20000.0f),
            real ("outFiltResonance", [&filter] { return filter.getResonance(); }, [&filter] (float v) { filter.setResonance (v); },
                  0.707f, { DeckFilter::minQ, DeckFilter::maxQ })
        };
    }

    // The section's own attributes: the two switches, then the graphic gains from "geq0" upwards.
    // The parametric bands are child elements, handled by eqBandFields.
    Fields eqFields (EQProcessor& eq)
    {
        Fields fields {
            flag ("enabled", eq.enabled, true),
            flag ("graphicMode", [&eq] { return eq.graphicMode; }, [&eq] (bool on) { eq.graphicMode = on; }, false)
        };

        // `i` is captured by value because the closures run after the loop has ended.
        for (int i = 0; i < EQProcessor::numGraphicBands; ++i)
            fields.push_back (real ("geq" + juce::String (i), [&eq, i] { return eq.graphicGainDb[(size_t) i]; },
                                    [&eq, i] (float v) { eq.setGraphicGain (i, v); }, 0.0f));

        return fields;
    }

    /** One parametric band, after its "index". */
    Fields eqBandFields (EQProcessor& eq, int i)
    {
        // Values are read straight from the band but changed through the processor by index, so
        // that its setters see the change. `i` has to be a valid band number: addEqSection counts
        // within numBands, and applyEqBands checks the stored index first.
        auto& band = eq.band[(size_t) i];

        return {
            real ("freq", [&band] { return band.freq; }, [&eq, i] (float v) { eq.setBandFrequency (i, v); }, 1000.0f),
            real ("gain", [&band] { return band.gain; }, [&eq, i] (float v) { eq.setBandGain (i, v); }, 0.0f),
            real ("q", [&band] { return band.q; }, [&eq, i] (float v) { eq.setBandQ (i, v); }, 0.707f),
            flag ("enabled", [&band] { return band.enabled; }, [&eq, i] (bool on) { eq.setBandEnabled (i, on); }, true)
        };
    }

    // The attributes run band by band, "gain0", "kill0", "solo0", "gain1" and so on, followed by
    // the split frequencies and the mode.
    Fields crossoverFields (CrossoverProcessor& crossover)
    {
        Fields fields;

        for (int b = 0; b < CrossoverProcessor::numBands; ++b)
        {
            const auto n = juce::String (b);
            fields.push_back (real ("gain" + n, [&crossover, b] { return crossover.bandGainDb[(size_t) b].load(); },
                                    [&crossover, b] (float v) { crossover.setBandGainDb (b, v); }, 0.0f));
            fields.push_back (flag ("kill" + n, crossover.bandKill[(size_t) b], false));
            fields.push_back (flag ("solo" + n, crossover.bandSolo[(size_t) b], false));
        }

        // One fallback per split, in rising order. The loop below indexes this array by split
        // number, so raising numSplits above three needs more values here. The values are copied
        // into the fields, so the array may go when the function returns.
        const float defaultSplits[] = { 90.0f, 200.0f, 4500.0f };

        for (int s = 0; s < CrossoverProcessor::numSplits; ++s)
            fields.push_back (real ("freq" + juce::String (s), [&crossover, s] { return crossover.getSplitFrequency (s); },
                                    [&crossover, s] (float v) { crossover.setSplitFrequency (s, v); },
                                    defaultSplits[s], { 20.0f, 20000.0f }));

        fields.push_back (flag ("firMode", crossover.firMode, true));
        return fields;
    }

    /** The siren's fields; "engine" is written in its place but applied by applySirenEngine. */
    Fields sirenFields (AudioEngine& engine)
    {
        // Some values sit in the siren, some in its voice, and the two sends in the engine itself,
        // but they share one section.
        auto& siren = engine.siren;
        auto& voice = siren.voice;

        // The sweep is restarted when "mode" is applied, even if the mode is the one already set.
        // "engine" has an empty reading half, so that its place in the list does not switch the
        // engine type halfway through.
        return {
            real ("pitch", siren.pitch, 280.0f, { 30.0f, 3000.0f }),
            real ("modRate", siren.modRate, 0.5f, { 0.01f, 30.0f }),
            real ("modDepth", siren.modDepth, 24.0f, { 0.0f, 48.0f }),
            real ("tone", siren.tone, 0.5f, { 0.0f, 1.0f }),
            real ("volume", siren.volume, 0.7f, { 0.0f, 1.0f }),
            choice ("waveform", siren.waveform, 3, { 0, 3 }),
            choice ("modDestFlags", siren.modDestFlags, 1, { 0, 7 }),
            choice ("mode", siren.mode, 0, { 0, 7 }, [&siren] { siren.restartSweep(); }),
            flag ("dubFxOn", siren.dubFxOn, false),
            real ("tremRate", siren.tremRate, 0.0f, { 0.0f, 30.0f }),
            real ("tremDepth", siren.tremDepth, 0.0f, { 0.0f, 1.0f }),
            real ("porta", siren.porta, 0.08f),
            real ("decay", siren.decay, 0.3f, { 0.01f, 5.0f }),
            flag ("subOn", siren.subOn, false),
            choice ("lfoWave", siren.lfoWave, 0, { 0, 3 }),
            flag ("lfo2On", siren.lfo2On, true),
            real ("lfo2Rate", siren.lfo2Rate, 5.0f, { 0.1f, 30.0f }),
            real ("lfo2Depth", siren.lfo2Depth, 0.0f, { 0.0f, 12.0f }),
            flag ("lfoRetrig", siren.lfoRetrig, true),
            real ("lfoStartPh", siren.lfoStartPh, 0.0f, { 0.0f, 2.0f }),
            real ("delaySend", engine.sirenDelaySend, 0.5f),
            real ("reverbSend", engine.sirenReverbSend, 0.0f),
            { "engine", [&siren] (juce::XmlElement& e) { e.setAttribute ("engine", siren.engine.load()); },
                        [] (const juce::XmlElement&) {} },
            real ("voPitch", voice.voPitch, 250.0f),
            real ("voDepth", voice.voDepth, 17.5f),
            real ("voRate", voice.voRate, 1.23f),
            real ("voCharge", voice.voCharge, 100.0f),
            real ("voFall", voice.voFall, 440.0f),
            real ("voPW", voice.voPW, 0.47f),
            real ("voTone", voice.voTone, 4000.0f),
            real ("voDrive", voice.voDrive, 0.5f),
            choice ("voRoute", voice.voRoute, 2, { 0, 3 })
        };
    }

    // Has to follow readFields for the same section, so that the type is set with the siren's
    // other values already in place. A section without "engine" selects type 1; it does not keep
    // the current type.
    void applySirenEngine (SirenEngine& siren, const juce::XmlElement& section)
    {
        siren.setEngineType (XmlValues::readInteger (section, "engine", 1));
    }

    // One section for the microphone, the two line inputs, the gate, the high-pass and the echoes
    // of both the siren and the microphone. The siren echo's time, feedback and switch are thus
    // found here and not under "Siren".
    Fields micFields (AudioEngine& engine)
    {
        auto& siren = engine.sirenDelay;
        auto& mic = engine.micDelay;

        // Stored within 1..2000 ms and then turned into the echo's length in samples.
        auto delayTime = [] (const char* name, EchoEngine& echo, float fallback)
        {
            // The store comes first because updateDelaySamples takes no argument and works from
            // what the echo holds. A stored 5000 becomes 2000, and a 0 becomes 1.
            return real (name, [&echo] { return echo.delayMs.load(); },
                         [&echo] (float v) { echo.delayMs.store (v); echo.updateDelaySamples(); },
                         fallback, { 1.0f, 2000.0f });
        };

        auto feedback = [] (const char* name, EchoEngine& echo, float fallback)
        {
            return real (name, [&echo] { return echo.feedback.load(); }, [&echo] (float v) { echo.setFeedback (v); }, fallback);
        };

        // The inputs are switched off without closing the capture device: the input panel opens
        // them again when the performer asks for them.
        auto switchOff = [] (std::atomic<bool>& input) { return [&input] { input.store (false); }; };
        // Gives the saving half the live state, so a document shows which inputs were on although
        // loading it switches them off.
        auto isOn = [] (std::atomic<bool>& input) { return [&input] { return input.load(); }; };

        // The siren echo's fallbacks are loaded while this list is being built. With the echo at
        // 500 ms and no "sirenDelayMs" in the section, 500 is stored again. The microphone's echo
        // has fixed fallbacks instead, 375 ms and 0.3.
        return {
            real ("gain", engine.micGain, 1.0f),
            writtenOnly ("enabled", isOn (engine.micEnabled), switchOff (engine.micEnabled)),
            flag ("muted", engine.micMuted, false),
            real ("lineGain", engine.lineGain, 1.0f),
            writtenOnly ("lineEnabled", isOn (engine.lineEnabled), switchOff (engine.lineEnabled)),
            real ("line2Gain", engine.line2Gain, 1.0f),
            writtenOnly ("line2Enabled", isOn (engine.line2Enabled), switchOff (engine.line2Enabled)),
            choice ("lineChL", engine.lineChL, 0, anyInteger),
            choice ("lineChR", engine.lineChR, 1, anyInteger),
            choice ("micCh", engine.micCh, 0, anyInteger),
            choice ("line2ChL", engine.line2ChL, 2, anyInteger),
            choice ("line2ChR", engine.line2ChR, 3, anyInteger),
            flag ("gateEnabled", engine.gateEnabled, false),
            real ("gateThreshold", engine.gateThreshold, 0.02f),
            flag ("hpfEnabled", engine.hpfEnabled, false),
            real ("hpfFreq", [&engine] { return engine.getMicHighPassFrequency(); },
                  [&engine] (float v) { engine.setMicHighPassFrequency (v); }, MicHighPass::defaultFrequency),
            real ("delaySend", engine.micDelaySend, 0.0f),
            real ("reverbSend", engine.micReverbSend, 0.0f),
            delayTime ("sirenDelayMs", siren, siren.delayMs.load()),
            feedback ("sirenDelayFb", siren, siren.feedback.load()),
            flag ("sirenDelayOn", siren.enabled, true),
            delayTime ("micDelayMs", mic, 375.0f),
            feedback ("micDelayFb", mic, 0.3f),
            flag ("micDelayOn", mic.enabled, false)
        };
    }

    // Both phasers share one section and are told apart by a number after the name: "enabled1" and
    // "rate1", then "enabled2" and "rate2".
    Fields phaserFields (AudioEngine& engine)
    {
        Fields fields;
        int deck = 1;

        // The loop variable is a pointer so that the closures can copy it. A capture by reference
        // would be left pointing at a variable that ends with the loop.
        for (auto* phaser : { &engine.deck1Phaser, &engine.deck2Phaser })
        {
            const auto n = juce::String (deck++);
            fields.push_back (flag ("enabled" + n, [phaser] { return phaser->isEnabled(); },
                                    [phaser] (bool on) { phaser->setEnabled (on); }, false));
            fields.push_back (real ("rate" + n, [phaser] { return phaser->getRate(); },
                                    [phaser] (float v) { phaser->setRate (v); }, 0.2f,
                                    { DeckPhaser::minRate, DeckPhaser::maxRate }));
        }

        return fields;
    }

    Fields feedbackKillerFields (FeedbackKiller& killer)
    {
        return {
            flag ("enabled", killer.enabled, true),
            { "sensitivity",
              [&killer] (juce::XmlElement& e) { e.setAttribute ("sensitivity", killer.sensitivity.load()); },
              [&killer] (const juce::XmlElement& e)
              {
                  // A level other than 0 or 2 becomes 1, the middle one, so a stored 5 or -3 reads
                  // as 1 and so does a missing attribute.
                  const auto level = XmlValues::readInteger (e, "sensitivity", 1);
                  killer.sensitivity.store (level == 0 || level == 2 ? level : 1);
              } }
        };
    }

    // The release goes through its setter, while the other values are stored directly. An attack
    // of 0 is raised to 0.1 ms, so a stored value cannot give the limiter a zero attack time.
    Fields limiterFields (MasterLimiter& limiter)
    {
        return {
            flag ("enabled", limiter.enabled, true),
            real ("ceiling", limiter.ceiling, 0.98f),
            real ("attackMs", limiter.attackMs, 0.5f, { 0.1f, 50.0f }),
            real ("releaseMs", [&limiter] { return limiter.releaseMs.load(); },
                  [&limiter] (float v) { limiter.setReleaseMs (v); }, 100.0f)
        };
    }

    /** One pad, after its "index" and "path". */
    Fields padFields (SamplePadEngine& pads, int i)
    {
        // The attribute "pitch" holds the pad's rate as a factor, not in semitones or per cent: 1
        // is the fallback, and a stored 8 is cut to 4. Changes go through the pads' setters by
        // index.
        auto& pad = pads.slots[(size_t) i];

        return {
            real ("volume", [&pad] { return pad.volume.load(); }, [&pads, i] (float v) { pads.setPadVolume (i, v); },
                  0.8f, { 0.0f, 1.0f }),
            real ("pitch", [&pad] { return pad.rate.load(); }, [&pads, i] (float v) { pads.setPadRate (i, v); },
                  1.0f, { 0.25f, 4.0f }),
            flag ("loop", [&pad] { return pad.loop.load(); }, [&pads, i] (bool on) { pads.setPadLoop (i, on); }, false)
        };
    }

    // Gathers what belongs to one deck, so that saving and loading are written once for both. It
    // owns nothing: the members refer into the engine, which has to outlive it.
    struct DeckParts
    {
        AudioFilePlayer& player;
        DeckFilter& filter;
        // The sends are kept in the shared echo and reverb, one level per deck, and not in the
        // deck's player.
        std::atomic<float>& echoSend;
        std::atomic<float>& reverbSend;
        // A reference to the engine's callback and not a copy, so it is the one set at the time of
        // the call. It may be empty and is tested before use.
        std::function<void (const juce::String&)>& onLoaded;
    };

    // Index 0 is the first deck and other numbers give the second, so callers have to keep to 0
    // and 1. addDecksSection counts just those two, and applyDecks gets its index from
    // requiredIndex with a count of 2.
    DeckParts deckParts (AudioEngine& engine, int index)
    {
        if (index == 0)
            return { engine.deck1Player, engine.deck1Filter, engine.delay.send1Level, engine.reverb.sendLevel1,
                     engine.onDeck1LoadedAfterBrake };

        return { engine.deck2Player, engine.deck2Filter, engine.delay.send2Level, engine.reverb.sendLevel2,
                 engine.onDeck2LoadedAfterBrake };
    }

    /** One deck, after its "index" and "path"; "looping" follows the load, so it reaches the new file. */
    Fields deckFields (const DeckParts& deck)
    {
        // The closures capture the player and the filter themselves, and the sends are handed on
        // as atomics, so the fields do not depend on the DeckParts they were built from.
        auto& player = deck.player;
        auto& filter = deck.filter;

        // "gain" stops at 1, while "trimGain" may boost up to 4. A missing "filterCutoff" opens
        // the filter to its maximum cutoff. The pitch range is the same in both directions, so a
        // stored value beyond maxPitchPercent is cut to that limit with its sign kept.
        return {
            real ("gain", [&player] { return player.gain.load(); }, [&player] (float v) { player.setGain (v); }, 1.0f, { 0.0f, 1.0f }),
            real ("trimGain", player.trim, 1.0f, { 0.0f, 4.0f }),
            real ("filterCutoff", [&filter] { return filter.getCutoff(); }, [&filter] (float v) { filter.setCutoff (v); },
                  DeckFilter::maxCutoff, { DeckFilter::minCutoff, DeckFilter::maxCutoff }),
            flag ("filterHighPass", [&filter] { return filter.isHighPass(); }, [&filter] (bool on) { filter.setHighPass (on); }, false),
            flag ("filterEnabled", [&filter] { return filter.isEnabled(); }, [&filter] (bool on) { filter.setEnabled (on); }, false),
            real ("filterResonance", [&filter] { return filter.getResonance(); }, [&filter] (float v) { filter.setResonance (v); },
                  0.707f, { DeckFilter::minQ, DeckFilter::maxQ }),
            real ("delaySend", deck.echoSend, 1.0f, { 0.0f, 1.0f }),
            real ("reverbSend", deck.reverbSend, 1.0f, { 0.0f, 1.0f }),
            flag ("looping", [&player] { return player.isLooping(); }, [&player] (bool on) { player.setLooping (on); }, false),
            real ("pitchPercent", player.pitchPercent, 0.0f,
                  { -AudioFilePlayer::maxPitchPercent, AudioFilePlayer::maxPitchPercent })
        };
    }

    // The split flag is not saved, as it follows from the mode: 1 turns it on, 0 and 2 turn it
    // off. The volume has to be set twice, once as the stored setting and once as the gain of the
    // cue output.
    Fields cueFields (AudioEngine& engine)
    {
        return {
            choice ("mode", engine.cueMode, 0, { 0, 2 }, [&engine] { engine.cueSplit.store (engine.cueMode.load() == 1); }),
            flag ("deck1", engine.cueDeck1, false),
            flag ("deck2", engine.cueDeck2, false),
            flag ("deckPL", engine.cueDeckPL, false),
            real ("volume", [&engine] { return engine.cueVolume.load(); },
                  [&engine] (float v) { engine.cueVolume.store (v); engine.cueOutput.setOutputGain (v); },
                  0.7f, { 0.0f, 1.0f })
        };
    }

    //==============================================================================================
    // Writing.

    void addEqSection (juce::XmlElement& root, EQProcessor& eq)
    {
        // The section's own attributes are written first, then one child per parametric band,
        // whatever its settings. The "index" on the child is what applyEqBands finds the band by.
        auto& section = addSection (root, "EQ", eqFields (eq));

        for (int i = 0; i < EQProcessor::numBands; ++i)
        {
            auto* band = section.createNewChildElement ("Band");
            band->setAttribute ("index", i);
            writeFields (*band, eqBandFields (eq, i));
        }
    }

    void addSamplesSection (juce::XmlElement& root, SamplePadEngine& pads)
    {
        auto* section = root.createNewChildElement ("Samples");

        for (int i = 0; i < SamplePadEngine::numPads; ++i)
        {
            const auto& path = pads.slots[(size_t) i].path;

            // A pad without a path gets no record, and its settings are not saved either.
            // applyPads works from the records, so loading such a document leaves that pad as it
            // is.
            if (path.isEmpty())
                continue;

            // The path is written without looking for the file, unlike a deck's. If the file has
            // gone by the time of loading, applyPads reports it through onPadLoadRefused.
            auto* pad = section->createNewChildElement ("Pad");
            pad->setAttribute ("index", i);
            pad->setAttribute ("path", path);
            writeFields (*pad, padFields (pads, i));
        }
    }

    void addDecksSection (juce::XmlElement& root, AudioEngine& engine)
    {
        auto* section = root.createNewChildElement ("Decks");

        // Both decks get a record, with or without a path, since gain, filter, sends and pitch are
        // worth keeping for an empty deck too.
        for (int i = 0; i < 2; ++i)
        {
            const auto parts = deckParts (engine, i);
            auto* deck = section->createNewChildElement ("Deck");
            deck->setAttribute ("index", i);

            // A file deleted since it was loaded is left out, so that loading keeps what the deck has.
            if (isExistingFile (parts.player.filePath))
                deck->setAttribute ("path", parts.player.filePath);

            writeFields (*deck, deckFields (parts));
        }
    }

    //==============================================================================================
    // Applying.

    template <typename Apply>
    void ifSection (const juce::XmlElement& root, const char* name, Apply&& apply)
    {
        // Without the section, `apply` is not called and the engine keeps its values. This differs
        // from a section that is present but empty, whose fields would be set to their fallbacks.
        if (auto* section = findSection (root, name))
            apply (*section);
    }

    void applyEqBands (const juce::XmlElement& section, EQProcessor& eq)
    {
        // Every child is a band record, whatever its name; the graphic gains came first.
        for (auto* record : section.getChildIterator())
        {
            // A record without an index gets -1 and is passed over. Two records for the same band
            // are applied in document order, so the later one wins.
            const auto index = XmlValues::readInteger (*record, "index", -1);

            if (juce::isPositiveAndBelow (index, EQProcessor::numBands))
                readFields (*record, eqBandFields (eq, index));
        }
    }

    // The name is an attribute of the root and not part of the "Mic" section. An empty or unknown
    // name leaves the engine's present choice alone.
    void applyInputDevice (const juce::XmlElement& root, AudioEngine& engine)
    {
        const auto name = root.getStringAttribute ("inputDevice");

        // Only a device that is offered here becomes the input device; it is opened when an input is switched on.
        if (name.isNotEmpty() && engine.inputCapture.getInputDeviceNames().contains (name))
            engine.inputDeviceName = name;
    }

    void applyPads (const juce::XmlElement& section, AudioEngine& engine)
    {
        auto& pads = engine.pads;

        for (auto* record : section.getChildIterator())
        {
            // A pad that no record names keeps its sample and its settings, because this loop
            // starts from the records and not from the pads.
            const auto index = requiredIndex (*record, SamplePadEngine::numPads);

            if (! index)
                continue;

            const auto path = record->getStringAttribute ("path");
            // The check comes first, and && stops there when it fails, so loadPadSample is not
            // given a path that is missing, relative or not a regular file.
            const auto loaded = isExistingFile (path) && pads.loadPadSample (*index, path);

            // An empty path is not a refusal: such a record carries just settings, and there is no
            // file to report.
            if (! loaded && path.isNotEmpty() && engine.onPadLoadRefused != nullptr)
                engine.onPadLoadRefused (*index, path);

            // Volume, pitch and loop apply whether or not the sample could be loaded.
            readFields (*record, padFields (pads, *index));
        }
    }

    /** The file is opened before the deck is touched: one that will not open leaves the deck's
        track as it was, and the console learns why; the deck strip hears only of a success. */
    void loadDeckFile (AudioEngine& engine, int index, const DeckParts& parts, const juce::String& path)
    {
        // A record without a path is how an empty deck, or one whose file had gone, was saved. The
        // deck keeps its present track and nothing is reported.
        if (path.isEmpty())
            return;

        // The path may come from another system and so not be absolute here, which File's
        // constructor asserts on. The unchecked form takes the text as it stands and leaves the
        // verdict to openFile.
        auto opened = AudioFormats::openFile (parts.player.formatManager, juce::File::createFileWithoutCheckingPath (path));

        if (opened.reader == nullptr)
        {
            if (engine.onDeckLoadRefused != nullptr)
                engine.onDeckLoadRefused (index, path, opened.failure);
            // Ends the load but not the record: applyDecks goes on to apply the deck's settings to
            // the track that stayed.
            return;
        }

        // The reader is handed over to the player, so `opened` must not be used for reading after
        // this line.
        parts.player.loadOpenedFile (std::move (opened.reader), path);

        // Called after the load, so that a listener asking the player about its track finds the
        // new one.
        if (parts.onLoaded)
            parts.onLoaded (path);
    }

    void applyDecks (const juce::XmlElement& section, AudioEngine& engine)
    {
        for (auto* record : section.getChildIterator())
        {
            // A record that names no valid deck is skipped, and the ones after it are still
            // applied.
            const auto index = requiredIndex (*record, 2);

            if (! index)
                continue;

            const auto parts = deckParts (engine, *index);
            // The load has to come before the fields, so that the stored settings are the last
            // word on the deck, whatever the load or the onLoaded callback may have set.
            loadDeckFile (engine, *index, parts, record->getStringAttribute ("path"));
            readFields (*record, deckFields (parts));
        }
    }

    // Two root names are accepted, compared with case. Both read and applyEngineDocument ask here,
    // so a further kind of root has to be added in this one place.
    bool isSessionRoot (const juce::XmlElement& root)
    {
        const auto tag = root.getTagName();
        return tag == SessionFile::rootName || tag == SessionFile::presetRootName;
    }
}

//==================================================================================================
namespace SessionFile
{
    // The engine is not const because the field lists also hold the setters, although saving calls
    // just the writing halves. The caller owns the returned tree.
    std::unique_ptr<juce::XmlElement> createEngineDocument (AudioEngine& engine)
    {
        auto root = std::make_unique<juce::XmlElement> (rootName);
        root->setAttribute ("version", 1);

        // Loading finds sections by name, so their order in the document does not decide the order
        // in which they are applied; that is set in applyEngineDocument. A name changed here has
        // to be changed there as well.
        addSection (*root, "Master", masterFields (engine));
        addSection (*root, "Delay", echoFields (engine.delay, true));
        addSection (*root, "VinylDelay", echoFields (engine.vinylDelay, false));
        addSection (*root, "Reverb", reverbFields (engine.reverb));
        addEqSection (*root, engine.eq);
        addSection (*root, "Crossover", crossoverFields (engine.crossover));
        addSection (*root, "Siren", sirenFields (engine));
        addSection (*root, "Mic", micFields (engine));
        addSection (*root, "Phaser", phaserFields (engine));
        addSection (*root, "FeedbackKiller", feedbackKillerFields (engine.feedbackKiller));
        addSection (*root, "Limiter", limiterFields (engine.limiter));
        addSamplesSection (*root, engine.pads);
        addDecksSection (*root, engine);
        addSection (*root, "Cue", cueFields (engine));

        root->setAttribute ("inputDevice", engine.getInputDeviceName());
        return root;
    }

    // A foreign root is turned down before the engine is touched. After that there is no undo: the
    // sections change the running engine one after another.
    bool applyEngineDocument (AudioEngine& engine, const juce::XmlElement& document)
    {
        if (! isSessionRoot (document))
            return false;

        engine.sessionLoaded = true;

        // The list is an argument, so it is built at the call, after the earlier sections have
        // been applied. If the section is missing, the list is dropped without its closures having
        // run.
        auto apply = [&document] (const char* name, const Fields& fields)
        {
            ifSection (document, name, [&] (const juce::XmlElement& section) { readFields (section, fields); });
        };

        apply ("Master", masterFields (engine));
        apply ("Delay", echoFields (engine.delay, true));
        apply ("VinylDelay", echoFields (engine.vinylDelay, false));
        apply ("Reverb", reverbFields (engine.reverb));
        ifSection (document, "EQ", [&] (const juce::XmlElement& section)
        {
            readFields (section, eqFields (engine.eq));
            applyEqBands (section, engine.eq);
        });
        apply ("Crossover", crossoverFields (engine.crossover));
        ifSection (document, "Siren", [&] (const juce::XmlElement& section)
        {
            readFields (section, sirenFields (engine));
            applySirenEngine (engine.siren, section);
        });
        // Built only now: the siren echo's current values are the fallbacks of its attributes.
        ifSection (document, "Mic", [&] (const juce::XmlElement& section) { readFields (section, micFields (engine)); });
        apply ("FeedbackKiller", feedbackKillerFields (engine.feedbackKiller));
        apply ("Limiter", limiterFields (engine.limiter));
        apply ("Cue", cueFields (engine));
        applyInputDevice (document, engine);
        apply ("Phaser", phaserFields (engine));
        // Pads and decks come last, so the mixer, effects and cue settings are already in place
        // when files are loaded and the callbacks for loaded or refused files run.
        ifSection (document, "Samples", [&] (const juce::XmlElement& section) { applyPads (section, engine); });
        ifSection (document, "Decks", [&] (const juce::XmlElement& section) { applyDecks (section, engine); });
        // True means that the document was a session, not that its files were found. A refused pad
        // or deck is reported through the engine's callbacks.
        return true;
    }

    std::unique_ptr<juce::XmlElement> read (const juce::File& file)
    {
        // A missing file or a folder gives the same null as a malformed or foreign document, so a
        // caller cannot tell these apart from the result.
        if (! file.existsAsFile())
            return nullptr;

        auto root = XmlReader::parseFile (file, XmlReader::maximumDocumentBytes);
        // The null test has to come before the look at the root. The std::move is needed because
        // `root` is one arm of a conditional expression, where it would otherwise be copied, which
        // a unique_ptr does not allow.
        return root != nullptr && isSessionRoot (*root) ? std::move (root) : nullptr;
    }

    // The root's name is not checked here, so it is up to the caller whether a session or a preset
    // is written. read takes back a document with either of the two names.
    bool write (const juce::File& file, const juce::XmlElement& document)
    {
        return XmlFile::write (file, document);
    }
}
