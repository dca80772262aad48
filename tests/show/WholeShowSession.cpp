/*
 * Drives the whole console through a session round trip, then through compact mode and quitting.
 * The console's state is flattened into a ShowState, which maps named keys to texts, from three
 * sources: the registry of targets, the engine's fields and the component tree. Two such snapshots
 * are compared key by key, and a difference either finds a reason among the exception rules or
 * fails the test. The order gives the check its force: values are moved from where they start,
 * saved, reset, and what the reset left is moved once more, so that as little as possible can look
 * right after loading without having come from the session.
 */
#include "WholeShow.h"

#include "panels/deck/PlayerPanel.h"
#include "panels/siren/SirenPanel.h"
#include "playlist/PlaylistPanel.h"
#include "support/TestWav.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace
{
    //==============================================================================================
    // What the console holds, as named texts, so that two moments can be compared entry by entry.

    juce::String text (float v)   { return juce::String (v, 5); }
    juce::String text (double v)  { return juce::String (v, 5); }
    // The words "on" and "off" do not count as numbers in sameValue, so switches compare exactly.
    // isFilterModeOfOffFilter looks for the literal "off", so a change of wording here has to be
    // made there too.
    juce::String text (bool on)   { return on ? "on" : "off"; }
    juce::String text (int v)     { return juce::String (v); }

    /** Numbers compare within a rounding of the last written digit; everything else exactly. */
    bool sameValue (const juce::String& a, const juce::String& b)
    {
        if (a == b)
            return true;

        const auto numeric = [] (const juce::String& s)
        {
            // containsOnly is true for an empty string, so without the first test an empty text
            // would count as the number 0 and equal "0". A text with other letters or spaces, such
            // as a combo box's id and name, is not numeric and has to match exactly.
            return s.isNotEmpty() && s.containsOnly ("0123456789.-e");
        };

        if (! numeric (a) || ! numeric (b))
            return false;

        const auto x = a.getDoubleValue(), y = b.getDoubleValue();
        // The tolerance is absolute up to 1 and relative above it. For 0.35 against 0.35008 the
        // gap of 0.00008 is within 0.0001, so they are the same; for 512 the allowance grows to
        // 0.0512, so 512.05 still passes and 512.06 does not.
        return std::abs (x - y) <= 1.0e-4 * juce::jmax (1.0, std::abs (x), std::abs (y));
    }

    // One key whose value differs between two moments. A key missing on one side is still
    // reported, with "(gone)" or "(absent)" in place of the value it lacks.
    struct Difference
    {
        juce::String key, before, after;
    };

    // Compares in two passes: the first walks the keys of the earlier state and finds changed or
    // vanished entries, the second adds keys that exist only in the later one. One pass alone
    // would miss, for example, a playlist row that appeared after loading.
    std::vector<Difference> differences (const ShowState& before, const ShowState& after)
    {
        std::vector<Difference> found;

        for (const auto& [key, value] : before)
        {
            const auto other = after.find (key);
            const auto afterValue = other != after.end() ? other->second : juce::String ("(gone)");

            if (! sameValue (value, afterValue))
                found.push_back ({ key, value, afterValue });
        }

        for (const auto& [key, value] : after)
            if (before.find (key) == before.end())
                found.push_back ({ key, "(absent)", value });

        return found;
    }

    //==============================================================================================
    // The engine's part of a session, read from the engine itself, field by field, so that a value
    // the session writer or reader forgets shows as a difference here.

    void addEcho (ShowState& s, const juce::String& name, const EchoEngine& echo, bool whole)
    {
        // Writes under "name.field", so the same field names serve both echoes without colliding,
        // for example "Delay.mix" and "VinylDelay.mix".
        const auto put = [&] (const char* field, const juce::String& v) { s[name + "." + field] = v; };
        put ("delayMs", text (echo.delayMs.load()));
        put ("feedback", text (echo.feedback.load()));
        put ("mix", text (echo.mix.load()));
        put ("damp", text (echo.damp.load()));
        put ("output", text (echo.output.load()));

        // For the vinyl echo the snapshot ends after the five fields above. A change to one of its
        // other fields would not show in a comparison.
        if (! whole)
            return;

        put ("hpFreq", text (echo.hpFreq.load()));
        put ("hpOn", text (echo.hpOn.load()));
        put ("sandHOn", text (echo.sandHOn.load()));
        put ("sandHRate", text (echo.sandHRate.load()));
        put ("sandHDepth", text (echo.sandHDepth.load()));
        put ("enabled", text (echo.enabled.load()));
        put ("hold", text (echo.hold.load()));
        put ("send1", text (echo.send1.load()));
        put ("send2", text (echo.send2.load()));
        put ("bandLow", text (echo.bandLow.load()));
        put ("bandMid", text (echo.bandMid.load()));
        put ("bandTop", text (echo.bandTop.load()));
        put ("wowRate", text (echo.wowRate.load()));
        put ("wowDepth", text (echo.wowDepth.load()));
        put ("flutterRate", text (echo.flutterRate.load()));
        put ("flutterDepth", text (echo.flutterDepth.load()));
        put ("saturation", text (echo.saturation.load()));
        put ("tapeLPFreq", text (echo.tapeLPFreq.load()));
    }

    // Reads the values straight from the engine and the console's own members rather than through
    // the panels or the session code, so an error in either cannot hide itself. A new field that a
    // session should hold needs a line here to be checked under its own key, and the key's
    // spelling matters, since the exception rules match against it.
    ShowState engineState (MainComponent& console)
    {
        auto& engine = console.engine;
        ShowState s;
        s["Master.gain"] = text (engine.masterGain.load());
        addEcho (s, "Delay", engine.delay, true);
        addEcho (s, "VinylDelay", engine.vinylDelay, false);

        auto& reverb = engine.reverb;
        s["Reverb.roomSize"] = text (reverb.getRoomSize());
        s["Reverb.damping"] = text (reverb.getDamping());
        s["Reverb.wetLevel"] = text (reverb.wetLevel.load());
        s["Reverb.width"] = text (reverb.getWidth());
        s["Reverb.dispersion"] = text (reverb.getDispersion());
        s["Reverb.dwell"] = text (reverb.dwell.load());
        s["Reverb.enabled"] = text (reverb.enabled.load());
        s["Reverb.send1"] = text (reverb.send1.load());
        s["Reverb.send2"] = text (reverb.send2.load());
        s["Reverb.bandLow"] = text (reverb.bandLow.load());
        s["Reverb.bandMid"] = text (reverb.bandMid.load());
        s["Reverb.bandTop"] = text (reverb.bandTop.load());
        s["Reverb.outFiltEnabled"] = text (reverb.outputFilter.isEnabled());
        s["Reverb.outFiltHighPass"] = text (reverb.outputFilter.isHighPass());
        s["Reverb.outFiltCutoff"] = text (reverb.outputFilter.getCutoff());
        s["Reverb.outFiltResonance"] = text (reverb.outputFilter.getResonance());

        auto& eq = engine.eq;
        s["EQ.enabled"] = text (eq.enabled.load());
        s["EQ.graphicMode"] = text (eq.graphicMode);
        for (int i = 0; i < EQProcessor::numGraphicBands; ++i)
            s["EQ.geq" + juce::String (i)] = text (eq.graphicGainDb[(size_t) i]);
        for (int i = 0; i < EQProcessor::numBands; ++i)
        {
            const auto& band = eq.band[(size_t) i];
            const auto n = "EQ.Band" + juce::String (i) + ".";
            s[n + "freq"] = text (band.freq);
            s[n + "gain"] = text (band.gain);
            s[n + "q"] = text (band.q);
            s[n + "enabled"] = text (band.enabled);
            // A band's own enabled flag and the separate bandActive entry are both recorded, so a
            // load that restores one and not the other shows up.
            s[n + "active"] = text (eq.bandActive[(size_t) i].load());
        }

        auto& crossover = engine.crossover;
        for (int b = 0; b < CrossoverProcessor::numBands; ++b)
        {
            const auto n = juce::String (b);
            s["Crossover.gain" + n] = text (crossover.bandGainDb[(size_t) b].load());
            s["Crossover.kill" + n] = text (crossover.bandKill[(size_t) b].load());
            s["Crossover.solo" + n] = text (crossover.bandSolo[(size_t) b].load());
        }
        for (int f = 0; f < CrossoverProcessor::numSplits; ++f)
            s["Crossover.freq" + juce::String (f)] = text (crossover.getSplitFrequency (f));
        s["Crossover.firMode"] = text (crossover.firMode.load());

        auto& siren = engine.siren;
        auto& voice = siren.voice;
        s["Siren.pitch"] = text (siren.pitch.load());
        s["Siren.modRate"] = text (siren.modRate.load());
        s["Siren.modDepth"] = text (siren.modDepth.load());
        s["Siren.tone"] = text (siren.tone.load());
        s["Siren.volume"] = text (siren.volume.load());
        s["Siren.waveform"] = text (siren.waveform.load());
        s["Siren.modDestFlags"] = text (siren.modDestFlags.load());
        s["Siren.mode"] = text (siren.mode.load());
        s["Siren.dubFxOn"] = text (siren.dubFxOn.load());
        s["Siren.tremRate"] = text (siren.tremRate.load());
        s["Siren.tremDepth"] = text (siren.tremDepth.load());
        s["Siren.porta"] = text (siren.porta.load());
        s["Siren.decay"] = text (siren.decay.load());
        s["Siren.subOn"] = text (siren.subOn.load());
        s["Siren.lfoWave"] = text (siren.lfoWave.load());
        s["Siren.lfo2On"] = text (siren.lfo2On.load());
        s["Siren.lfo2Rate"] = text (siren.lfo2Rate.load());
        s["Siren.lfo2Depth"] = text (siren.lfo2Depth.load());
        s["Siren.lfoRetrig"] = text (siren.lfoRetrig.load());
        s["Siren.lfoStartPh"] = text (siren.lfoStartPh.load());
        s["Siren.delaySend"] = text (engine.sirenDelaySend.load());
        s["Siren.reverbSend"] = text (engine.sirenReverbSend.load());
        s["Siren.engine"] = text (siren.engine.load());
        s["Siren.voPitch"] = text (voice.voPitch.load());
        s["Siren.voDepth"] = text (voice.voDepth.load());
        s["Siren.voRate"] = text (voice.voRate.load());
        s["Siren.voCharge"] = text (voice.voCharge.load());
        s["Siren.voFall"] = text (voice.voFall.load());
        s["Siren.voPW"] = text (voice.voPW.load());
        s["Siren.voTone"] = text (voice.voTone.load());
        s["Siren.voDrive"] = text (voice.voDrive.load());
        s["Siren.voRoute"] = text (voice.voRoute.load());

        s["Mic.gain"] = text (engine.micGain.load());
        s["Mic.enabled"] = text (engine.micEnabled.load());
        s["Mic.muted"] = text (engine.micMuted.load());
        s["Mic.lineGain"] = text (engine.lineGain.load());
        s["Mic.lineEnabled"] = text (engine.lineEnabled.load());
        s["Mic.line2Gain"] = text (engine.line2Gain.load());
        s["Mic.line2Enabled"] = text (engine.line2Enabled.load());
        s["Mic.lineChL"] = text (engine.lineChL.load());
        s["Mic.lineChR"] = text (engine.lineChR.load());
        s["Mic.micCh"] = text (engine.micCh.load());
        s["Mic.line2ChL"] = text (engine.line2ChL.load());
        s["Mic.line2ChR"] = text (engine.line2ChR.load());
        s["Mic.gateEnabled"] = text (engine.gateEnabled.load());
        s["Mic.gateThreshold"] = text (engine.gateThreshold.load());
        s["Mic.hpfEnabled"] = text (engine.hpfEnabled.load());
        s["Mic.hpfFreq"] = text (engine.getMicHighPassFrequency());
        s["Mic.delaySend"] = text (engine.micDelaySend.load());
        s["Mic.reverbSend"] = text (engine.micReverbSend.load());
        s["Mic.sirenDelayMs"] = text (engine.sirenDelay.delayMs.load());
        s["Mic.sirenDelayFb"] = text (engine.sirenDelay.feedback.load());
        s["Mic.sirenDelayOn"] = text (engine.sirenDelay.enabled.load());
        s["Mic.micDelayMs"] = text (engine.micDelay.delayMs.load());
        s["Mic.micDelayFb"] = text (engine.micDelay.feedback.load());
        s["Mic.micDelayOn"] = text (engine.micDelay.enabled.load());

        s["Phaser.enabled1"] = text (engine.deck1Phaser.isEnabled());
        s["Phaser.rate1"] = text (engine.deck1Phaser.getRate());
        s["Phaser.enabled2"] = text (engine.deck2Phaser.isEnabled());
        s["Phaser.rate2"] = text (engine.deck2Phaser.getRate());

        s["FeedbackKiller.enabled"] = text (engine.feedbackKiller.enabled.load());
        s["FeedbackKiller.sensitivity"] = text (engine.feedbackKiller.sensitivity.load());

        s["Limiter.enabled"] = text (engine.limiter.enabled.load());
        s["Limiter.ceiling"] = text (engine.limiter.ceiling.load());
        s["Limiter.attackMs"] = text (engine.limiter.attackMs.load());
        s["Limiter.releaseMs"] = text (engine.limiter.releaseMs.load());

        for (int i = 0; i < SamplePadEngine::numPads; ++i)
        {
            // Path and name are stored as they are, while the rest go through text. The path entry
            // also has a second use: isFieldOfEmptyPad reads it to tell whether the pad was empty
            // at the time of the snapshot.
            const auto& pad = engine.pads.slots[(size_t) i];
            const auto n = "Samples.Pad" + juce::String (i) + ".";
            s[n + "path"] = pad.path;
            s[n + "name"] = pad.name;
            s[n + "loaded"] = text (pad.loaded.load());
            s[n + "volume"] = text (pad.volume.load());
            s[n + "pitch"] = text (pad.rate.load());
            s[n + "loop"] = text (pad.loop.load());
        }

        // The keys count decks from 0 while the engine's members count from 1: "Decks.Deck0"
        // describes deck1Player and "Decks.Deck1" describes deck2Player. The index also picks the
        // matching filter and sends, so the order of the two players in the list has to stay as it
        // is.
        int index = 0;
        for (auto* player : { &engine.deck1Player, &engine.deck2Player })
        {
            auto& filter = index == 0 ? engine.deck1Filter : engine.deck2Filter;
            const auto n = "Decks.Deck" + juce::String (index) + ".";
            s[n + "path"] = player->filePath;
            s[n + "gain"] = text (player->gain.load());
            s[n + "trimGain"] = text (player->trim.load());
            s[n + "filterCutoff"] = text (filter.getCutoff());
            s[n + "filterHighPass"] = text (filter.isHighPass());
            s[n + "filterEnabled"] = text (filter.isEnabled());
            s[n + "filterResonance"] = text (filter.getResonance());
            // These send levels are different members from the send1 and send2 recorded above
            // under "Delay." and "Reverb.", so both sets are needed to see the whole routing.
            s[n + "delaySend"] = text ((index == 0 ? engine.delay.send1Level : engine.delay.send2Level).load());
            s[n + "reverbSend"] = text ((index == 0 ? engine.reverb.sendLevel1 : engine.reverb.sendLevel2).load());
            s[n + "looping"] = text (player->isLooping());
            s[n + "pitchPercent"] = text (player->pitchPercent.load());
            s[n + "playing"] = text (player->isPlaying());
            ++index;
        }

        s["Cue.mode"] = text (engine.cueMode.load());
        s["Cue.split"] = text (engine.cueSplit.load());
        s["Cue.deck1"] = text (engine.cueDeck1.load());
        s["Cue.deck2"] = text (engine.cueDeck2.load());
        s["Cue.deckPL"] = text (engine.cueDeckPL.load());
        s["Cue.volume"] = text (engine.cueVolume.load());
        s["inputDevice"] = engine.getInputDeviceName();

        // The console's part: the siren's memory, the playlist, the vinyl and radio settings.
        if (console.sirenPanel != nullptr)
        {
            // The siren's slots are read from the panel, which holds them, and not from the
            // engine. Without a panel these keys are left out, and a comparison with a state that
            // has them reports them as gone or absent.
            for (int i = 0; i < 4; ++i)
            {
                const auto& slot = console.sirenPanel->slots[(size_t) i];
                const auto n = "DeckSlots.Slot" + juce::String (i) + ".";
                s[n + "filled"] = text (slot.filled);
                // Real and whole-number fields sit in two tables because the type of the pair
                // decides how the value is written: floats get five decimals, integers none. A
                // field has to keep the same table for its text to stay comparable between
                // snapshots.
                const std::pair<const char*, float> reals[] {
                    { "pitch", slot.pitch }, { "rate", slot.rate }, { "depth", slot.depth }, { "tone", slot.tone },
                    { "porta", slot.porta }, { "decay", slot.decay }, { "delaySend", slot.delaySend },
                    { "reverbSend", slot.reverbSend }, { "volume", slot.volume }, { "tremRate", slot.tremRate },
                    { "tremDepth", slot.tremDepth }, { "lfo2Rate", slot.lfo2Rate }, { "lfo2Depth", slot.lfo2Depth },
                    { "lfoStartPh", slot.lfoStartPh }, { "voPitch", slot.voPitch }, { "voDepth", slot.voDepth },
                    { "voRate", slot.voRate }, { "voCharge", slot.voCharge }, { "voFall", slot.voFall },
                    { "voPW", slot.voPW }, { "voTone", slot.voTone }, { "voDrive", slot.voDrive } };
                for (auto& [field, v] : reals)
                    s[n + field] = text (v);
                const std::pair<const char*, int> integers[] {
                    { "modFlags", slot.modFlags }, { "wave", slot.wave }, { "lfoWave", slot.lfoWave },
                    { "mode", slot.mode }, { "engine", slot.engine }, { "voRoute", slot.voRoute },
                    { "subOn", slot.subOn }, { "lfo2On", slot.lfo2On }, { "lfoRetrig", slot.lfoRetrig } };
                for (auto& [field, v] : integers)
                    s[n + field] = text (v);
            }
        }

        // As with the siren, a console without this panel simply adds no playlist entries.
        if (auto* playlist = console.playlistPanel.get())
        {
            s["Playlist.autoPlay"] = text (playlist->autoPlay);
            s["Playlist.autoSiren"] = text (playlist->autoSiren);
            int row = 0;
            // Rows are keyed by position, so a changed order counts as a difference even when the
            // same files are present. The played mark is part of the text: a row reads as its
            // path, or as its path followed by " (played)".
            for (const auto& track : playlist->getTracks())
                s["Playlist.Track" + juce::String (row++)] = track.path + (track.played ? " (played)" : "");
            s["Playlist.rows"] = text (row);
        }

        // The stop mode and the two echo options exist both on the console and in the engine. Each
        // copy gets its own key, because a load that updates only one of the pair would otherwise
        // go unnoticed.
        s["VinylSettings.stopMode"] = text (console.vinylStopMode);
        s["VinylSettings.engineStopMode"] = text (engine.vinylStopMode.load());
        s["VinylSettings.stopSpeed"] = text (console.vinylStopSpeed);
        s["VinylSettings.brakeRate1"] = text (engine.deck1TapeStop.brakeRate.load());
        s["VinylSettings.brakeRate2"] = text (engine.deck2TapeStop.brakeRate.load());
        s["VinylSettings.stopDelayOn"] = text (console.stopDelayOn);
        s["VinylSettings.rewindDelayOn"] = text (console.rewindDelayOn);
        s["VinylSettings.engineStopDelayOn"] = text (engine.stopDelayOn.load());
        s["VinylSettings.engineRewindDelayOn"] = text (engine.rewindDelayOn.load());
        s["VinylSettings.radioStation"] = text (console.radioStation);
        // Unlike the siren and playlist panels above, the deck panels are used without a null
        // test, so both have to exist when a snapshot is taken.
        s["VinylSettings.filterStep1"] = text (console.deck1Panel->filterStepped);
        s["VinylSettings.filterStep2"] = text (console.deck2Panel->filterStepped);

        juce::XmlElement mappings ("ZembraxMidi");
        console.midiMapper.writeMappings (mappings);
        // The mappings are written out as XML and reduced to a hash of that text. A difference
        // therefore says that some mapping changed, or that the order of writing did, but not
        // which one.
        s["Mappings"] = juce::String (mappings.toString().hashCode64());
        return s;
    }

    //==============================================================================================
    // Every control on the console's panels, found by walking the component tree.

    juce::String segmentOf (juce::Component& c)
    {
        // A control is named by the first of these that it has: its component ID, its name, its
        // class. Renaming a component or giving it an ID changes its key, and with it the keys of
        // everything below it, so patterns in the exception tables may need the same change.
        if (c.getComponentID().isNotEmpty())
            return c.getComponentID();

        if (c.getName().isNotEmpty())
            return c.getName();

        // typeid on a reference to a polymorphic object gives the type it was created as, so a
        // nameless panel gets its own class name and not juce::Component.
        int status = 0;
        const auto mangled = typeid (c).name();
        // __cxa_demangle returns memory from malloc, which is why the pointer is released with
        // free and not delete. When it fails the status is not zero, the pointer is null, and the
        // mangled name serves as the key instead.
        std::unique_ptr<char, decltype (&std::free)> readable (abi::__cxa_demangle (mangled, nullptr, nullptr, &status), &std::free);
        return status == 0 ? juce::String (readable.get()) : juce::String (mangled);
    }

    void addControls (ShowState& s, juce::Component& parent, const juce::String& path)
    {
        // Counts siblings that share a segment. The map is new for each parent, so numbering
        // starts again at every level of the tree.
        std::map<juce::String, int> seen;

        for (auto* child : parent.getChildren())
        {
            auto segment = segmentOf (*child);
            // The first of its kind gets no number and the next ones get #1, #2 and so on. Two
            // PlayerPanel children of the console become "Console/PlayerPanel" and
            // "Console/PlayerPanel#1". The numbers follow the order of the children, so that order
            // has to be the same in two snapshots that are compared.
            const auto count = seen[segment]++;
            const auto key = path + "/" + segment + (count > 0 ? "#" + juce::String (count) : juce::String());

            // A slider's text box and a combo box's label repeat the value they show.
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
            {
                s[key] = text (slider->getValue());
                continue;
            }

            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            {
                // The id and the shown text are kept together, so a box that keeps its selection
                // but changes its wording also shows as a difference.
                s[key] = text (box->getSelectedId()) + " " + box->getText();
                continue;
            }

            // Buttons, labels and editors do not end the walk as sliders and combo boxes do,
            // because they may have children of their own. A component of another kind adds no
            // entry itself, but its segment becomes part of its children's keys.
            if (auto* button = dynamic_cast<juce::Button*> (child))
                s[key] = text (button->getToggleState()) + " " + button->getButtonText();
            else if (auto* label = dynamic_cast<juce::Label*> (child))
                s[key] = label->getText();
            else if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                s[key] = editor->getText();

            addControls (s, *child, key);
        }
    }

    /** The sliders whose value the reset left as it was before saving. */
    void collectKeptSliders (juce::Component& parent, const juce::String& path, const ShowState& afterReset,
                             const ShowState& moved, std::vector<juce::Slider*>& kept)
    {
        // Keys have to be built here exactly as addControls builds them, with the same segments
        // and the same counting, or the lookups below find nothing and sliders are silently passed
        // over.
        std::map<juce::String, int> seen;

        for (auto* child : parent.getChildren())
        {
            auto segment = segmentOf (*child);
            const auto count = seen[segment]++;
            const auto key = path + "/" + segment + (count > 0 ? "#" + juce::String (count) : juce::String());

            if (auto* slider = dynamic_cast<juce::Slider*> (child))
            {
                // Both snapshots have to hold the slider, and here the texts have to be equal to
                // the last digit, without the tolerance of sameValue. The pointers collected are
                // borrowed from the component tree and last no longer than the components
                // themselves.
                const auto before = moved.find (key), reset = afterReset.find (key);
                if (before != moved.end() && reset != afterReset.end() && before->second == reset->second)
                    kept.push_back (slider);
                continue;
            }

            // A combo box is skipped because addControls does not descend into it either, so
            // nothing inside it has a key.
            if (dynamic_cast<juce::ComboBox*> (child) == nullptr)
                collectKeptSliders (*child, key, afterReset, moved, kept);
        }
    }

    // The root name "Console" starts every control key. The exception patterns rely on it, and so
    // does collectKeptSliders, which is started with "control:Console".
    ShowState controlState (MainComponent& console)
    {
        ShowState s;
        addControls (s, console, "Console");
        return s;
    }

    //==============================================================================================
    // What a session does not hold, or holds only in part, and why the round trip may differ there.

    struct Exception
    {
        // Both patterns have to match, case included. A star stands for any run of characters,
        // also an empty one, and a question mark for exactly one, so "engine:Decks.Deck?.playing"
        // covers Deck0 and Deck1.
        const char* key;       // wildcards over the keys
        const char* value;     // ... and over the value before saving
        // Has to be non-empty: callers of expectedBecause take an empty text to mean that the
        // difference was not expected.
        const char* reason;
    };

    // The first matching row supplies the reason. A narrow value pattern limits what a row
    // excuses: "*:*" lets a deck's label differ only if its text held a colon before saving, as a
    // time does. A key without a closing star is just as strict: "control:Console/juce::Label"
    // covers the first such label directly on the console, not a second one keyed with #1.
    const Exception roundTripExceptions[] {
        { "engine:Mic.enabled", "*", "loading switches the mic off" },
        { "engine:Mic.lineEnabled", "*", "loading switches line 1 off" },
        { "engine:Mic.line2Enabled", "*", "loading switches line 2 off" },
        { "engine:Delay.hold", "*", "a loaded session never starts with a held echo" },
        { "engine:Decks.Deck?.playing", "*", "a session loads the decks' files, it does not play them" },
        { "control:*PlayerPanel*/juce::Label*", "*:*", "a loaded deck stands at the start of its file" },
        { "control:*PlayerPanel*/PlayerPanel::FileLine", "*:*", "a loaded deck stands at the start of its file" },
        { "control:Console/juce::Label", "*", "the recording clock belongs to the take, not to the session; the reset clears it" },
        { "control:Console/header*", "* DECK*", "the deck view belongs to the layout, not to the session" },
        { "target:view_*deck*", "*", "the deck view belongs to the layout, not to the session" },
        { "control:Console/siren/preset_screen", "*", "a session holds the siren's sound, not the name of the preset it came from" },
        { "*sample_vol*", "*", "the pads' master volume is not part of a session" },
        { "*padVolSlider", "*", "the pads' master volume is not part of a session" },
        { "*sample_delay*", "*", "the pads' echo send is not part of a session" },
        { "*siren_delaysend", "*", "the siren's send buttons are the panel's; the session holds the send levels" },
        { "*siren_reverbsend", "*", "the siren's send buttons are the panel's; the session holds the send levels" },
        { "*/MiniDelayControls/INF", "*", "a session holds no echo hold (INF)" },
        { "target:siren_echo_inf", "*", "a session holds no echo hold (INF)" },
        { "*/MiniDelayControls/SYNC", "*", "the siren echo's SYNC is the strip's, not the session's" },
        { "target:siren_echo_sync", "*", "the siren echo's SYNC is the strip's, not the session's" },
        { "control:Console/DelayPanel/SYNC", "*", "the echo's SYNC is the panel's, not the session's" },
        { "target:delay_sync", "*", "the echo's SYNC is the panel's, not the session's" },
        { "control:Console/ReverbPanel/STEP", "*", "the reverb filter's STEP is the panel's, not the session's" },
        { "target:reverb_filt_step", "*", "the reverb filter's STEP is the panel's, not the session's" },
    };

    /** A control that shows a value in the way a mode chooses: when the mode differs, so may it. */
    struct ModeBound
    {
        const char* key;
        // Full key of the control that shows the mode, without wildcards. It is looked up with
        // at() in both states, so it has to exist in each of them once the row's key has matched.
        const char* modeKey;
        const char* reason;
    };

    // These rows excuse a difference only while the mode itself differs between the two moments;
    // with SYNC or STEP unchanged, a wrong knob still fails. "KnobComponent#6" means the seventh
    // KnobComponent among the reverb panel's children, so adding or reordering knobs there shifts
    // the number.
    const ModeBound modeBoundControls[] {
        { "control:Console/DelayPanel/KnobComponent/*", "control:Console/DelayPanel/SYNC", "the echo time knob shows SYNC's division or milliseconds" },
        { "target:delay_time", "control:Console/DelayPanel/SYNC", "the echo time knob shows SYNC's division or milliseconds" },
        { "control:Console/siren/MiniDelayControls/KnobComponent/*", "control:Console/siren/MiniDelayControls/SYNC", "the siren echo's time knob shows SYNC's division or milliseconds" },
        { "target:siren_echo_time", "control:Console/siren/MiniDelayControls/SYNC", "the siren echo's time knob shows SYNC's division or milliseconds" },
        { "control:Console/ReverbPanel/KnobComponent#6/*", "control:Console/ReverbPanel/STEP", "a stepped filter knob stands on its steps" },
        { "target:reverb_filt", "control:Console/ReverbPanel/STEP", "a stepped filter knob stands on its steps" },
    };

    /** The strip's LP, HP and MORPH follow the filter when a session is loaded; with the filter
        off the strip comes back in MORPH, and its knob's text reads the knob that way. */
    bool isFilterModeOfOffFilter (const juce::String& key, const ShowState& before)
    {
        // Works out the deck from the control's path: "PlayerPanel#1/" is the second strip,
        // "PlayerPanel/" the first. The closing slash keeps the two apart. Other keys get -1 and
        // go on only if they are registry targets, whose deck is read from their id further down.
        const auto deck = key.contains ("PlayerPanel#1/") ? 1 : (key.contains ("PlayerPanel/") ? 0 : -1);
        if (deck < 0 && ! key.startsWith ("target:"))
            return false;

        // The last segment identifies the buttons, while the path from the strip downwards is
        // needed for the knob, because the differing text belongs to a child of the knob and not
        // to the knob itself.
        const auto control = key.fromLastOccurrenceOf ("/", false, false);
        const auto controlPath = key.fromFirstOccurrenceOf ("PlayerPanel", false, false);
        const juce::StringArray modeControls { "LP", "HP", "MORPH", "fcl" };
        // On a strip, this accepts the named mode controls and anything inside the second
        // BareKnob. Among the targets it accepts ids that end in "_filter", or in "_filter_"
        // followed by one character and p, such as an ending in lp or hp.
        const auto isModeControl = deck >= 0 ? (modeControls.contains (control) || controlPath.contains ("BareKnob#1/"))
                                             : (key.matchesWildcard ("target:*_filter_?p", false)
                                                || key.matchesWildcard ("target:*_filter", false));
        if (! isModeControl)
            return false;

        // Looks at the state before saving, since that is what the session recorded. at() requires
        // the deck's filterEnabled entry to be present there.
        const auto filterOff = [&] (int d) { return before.at ("engine:Decks.Deck" + juce::String (d) + ".filterEnabled") == "off"; };
        // A target for both decks is excused when either filter was off. Otherwise "target:d1_"
        // reads Deck0 and any other prefix reads Deck1.
        return deck >= 0 ? filterOff (deck)
                         : (key.startsWith ("target:both_") ? filterOff (0) || filterOff (1)
                                                            : filterOff (key.startsWith ("target:d1_") ? 0 : 1));
    }

    /** A pad that was empty when the session was saved has no record in it and keeps what it has;
        a loaded pad comes back whole, its volume, pitch and loop with it. */
    bool isFieldOfEmptyPad (const juce::String& key, const ShowState& before)
    {
        // The question mark stands for one character, so the pattern fits pad numbers of a single
        // digit.
        if (! key.matchesWildcard ("engine:Samples.Pad?.*", false))
            return false;

        // Swaps the last part of the key for the path: "engine:Samples.Pad3.volume" leads to
        // "engine:Samples.Pad3.path". The path before saving decides, because a pad that was
        // filled later still has no record in the session.
        const auto path = before.find (key.upToLastOccurrenceOf (".", false, false) + ".path");
        return path != before.end() && path->second.isEmpty();
    }

    // Gives the reason why a difference may remain after loading, or an empty text when there is
    // none and the test has to fail. The checks run from pads to the fixed table, the mode-bound
    // controls and the filter strip, and the first that applies wins. The order of the arguments
    // matters, as most rules judge by the state before saving.
    juce::String expectedBecause (const Difference& d, const ShowState& before, const ShowState& after)
    {
        if (isFieldOfEmptyPad (d.key, before))
            return "an empty pad is not written, so it keeps what it has";

        for (auto& exception : roundTripExceptions)
            if (d.key.matchesWildcard (exception.key, false) && d.before.matchesWildcard (exception.value, false))
                return exception.reason;

        for (auto& bound : modeBoundControls)
            if (d.key.matchesWildcard (bound.key, false) && before.at (bound.modeKey) != after.at (bound.modeKey))
                return bound.reason;

        if (isFilterModeOfOffFilter (d.key, before))
            return "the strip's LP / HP lock, and the knob of a filter that is off, are not part of a session";

        return {};
    }

    /** Registry ids the round trip does not hold: one-shot actions, performance gestures, views
        and the playlist's cursor. They are not moved before saving. */
    bool isActionOrView (const juce::String& id)
    {
        // The list is built on the first call and shared by later ones. "sample_?" takes exactly
        // one character after the underscore, so it skips the single pads but lets an id such as
        // sample_vol be moved like any other value.
        static const juce::StringArray patterns {
            "*playstop", "*_rewind", "*_tape_stop", "*_restart", "*_next", "*preset_prev", "*preset_next",
            "pl_*", "view_*", "siren_trigger", "delay_tap", "reverb_crash", "sample_?", "mic_on", "delay_hold",
            "siren_hold", "siren_slot?", "limiter_soft", "limiter_medium", "limiter_hard"
        };

        for (auto& pattern : patterns)
            if (id.matchesWildcard (pattern, false))
                return true;

        return false;
    }

    // Lists expected and unexpected differences alike and marks the expected ones with their
    // reason, so the log also shows what the exception rules let through.
    juce::String table (const std::vector<Difference>& found, const ShowState& before, const ShowState& after)
    {
        juce::StringArray lines;

        for (auto& d : found)
        {
            const auto reason = expectedBecause (d, before, after);
            lines.add ("    " + d.key + ": " + d.before + " -> " + d.after
                       + (reason.isNotEmpty() ? "   (expected: " + reason + ")" : juce::String()));
        }

        return lines.joinIntoString ("\n");
    }
}

//==================================================================================================
ShowState WholeShow::sessionState (bool withControls)
{
    // The prefixes keep the three sources apart, so equal names cannot overwrite one another, and
    // they let an exception pattern address one source alone.
    ShowState s;

    // Targets without a getter have no value to record. The loops that move targets skip them as
    // well, which is why moveWhatTheResetKept can look up its keys with at().
    for (const auto& [id, target] : console().midiMapper.targets)
        if (target.getter)
            s["target:" + id] = text (target.getter());

    for (auto& [key, value] : engineState (console()))
        s["engine:" + key] = value;

    // Walking the component tree is optional; without it the snapshot holds just the registry and
    // the engine.
    if (withControls)
        for (auto& [key, value] : controlState (console()))
            s["control:" + key] = value;

    return s;
}

// Saves through the console's own routine and runs the message loop until the callback reports
// success. A save that reports false leaves the flag down, so the wait fails. EXPECT is used
// because a function that returns a value cannot use ASSERT; the caller checks that the returned
// text is not empty.
juce::String WholeShow::saveSession (const juce::String& name)
{
    const auto file = sessionFolder.getChildFile (name + ".zbx");
    bool saved = false;
    console().saveSessionChosen (file, [&] (bool ok) { saved = ok; });
    EXPECT_TRUE (pumpUntil ([&] { return saved; })) << name;
    return file.loadFileAsString();
}

// Puts as many values as it can somewhere other than where they started, so that a value the
// session loses has something to lose. It goes from the registry to engine fields the registry
// does not reach, then to pads, siren slots, playlist and settings, and refreshes the panels last.
// Its ASSERTs leave this method only, so the caller has to ask HasFatalFailure.
void WholeShow::moveSessionValuesAwayFromDefaults()
{
    // Nothing plays while the console is turned inside out: the limiter may be switched off.
    for (int deck = 0; deck < 2; ++deck)
        if (deckPlays (deck))
            setTarget (deck == 0 ? "d1_playstop" : "d2_playstop", 0.0f);
    ASSERT_TRUE (pumpUntil ([this] { return ! deckPlays (0) && ! deckPlays (1); }));

    // A few through their own controls, as the performer moves them.
    auto& strip1 = *console().deck1Panel;
    auto& strip2 = *console().deck2Panel;
    ASSERT_TRUE (PanelTest::clickThroughWindow (strip2.filterStepButton));
    ASSERT_TRUE (PanelTest::clickThroughWindow (strip1.cueButton));
    // The registry loop has to pass over these two: they have just been clicked, and flipping them
    // again would put them back where they were.
    const juce::StringArray movedByHand { "d2_filter_step", "d1_cue" };

    // Every other registered value, each away from where it is now.
    for (const auto& [id, target] : console().midiMapper.targets)
    {
        if (target.momentary || ! target.setter || ! target.getter || isActionOrView (id) || movedByHand.contains (id))
            continue;

        const auto now = target.getter();
        // Buttons flip. Other values jump across the middle: 0.2 becomes 0.7, and 0.5 or 0.9
        // becomes 0.3, so the step is at least 0.2 and far above the tolerance of the comparison.
        auto value = target.button ? (now > 0.5f ? 0.0f : 1.0f) : (now < 0.5f ? 0.7f : 0.3f);

        // The ceiling only goes up: the output's peak so far must stay below it.
        if (id == "limiter_ceiling")
            value = 1.0f;

        target.setter (value);
    }

    // What the registry does not reach: the engine's own setters, as its panels call them.
    auto& engine = this->engine();
    engine.vinylDelay.setDelayTimeMs (512.0f);
    engine.vinylDelay.setFeedback (0.55f);
    engine.vinylDelay.mix.store (0.6f);
    engine.vinylDelay.setDamping (0.4f);
    engine.vinylDelay.output.store (0.7f);
    engine.delay.setSampleAndHold (true);
    engine.reverb.wetLevel.store (0.61f);
    // Switches such as this one are flipped relative to their present state, so they move whatever
    // the default is. Those written as a fixed true depend on having been off.
    engine.eq.graphicMode = ! engine.eq.graphicMode;
    engine.crossover.firMode.store (! engine.crossover.firMode.load());
    engine.siren.tremRate.store (3.5f);
    engine.siren.tremDepth.store (0.4f);
    engine.siren.lfoStartPh.store (0.75f);
    engine.siren.dubFxOn.store (true);
    engine.lineGain.store (1.4f);
    engine.line2Gain.store (0.6f);
    engine.lineChL.store (2);
    engine.lineChR.store (3);
    engine.micCh.store (1);
    engine.line2ChL.store (0);
    engine.line2ChR.store (1);
    engine.gateEnabled.store (! engine.gateEnabled.load());
    engine.gateThreshold.store (0.05f);
    engine.hpfEnabled.store (true);
    engine.setMicHighPassFrequency (180.0f);
    engine.micDelaySend.store (0.4f);
    engine.micReverbSend.store (0.3f);
    engine.micDelay.delayMs.store (250.0f);
    // Follows the direct store to delayMs, here and in moveWhatTheResetKept; the two calls belong
    // together.
    engine.micDelay.updateDelaySamples();
    engine.micDelay.setFeedback (0.45f);
    engine.micDelay.enabled.store (true);
    engine.feedbackKiller.enabled.store (! engine.feedbackKiller.enabled.load());
    engine.feedbackKiller.sensitivity.store (2);
    engine.cueDeckPL.store (true);
    engine.cueVolume.store (0.45f);
    // The cue output takes its gain separately from the stored cueVolume, so both get the same
    // 0.45. The snapshot reads cueVolume.
    engine.cueOutput.setOutputGain (0.45f);

    // Two pads hold samples, with their own volume, pitch and loop.
    const auto padFolder = TestEnvironment::makeTempFolder ("show-session-pads");
    for (int pad : { 2, 5 })
    {
        // The frequency depends on the pad, 880 for pad 2 and 1210 for pad 5, and so does the file
        // name, so the two pads hold different samples and swapping them would show in their
        // paths.
        const auto file = TestWav::write (padFolder.getChildFile ("Pad " + juce::String (pad) + ".wav"),
                                          { TestWav::Shape::sine, 660.0 + 110.0 * pad, 0.3f }, 2, 0.5, 48000.0);
        console().padOperations.loadPadSampleFromFile (pad, file.getFullPathName());
    }
    // Volume, pitch and loop are set after both pads report that they are loaded, so they are not
    // changed while a load is still under way.
    ASSERT_TRUE (pumpUntil ([&] { return engine.pads.slots[2].loaded.load() && engine.pads.slots[5].loaded.load(); }));
    for (int pad : { 2, 5 })
    {
        // These values have to differ from the 0.9, 1.0 and false that moveWhatTheResetKept writes
        // later, or loading would have nothing visible to restore.
        engine.pads.setPadVolume (pad, 0.35f);
        engine.pads.setPadRate (pad, 1.5f);
        engine.pads.setPadLoop (pad, true);
    }

    // The siren's memory: two slots hold sounds of their own.
    auto& siren = *console().sirenPanel;
    // The pitch changes between the two stores and once more after them. Slot 0, slot 2 and the
    // live siren thus carry different pitches, and a load that mixes them up is noticed.
    siren.storeSlot (0);
    engine.siren.pitch.store (610.0f);
    siren.storeSlot (2);
    engine.siren.pitch.store (455.0f);

    // The playlist's options and its played marks, the vinyl and radio settings.
    auto& playlist = *console().playlistPanel;
    playlist.setAutoPlay (true);
    playlist.autoSiren = ! playlist.autoSiren;
    // Needs at least four files in trackFiles. The mark shows in the snapshot as " (played)"
    // behind that track's row.
    playlist.markPlayed (trackFiles[3].getFullPathName());
    // The SETTINGS menu's choices, as its result handler takes them: split cue, fast brake, both
    // vinyl echo options off (vinyl stop mode is on since deck 2 took over).
    for (int item : { 111, 122, 123, 124 })
        console().handleSettingsMenuResult (item);
    console().radioStation = 2;

    // Many of the values above were written straight into the engine, behind the panels' backs.
    // The refresh and the short run of the message loop let the controls catch up, otherwise the
    // snapshot would pair new engine values with old controls.
    console().refreshPanelsAfterSessionLoad();
    pumpFor (200);
}

// Takes four snapshots: at the start, after moving, after the reset and after loading. The verdict
// comes from comparing the moved state with the loaded one; the other two show how much that
// comparison proves, by telling what was really moved and what the reset really changed.
void WholeShow::sessionSavedResetAndLoaded()
{
    const auto atStart = sessionState (true);
    moveSessionValuesAwayFromDefaults();
    // An ASSERT that fails in the helper ends the helper but not this method, so the failure has
    // to be asked for here.
    if (HasFatalFailure())
        return;

    const auto moved = sessionState (true);
    // What the move really changed. A value that did not budge is missing from this list, and for
    // it the comparison after loading says little.
    const auto movedKeys = differences (atStart, moved);
    screenshot ("09_moved");

    const auto before = saveSession ("show");
    ASSERT_TRUE (before.isNotEmpty());

    // The reset: SESSION's menu opens with a click, its "Reset to Defaults" asks, and the
    // question's own "Reset Everything" answers it.
    ASSERT_TRUE (PanelTest::clickThroughWindow (console().sessionButton));
    // The click shows that the menu opens. The open menu is then dismissed and the choice is
    // handed to the result handler directly, so the number 3 below has to stay the id of the reset
    // item.
    pumpFor (100);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);
    console().handleSessionMenuResult (3, MainComponent::readRecentSessions());
    auto* resetEverything = alertButton ("Reset Everything");
    ASSERT_NE (resetEverything, nullptr) << "the reset question";
    // triggerClick posts the click to the message loop instead of running it at once, so the decks
    // are still loaded when it returns and the wait that follows is needed.
    resetEverything->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return ! engine().deck1Player.loaded.load() && ! engine().deck2Player.loaded.load(); }))
        << "the reset empties the decks";
    pumpFor (200);
    const auto afterReset = sessionState (true);
    screenshot ("09_reset");

    // Collects the moved values that came through the reset unchanged. If a target stood at 0.3
    // before saving and still does after the reset, it would read 0.3 after loading even if the
    // session had left it out, so a match there proves nothing yet.
    juce::StringArray keptByReset;
    for (auto& d : movedKeys)
        if (const auto reset = afterReset.find (d.key); reset != afterReset.end() && sameValue (reset->second, d.after))
            keptByReset.add (d.key + " " + d.after);

    // What the reset left is moved once more, so that only the session can bring it back.
    moveWhatTheResetKept (afterReset, moved);
    // Checks whether the second move worked. A key from the list above that still equals its saved
    // value goes into stillKept, which is reported in the log but does not fail the test.
    const auto keptAgain = differences (moved, sessionState (true));
    juce::StringArray stillKept;
    for (auto& entry : keptByReset)
    {
        const auto key = entry.upToFirstOccurrenceOf (" ", false, false);
        if (std::none_of (keptAgain.begin(), keptAgain.end(), [&] (const Difference& d) { return d.key == key; }))
            stillKept.add (key);
    }

    // The session's files open on threads of their own, which a busy machine can hold up for any
    // time: the state is judged once all it restores has come, and half a second on, so that
    // anything moving it after that still shows.
    console().loadSessionChosen (sessionFolder.getChildFile ("show.zbx"));
    // True once no unexpected difference is left. Differences with a reason may stay for good, so
    // waiting for them to vanish would never end well.
    const auto allRestored = [&]
    {
        const auto now = sessionState (true);
        for (auto& d : differences (moved, now))
            if (expectedBecause (d, moved, now).isEmpty())
                return false;
        return true;
    };
    // The result is not checked on purpose: if the time runs out, the comparison below names each
    // value that is still wrong, which says more than a failed wait. The pause inside the
    // condition also keeps the full snapshots from following one another without a break.
    pumpUntil ([&] { pumpFor (100); return allRestored(); });
    pumpFor (500);
    const auto loaded = sessionState (true);
    screenshot ("09_loaded");

    const auto found = differences (moved, loaded);
    int unexpected = 0;
    for (auto& d : found)
        if (expectedBecause (d, moved, loaded).isEmpty())
        {
            // ADD_FAILURE does not stop the test, so the remaining differences are listed as well
            // and the state file and log are still written.
            ++unexpected;
            ADD_FAILURE() << d.key << ": " << d.before << " before saving, " << d.after << " after loading";
        }

    // The first moment passed decides which keys get a line, so the state before saving has to
    // come first.
    writeStates ({ { "before saving", &moved }, { "after the reset", &afterReset }, { "after loading", &loaded } });

    log.step ("9 session: " + juce::String ((int) moved.size()) + " values compared, "
              + juce::String ((int) movedKeys.size()) + " moved before saving, "
              + juce::String (keptByReset.size()) + " kept by the reset (moved again but "
              + juce::String (stillKept.size()) + "), " + juce::String ((int) found.size())
              + " different after loading (" + juce::String (unexpected) + " unexpected)"
              + "\n  kept by the reset:\n    " + keptByReset.joinIntoString ("\n    ")
              + "\n  not moved again after the reset:\n    " + stillKept.joinIntoString ("\n    ")
              + "\n  different after loading:\n" + table (found, moved, loaded));
}

// Writes a tab-separated table with one column per moment. At least one moment is required,
// because the first one supplies the rows; a key that exists only in a later moment gets no line.
// The states are passed as pointers and used during the call only.
void WholeShow::writeStates (std::initializer_list<std::pair<const char*, const ShowState*>> moments)
{
    // Every value at every moment, one line each, for a look at what the log's tables leave out.
    juce::StringArray lines;
    juce::StringArray header { "value" };
    for (auto& moment : moments)
        header.add (moment.first);
    lines.add (header.joinIntoString ("\t"));

    for (const auto& [key, value] : *moments.begin()->second)
    {
        juce::StringArray line { key };
        for (auto& moment : moments)
        {
            const auto found = moment.second->find (key);
            line.add (found != moment.second->end() ? found->second : "(absent)");
        }
        lines.add (line.joinIntoString ("\t"));
    }

    TestEnvironment::artifactsFolder().getChildFile ("whole_show_session_states.txt")
        .replaceWithText (lines.joinIntoString ("\n") + "\n");
}

// Moves registry targets and sliders that the reset left at their saved value, then a fixed set of
// engine and console fields without looking at the snapshots. It uses the state after the reset to
// choose and the present value to decide where to go, and like the first move it ends with a
// refresh of the panels.
void WholeShow::moveWhatTheResetKept (const ShowState& afterReset, const ShowState& moved)
{
    for (const auto& [id, target] : console().midiMapper.targets)
    {
        if (target.momentary || ! target.setter || ! target.getter || isActionOrView (id))
            continue;

        const auto key = "target:" + id;
        // The reset has already moved this one off its saved value, so it is left alone; another
        // move could happen to bring it back.
        if (! sameValue (afterReset.at (key), moved.at (key)))
            continue;

        const auto now = target.getter();
        // Goes to the middle unless the value is already near it: 0.7 or 0.3 becomes 0.5, while
        // 0.52 lies within 0.05 of the middle and becomes 0.15. Buttons flip.
        target.setter (target.button ? (now > 0.5f ? 0.0f : 1.0f) : (std::abs (now - 0.5f) < 0.05f ? 0.15f : 0.5f));
    }

    // Knobs and faders the reset left, turned as a hand turns them (their own change handling runs).
    std::vector<juce::Slider*> keptSliders;
    // The list is complete before any slider is turned, so no change handler runs during the walk
    // through the tree. It is chosen by the two snapshots, so a slider whose target was just moved
    // above can be turned a second time.
    collectKeptSliders (console(), "control:Console", afterReset, moved, keptSliders);
    for (auto* slider : keptSliders)
    {
        // Works on the position along the slider's travel, which allows for ranges of any size and
        // for skewed scales. A position of 0.7 goes to 0.5, and one between 0.45 and 0.55 goes to
        // 0.2.
        const auto proportion = slider->valueToProportionOfLength (slider->getValue());
        slider->setValue (slider->proportionOfLengthToValue (proportion < 0.45 || proportion > 0.55 ? 0.5 : 0.2),
                          juce::sendNotificationSync);
    }

    auto& engine = this->engine();
    // A flip leads away from the saved value only where the reset left the switch as it was. If
    // the reset starts to restore one of the switches flipped here, its flip has to go.
    engine.crossover.firMode.store (! engine.crossover.firMode.load());
    engine.reverb.outputFilter.setEnabled (! engine.reverb.outputFilter.isEnabled());
    engine.reverb.outputFilter.setHighPass (! engine.reverb.outputFilter.isHighPass());
    engine.siren.lfoWave.store (3);
    engine.siren.voice.voRoute.store (3);
    engine.gateEnabled.store (! engine.gateEnabled.load());
    console().handleSettingsMenuResult (110);   // cue off
    engine.cueDeck1.store (false);
    engine.cueDeck2.store (false);
    engine.cueDeckPL.store (false);
    engine.cueVolume.store (0.9f);
    engine.cueOutput.setOutputGain (0.9f);
    // Fixed values here have to differ from those of the first move: channel 0 against 1, 95
    // against 180 for the high-pass, 0.9 against 0.45 for the cue volume.
    engine.micCh.store (0);
    engine.setMicHighPassFrequency (95.0f);
    engine.sirenDelay.delayMs.store (800.0f);
    engine.sirenDelay.updateDelaySamples();
    engine.sirenDelay.setFeedback (0.2f);
    // This covers the empty pads too. The session has no record for them, so they keep these
    // values after loading, and isFieldOfEmptyPad accounts for the differences.
    for (int pad = 0; pad < SamplePadEngine::numPads; ++pad)
    {
        engine.pads.setPadVolume (pad, 0.9f);
        engine.pads.setPadRate (pad, 1.0f);
        engine.pads.setPadLoop (pad, false);
    }
    console().playlistPanel->autoSiren = ! console().playlistPanel->autoSiren;
    console().refreshPanelsAfterSessionLoad();
    pumpFor (200);
}

// Switches to the compact player and back, waiting each time for the window's width to arrive,
// since the new size need not be there when the call returns.
void WholeShow::compactModeAndBack()
{
    const auto full = window().getBounds();
    console().setCompactPlayerMode (true);
    ASSERT_TRUE (pumpUntil ([this] { return window().getWidth() == MainWindow::compactWidth; }));
    screenshot ("10_compact");
    console().setCompactPlayerMode (false);
    // The way back is judged by the width the window had at the start. The height is written to
    // the log and not checked.
    ASSERT_TRUE (pumpUntil ([&] { return window().getWidth() == full.getWidth(); }));
    log.step ("10 compact " + juce::String (MainWindow::compactWidth) + " wide and back to "
              + juce::String (window().getWidth()) + " x " + juce::String (window().getHeight()));
}

// Closes the window with unsaved changes in play and declines to save. The request by itself must
// not quit; that has to follow from the answer to the question.
void WholeShow::quitWithoutSaving()
{
    window().requestClose();
    EXPECT_EQ (quits, 0) << "the console asks first";

    // The quit question as the performer sees it, answered with its own button.
    auto* dontSave = alertButton ("Don't Save");
    // Without the button there is nothing to click, so this has to stop the method before the
    // pointer is used.
    ASSERT_NE (dontSave, nullptr) << "the quit question";
    dontSave->triggerClick();
    // The click is delivered through the message loop, so the quit is counted some time after
    // triggerClick returns.
    ASSERT_TRUE (pumpUntil ([this] { return quits == 1; }));
    log.step ("10 quit");
}
