/*
 * Exercises saving and loading of the engine's session as an XML document, in memory and through
 * files on disk. State is compared as a flat map from attribute path to text, built from the
 * document the engine writes, so two engines count as equal when their documents do. Most reader
 * checks wrap a fragment of XML in a session root, apply it to a prepared engine and look at the
 * engine's fields afterwards. Engine fields that a load touches as a side effect, such as the
 * loaded flag, the input switches and the deck callbacks, are checked separately. The fixture
 * supplies the engine and a temporary folder that holds the audio and session files of a test.
 */
#include "engine/EngineFixture.h"
#include "persistence/SessionFile.h"
#include "persistence/XmlReader.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"
#include "support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace
{
    using Attributes = std::map<std::string, juce::String>;

    /** Every attribute of a document under a readable key: "@version", "Delay/delayMs",
        "EQ/Band[3]/gain". Records are keyed by their index, so their order does not matter. */
    void flattenInto (Attributes& out, const juce::XmlElement& element, const juce::String& prefix)
    {
        // The prefix already ends in "@" or "/", so the name is simply appended. A key that is
        // already in the map is overwritten, so two records with the same tag and index would
        // merge into one entry.
        for (int i = 0; i < element.getNumAttributes(); ++i)
            out[(prefix + element.getAttributeName (i)).toStdString()] = element.getAttributeValue (i);

        for (auto* child : element.getChildIterator())
        {
            auto key = prefix + child->getTagName();

            // Without the index all bands of the equaliser would share the key "@EQ/Band/gain" and
            // only the last would survive. With it, band 3 becomes "@EQ/Band[3]/gain".
            if (child->hasAttribute ("index"))
                key << "[" << child->getStringAttribute ("index") << "]";

            flattenInto (out, *child, key + "/");
        }
    }

    Attributes flatten (const juce::XmlElement& root)
    {
        // The "@" is handed down to every level, so lookups need it for nested attributes too:
        // "@version" and also "@Delay/hold".
        Attributes out;
        flattenInto (out, root, "@");
        return out;
    }

    Attributes engineState (AudioEngine& engine)
    {
        // The temporary document lives until the return expression is finished, and the map holds
        // its own copies of names and values, so the result outlasts it.
        return flatten (*SessionFile::createEngineDocument (engine));
    }

    bool isInteger (const juce::String& text)
    {
        // Tells integers and flags from reals by their text alone: "1" and "-3" are integers,
        // while "1.0" is not because of its point. This depends on the writer giving
        // whole-numbered reals a decimal part, as in "375.0".
        return text.isNotEmpty() && text.trimCharactersAtStart ("-").containsOnly ("0123456789");
    }

    /** Moves every value of the document away from where it is: flags and integers by one, reals
        to three quarters plus a little. Record indexes, paths and names stay. */
    void moveEveryValue (juce::XmlElement& element)
    {
        // Setting an attribute that already exists replaces its value in place, so the count and
        // the positions stay valid during the loop.
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i);

            // An index decides which slot a record belongs to, a path has to keep naming a real
            // file, and a device name is text that the arithmetic below would turn into a number.
            if (name == "index" || name == "version" || name == "path" || name == "inputDevice")
                continue;

            const auto value = element.getAttributeValue (i);

            // A flag flips between 0 and 1, and a larger index steps down, for example 3 to 2, so
            // one at the top of its range stays valid where adding one would push it out. A real
            // such as 375.0 becomes 281.28, and 0.0 becomes 0.03. The real formula leaves 0.12
            // where it is, so callers have to check that a value did move.
            if (isInteger (value))
                element.setAttribute (name, value.getIntValue() == 0 ? 1 : value.getIntValue() - 1);
            else
                element.setAttribute (name, value.getDoubleValue() * 0.75 + 0.03);
        }

        for (auto* child : element.getChildIterator())
            moveEveryValue (*child);
    }

    /** What a session load leaves differently from the file, by design. The echo's band high-pass
        is read before the band flags, which then set it as the bands ask; the program never writes
        one that disagrees with its bands, but moving every value does. */
    bool isDocumentedException (const std::string& key)
    {
        // The device name is taken only if that device is offered, the three input switches load
        // as off, and a hold is released. Keys listed here are excused from the value comparison
        // only; they still have to be present in the loaded state.
        return key == "@inputDevice" || key == "@Mic/enabled" || key == "@Mic/lineEnabled"
            || key == "@Mic/line2Enabled" || key == "@Delay/hold" || key == "@Delay/hpOn" || key == "@Delay/hpFreq";
    }

    std::unique_ptr<AudioEngine> makePreparedEngine()
    {
        auto engine = std::make_unique<AudioEngine>();
        // The rate matters to the checks that count in samples: an echo of 2000 ms is expected to
        // be 2.0 * 48000 = 96000 samples long.
        engine->prepareToPlay (512, 48000.0);
        return engine;
    }

    std::unique_ptr<juce::XmlElement> sessionWith (const juce::String& sections)
    {
        auto document = XmlReader::parseText ("<ZembraxSession version=\"1\">" + sections + "</ZembraxSession>");
        // EXPECT records the failure but does not leave the function, and ASSERT cannot be used
        // where a value is returned. Callers dereference the result at once, so the fragments
        // passed in have to be well-formed XML.
        EXPECT_NE (document, nullptr) << sections;
        return document;
    }

    juce::File writeWav (const juce::File& folder, const juce::String& name)
    {
        return TestWav::write (folder.getChildFile (name), { TestWav::Shape::sine, 440.0, 0.5f, 0 }, 2, 0.2, 48000.0);
    }
}

//==================================================================================================
class SessionFileTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // An override replaces the base version, so the fixture's own set-up runs only because it
        // is called here.
        EngineTest::SetUp();
        folder = TestEnvironment::makeTempFolder ("session");
    }

    // Tests also count on certain names not existing in it, such as "missing.wav" and
    // "nothing.zbx", so it has to start out without them.
    juce::File folder;
};

// The values travel from a changed document into a first engine, from there to a file, and from
// the file into a second engine. Using separate engines ensures that a value found at the end came
// through the file and was not left over from the template.
TEST_F (SessionFileTest, EveryValueComesBackThroughAFileExceptTheDocumentedOnes)
{
    // The template holds files on two pads and both decks, so that their records are written too.
    const auto track1 = writeWav (folder, "one.wav"), track2 = writeWav (folder, "two.wav");
    // Slots 0 and 5 leave a gap on purpose: a reader that filled pads by their position in the
    // list would put the second file into slot 1, and the path check on slot 5 would fail.
    const auto padA = writeWav (folder, "padA.wav"), padF = writeWav (folder, "padF.wav");
    ASSERT_TRUE (engine->deck1Player.loadFile (track1.getFullPathName()));
    ASSERT_TRUE (engine->deck2Player.loadFile (track2.getFullPathName()));
    ASSERT_TRUE (engine->pads.loadPadSample (0, padA.getFullPathName()));
    ASSERT_TRUE (engine->pads.loadPadSample (5, padF.getFullPathName()));

    auto moved = SessionFile::createEngineDocument (*engine);
    // Has to be taken before the next step, which changes the document in place.
    const auto defaults = flatten (*moved);
    moveEveryValue (*moved);
    const auto expected = flatten (*moved);

    // A value that the move maps onto itself would pass the round trip even if it were never saved
    // or loaded. This stops the test in that case, for example when a new real has the default
    // 0.12.
    for (const auto& [key, value] : expected)
        if (key.find ("path") == std::string::npos && key != "@version" && key.find ("index") == std::string::npos
             && key != "@inputDevice")
            ASSERT_NE (value, defaults.at (key)) << key << " was not moved away from its value";

    auto first = makePreparedEngine();
    ASSERT_TRUE (SessionFile::applyEngineDocument (*first, *moved));
    const auto file = folder.getChildFile ("moved.zbx");
    ASSERT_TRUE (first->saveSession (file));
    // Leaves a copy outside the temporary folder. The result is not checked, so a failed copy does
    // not fail the test.
    file.copyFileTo (TestEnvironment::artifactsFolder().getChildFile ("session-every-value-moved.zbx"));

    auto second = makePreparedEngine();
    // Each callback adds its deck number and path, so the joined text at the end shows the order
    // of the calls and any repeated one.
    juce::StringArray loadedDecks;
    second->onDeck1LoadedAfterBrake = [&] (const juce::String& path) { loadedDecks.add ("1:" + path); };
    second->onDeck2LoadedAfterBrake = [&] (const juce::String& path) { loadedDecks.add ("2:" + path); };
    // Switched on beforehand, so that finding them off afterwards can only be the work of the
    // load.
    second->micEnabled = true;
    second->lineEnabled = true;
    second->line2Enabled = true;
    ASSERT_TRUE (second->loadSession (file));

    const auto loaded = engineState (*second);
    // Equal sizes, together with the presence check on each expected key below, prove that both
    // maps have the same keys, with none lost and none added.
    ASSERT_EQ (loaded.size(), expected.size());

    for (const auto& [key, value] : expected)
    {
        SCOPED_TRACE (key);
        ASSERT_EQ (loaded.count (key), 1u);

        if (isDocumentedException (key))
            continue;

        // Integers and paths have to match as text. Reals are compared as floats, because a value
        // that has passed through a float field is written with that float's digits: 0.31 comes
        // back as "0.3100000023841858".
        if (isInteger (value) || key.find ("path") != std::string::npos)
            EXPECT_EQ (loaded.at (key), value);
        else
            EXPECT_FLOAT_EQ ((float) loaded.at (key).getDoubleValue(), (float) value.getDoubleValue());
    }

    // The documented ones: inputs off, hold off, and values that reach the engine where the panels read them.
    EXPECT_FALSE (second->micEnabled);
    EXPECT_FALSE (second->lineEnabled);
    EXPECT_FALSE (second->line2Enabled);
    EXPECT_FALSE (second->delay.hold);
    EXPECT_TRUE (second->sessionLoaded);
    EXPECT_EQ (second->deck1Player.filePath, track1.getFullPathName());
    EXPECT_TRUE (second->deck2Player.isLooping());
    EXPECT_EQ (second->pads.slots[5].path, padF.getFullPathName());
    EXPECT_TRUE (second->cueSplit) << "the split flag follows cue mode 1";
    // The output keeps a gain of its own beside the engine's volume field, so a load that set only
    // the field would leave the old loudness in force.
    EXPECT_FLOAT_EQ (second->cueOutput.getOutputGain(), second->cueVolume.load());
    // The move reaches 0 only from 1, so this shows the changed engine type arriving and not a
    // value that was never touched.
    EXPECT_EQ (second->siren.engine.load(), 0);
    // Deck 1 has to be reported before deck 2, and each exactly once.
    EXPECT_EQ (loadedDecks.joinIntoString ("|"), "1:" + track1.getFullPathName() + "|2:" + track2.getFullPathName());
}

TEST_F (SessionFileTest, WritesTheSectionsAndAttributesInTheirOrderAndForm)
{
    const auto file = folder.getChildFile ("fresh.zbx");
    ASSERT_TRUE (engine->saveSession (file));

    const auto text = file.loadFileAsString();
    // Compared as raw text because a parser would hide the line endings and the blank line after
    // the declaration.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ZembraxSession version=\"1\""));
    EXPECT_TRUE (text.contains ("delayMs=\"375.0\""));
    EXPECT_TRUE (text.contains ("feedback=\"0.3100000023841858\""));
    // Saving goes through a temporary file beside the target, which must not remain after a
    // success.
    EXPECT_FALSE (file.getSiblingFile ("fresh.zbx.tmp").exists());

    const auto document = XmlReader::parseText (text);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getAttributeName (0), "version");
    EXPECT_EQ (document->getAttributeName (document->getNumAttributes() - 1), "inputDevice");

    // Attribute names in file order, joined by single spaces. Adjacent string literals are glued
    // together without a separator, so each piece but the last of an entry needs its trailing
    // space. Sections whose data sits in child records have an empty entry, and a section not
    // listed here makes the lookup throw, which fails the test.
    const std::map<juce::String, juce::String> expectedAttributes {
        { "Master", "gain" },
        { "Delay", "delayMs feedback mix hpFreq hpOn damp sandHOn sandHRate sandHDepth enabled hold send1 send2 "
                   "bandLow bandMid bandTop wowRate wowDepth flutterRate flutterDepth saturation tapeLPFreq output" },
        { "VinylDelay", "delayMs feedback mix damp output" },
        { "Reverb", "roomSize damping wetLevel width dispersion dwell enabled send1 send2 bandLow bandMid bandTop "
                    "outFiltEnabled outFiltHighPass outFiltCutoff outFiltResonance" },
        { "EQ", "enabled graphicMode geq0 geq1 geq2 geq3 geq4 geq5 geq6 geq7 geq8 geq9 geq10 geq11 geq12 geq13 "
                "geq14 geq15 geq16 geq17 geq18 geq19 geq20 geq21 geq22 geq23 geq24 geq25 geq26 geq27 geq28 geq29 geq30" },
        { "Crossover", "gain0 kill0 solo0 gain1 kill1 solo1 gain2 kill2 solo2 gain3 kill3 solo3 freq0 freq1 freq2 firMode" },
        { "Siren", "pitch modRate modDepth tone volume waveform modDestFlags mode dubFxOn tremRate tremDepth porta "
                   "decay subOn lfoWave lfo2On lfo2Rate lfo2Depth lfoRetrig lfoStartPh delaySend reverbSend engine "
                   "voPitch voDepth voRate voCharge voFall voPW voTone voDrive voRoute" },
        { "Mic", "gain enabled muted lineGain lineEnabled line2Gain line2Enabled lineChL lineChR micCh line2ChL "
                 "line2ChR gateEnabled gateThreshold hpfEnabled hpfFreq delaySend reverbSend sirenDelayMs "
                 "sirenDelayFb sirenDelayOn micDelayMs micDelayFb micDelayOn" },
        { "Phaser", "enabled1 rate1 enabled2 rate2" },
        { "FeedbackKiller", "enabled sensitivity" },
        { "Limiter", "enabled ceiling attackMs releaseMs" },
        { "Samples", "" },
        { "Decks", "" },
        { "Cue", "mode deck1 deck2 deckPL volume" } };

    // The map above sorts its keys, so it cannot show the order of the sections; that is collected
    // here and compared after the loop.
    juce::StringArray sections;

    for (auto* section : document->getChildIterator())
    {
        sections.add (section->getTagName());
        juce::StringArray names;

        for (int i = 0; i < section->getNumAttributes(); ++i)
            names.add (section->getAttributeName (i));

        EXPECT_EQ (names.joinIntoString (" "), expectedAttributes.at (section->getTagName())) << section->getTagName();
    }

    EXPECT_EQ (sections.joinIntoString (" "),
               "Master Delay VinylDelay Reverb EQ Crossover Siren Mic Phaser FeedbackKiller Limiter Samples Decks Cue");

    const auto* eq = document->getChildByName ("EQ");
    // An assertion and not an expectation, because the lines below dereference child 7. Checking
    // the last band for index 7 shows that numbering starts at 0.
    ASSERT_EQ (eq->getNumChildElements(), 8);
    EXPECT_EQ (eq->getChildElement (7)->getTagName(), "Band");
    EXPECT_EQ (eq->getChildElement (7)->getIntAttribute ("index"), 7);
    EXPECT_EQ (eq->getChildElement (0)->getAttributeName (0), "index");
    EXPECT_EQ (document->getChildByName ("Samples")->getNumChildElements(), 0) << "empty pads have no record";

    const auto* decks = document->getChildByName ("Decks");
    ASSERT_EQ (decks->getNumChildElements(), 2);
    EXPECT_EQ (decks->getChildElement (1)->getIntAttribute ("index"), 1);
    EXPECT_FALSE (decks->getChildElement (0)->hasAttribute ("path")) << "no file loaded";
    // The index comes first and the path is left out for an empty deck, which moves the gain up to
    // position 1.
    EXPECT_EQ (decks->getChildElement (0)->getAttributeName (1), "gain");
}

TEST_F (SessionFileTest, DeckPathIsLeftOutOnceItsFileIsGoneAndPadPathIsKept)
{
    const auto track = writeWav (folder, "gone.wav"), pad = writeWav (folder, "gonePad.wav");
    ASSERT_TRUE (engine->deck1Player.loadFile (track.getFullPathName()));
    ASSERT_TRUE (engine->pads.loadPadSample (2, pad.getFullPathName()));
    // The files go only after both loads have succeeded, so the deck and the pad still remember
    // paths that no longer exist.
    ASSERT_TRUE (track.deleteFile() && pad.deleteFile());

    const auto state = engineState (*engine);
    // Counted and not looked up, since reading an absent key with at() would throw.
    EXPECT_EQ (state.count ("@Decks/Deck[0]/path"), 0u);
    EXPECT_EQ (state.at ("@Samples/Pad[2]/path"), pad.getFullPathName()) << "pad paths are written unchecked";
}

// Each row of the table is one fragment of session XML with a check of its own, run on a new
// engine so that no row sees the values of another.
TEST_F (SessionFileTest, ReaderClampsSkipsAndTakesDefaultsAsTheTableSays)
{
    // This file is never created, so loading it has to fail.
    const auto missingFile = folder.getChildFile ("missing.wav").getFullPathName();

    struct Case
    {
        const char* what;
        juce::String sections;
        std::function<void (AudioEngine&)> check;
    };

    const Case cases[] = {
        { "deck clamps", "<Decks><Deck index=\"0\" pitchPercent=\"25\" filterCutoff=\"10\" trimGain=\"9\"/></Decks>",
          [] (AudioEngine& e)
          {
              // The values 25, 10 and 9 lie outside their ranges and end at the nearest limit: 18,
              // 38 and 4. The filter's target is checked beside its cutoff, because both have to
              // take the clamped value.
              EXPECT_FLOAT_EQ (e.deck1Player.pitchPercent, 18.0f);
              EXPECT_FLOAT_EQ (e.deck1Filter.getCutoff(), 38.0f);
              EXPECT_FLOAT_EQ (e.deck1Filter.targetCutoff, 38.0f);
              EXPECT_FLOAT_EQ (e.deck1Player.trim, 4.0f);
          } },
        { "split clamp and defaults of the missing splits", "<Crossover freq1=\"5\"/>",
          [] (AudioEngine& e)
          {
              // Only the middle split is given, and its 5 is raised to 20. The other two are
              // absent from a section that is present, and hold their defaults of 90 and 4500.
              EXPECT_FLOAT_EQ (e.crossover.getSplitFrequency (1), 20.0f);
              EXPECT_FLOAT_EQ (e.crossover.getSplitFrequency (0), 90.0f);
              EXPECT_FLOAT_EQ (e.crossover.getSplitFrequency (2), 4500.0f);
          } },
        { "sensitivity 5", "<FeedbackKiller sensitivity=\"5\"/>", [] (AudioEngine& e) { EXPECT_EQ (e.feedbackKiller.sensitivity, 1); } },
        { "sensitivity -1", "<FeedbackKiller sensitivity=\"-1\"/>", [] (AudioEngine& e) { EXPECT_EQ (e.feedbackKiller.sensitivity, 1); } },
        { "sensitivity 0", "<FeedbackKiller sensitivity=\"0\"/>", [] (AudioEngine& e) { EXPECT_EQ (e.feedbackKiller.sensitivity, 0); } },
        { "sensitivity 2", "<FeedbackKiller sensitivity=\"2\"/>", [] (AudioEngine& e) { EXPECT_EQ (e.feedbackKiller.sensitivity, 2); } },
        { "pad records without a usable index are skipped",
          "<Samples><Pad index=\"8\" volume=\"0.1\"/><Pad volume=\"0.2\"/><Pad index=\"-1\" volume=\"0.3\"/></Samples>",
          [] (AudioEngine& e)
          {
              // Every slot is checked, so a record without an index that was wrongly taken as slot
              // 0 would show up as a volume of 0.2.
              for (auto& pad : e.pads.slots)
                  EXPECT_FLOAT_EQ (pad.volume, 0.8f);
          } },
        { "a pad whose file is gone still takes volume, pitch and loop",
          "<Samples><Sample index=\"3\" path=\"" + missingFile + "\" volume=\"0.25\" pitch=\"9\" loop=\"1\"/></Samples>",
          [] (AudioEngine& e)
          {
              // The record is called "Sample" where the writer uses "Pad", and it is accepted all
              // the same. The failed file load must not end the reading of the record: the
              // remaining values still arrive, with pitch 9 limited to a rate of 4.
              const auto& pad = e.pads.slots[3];
              EXPECT_FALSE (pad.loaded);
              EXPECT_FLOAT_EQ (pad.volume, 0.25f);
              EXPECT_FLOAT_EQ (pad.rate, 4.0f);
              EXPECT_TRUE (pad.loop);
          } },
        { "non-finite reals count as missing",
          "<Master gain=\"nan\"/><Delay delayMs=\"inf\" feedback=\"-inf\" mix=\"NaN\"/><Siren pitch=\"1e39\" porta=\"inf\"/>"
          "<EQ geq4=\"-nan\"><Band index=\"2\" gain=\"nan\" freq=\"inf\"/></EQ><Cue volume=\"-inf\"/>"
          "<Decks><Deck index=\"1\" pitchPercent=\"nan\" filterResonance=\"inf\"/></Decks>",
          [] (AudioEngine& e)
          {
              EXPECT_FLOAT_EQ (e.masterGain, 1.0f);
              EXPECT_FLOAT_EQ (e.delay.delayMs, 375.0f);
              EXPECT_FLOAT_EQ (e.delay.feedback, 0.31f);
              EXPECT_FLOAT_EQ (e.delay.mix, 1.0f);
              // The largest float is about 3.4e38, so 1e39 would turn into infinity when narrowed.
              EXPECT_FLOAT_EQ (e.siren.pitch, 280.0f) << "a number beyond a float is missing, not clamped";
              EXPECT_FLOAT_EQ (e.siren.porta, 0.08f);
              EXPECT_FLOAT_EQ (e.eq.graphicGainDb[4], 0.0f);
              EXPECT_FLOAT_EQ (e.eq.band[2].gain, 0.0f);
              EXPECT_FLOAT_EQ (e.eq.band[2].freq, 1000.0f);
              EXPECT_FLOAT_EQ (e.cueVolume, 0.7f);
              EXPECT_FLOAT_EQ (e.deck2Player.pitchPercent, 0.0f);
              EXPECT_FLOAT_EQ (e.deck2Filter.getResonance(), 0.707f);
          } },
        { "indexes outside their range count as missing",
          "<Siren waveform=\"9\" mode=\"-1\" lfoWave=\"4\" voRoute=\"7\" modDestFlags=\"8\"/><Cue mode=\"3\"/>",
          [] (AudioEngine& e)
          {
              // An index out of range falls back to the field's default and is not clamped to the
              // nearest valid one: waveform 9 gives 3, and mode -1 gives 0.
              EXPECT_EQ (e.siren.waveform, 3);
              EXPECT_EQ (e.siren.mode, 0);
              EXPECT_EQ (e.siren.lfoWave, 0);
              EXPECT_EQ (e.siren.voice.voRoute, 2);
              EXPECT_EQ (e.siren.modDestFlags, 1);
              EXPECT_EQ (e.cueMode, 0);
              EXPECT_FALSE (e.cueSplit);
          } },
        { "integers are read up to their first non-digit", "<Cue mode=\"1abc\"/><Siren mode=\" 7 \" waveform=\"x\"/>",
          [] (AudioEngine& e)
          {
              // "1abc" reads as 1 and " 7 " as 7. Text without digits reads as 0, which is a valid
              // waveform, so the default of 3 does not step in as it does for an index out of
              // range.
              EXPECT_EQ (e.cueMode, 1);
              EXPECT_TRUE (e.cueSplit);
              EXPECT_EQ (e.siren.mode, 7);
              EXPECT_EQ (e.siren.waveform, 0);
          } },
        { "equaliser records of any name; one without index is skipped; active needs enabled and gain",
          "<EQ><Filter index=\"5\" gain=\"6\"/><Band gain=\"9\"/><Band index=\"1\" gain=\"3\" enabled=\"0\"/>"
          "<Band index=\"8\" gain=\"4\"/></EQ>",
          [] (AudioEngine& e)
          {
              // Band 5 has no enabled attribute and is active, so an absent flag counts as on. The
              // record without an index must not land in band 0, and band 1 keeps its gain of 3
              // although it is switched off.
              EXPECT_FLOAT_EQ (e.eq.band[5].gain, 6.0f);
              EXPECT_TRUE (e.eq.bandActive[5]);
              EXPECT_FLOAT_EQ (e.eq.band[0].gain, 0.0f);
              EXPECT_FLOAT_EQ (e.eq.band[1].gain, 3.0f);
              EXPECT_FALSE (e.eq.bandActive[1]);
          } },
        { "deck records without a usable index are skipped",
          "<Decks><Deck gain=\"0.5\"/><Deck index=\"2\" gain=\"0.5\"/><Deck index=\"x\" gain=\"0.25\"/></Decks>",
          [] (AudioEngine& e)
          {
              EXPECT_FLOAT_EQ (e.deck1Player.gain, 0.25f) << "\"x\" reads as deck 1, as integers do";
              // Index 2 is past the second deck and is skipped; it is not clamped to deck 2, which
              // would then have a gain of 0.5.
              EXPECT_FLOAT_EQ (e.deck2Player.gain, 1.0f);
          } },
        { "section names are compared exactly", "<master gain=\"0.5\"/><DELAY delayMs=\"100\"/>",
          [] (AudioEngine& e)
          {
              EXPECT_FLOAT_EQ (e.masterGain, 1.0f);
              EXPECT_FLOAT_EQ (e.delay.delayMs, 375.0f);
          } },
        { "echo times are stored within 1..2000 ms", "<Mic sirenDelayMs=\"0\" micDelayMs=\"5000\"/><Delay delayMs=\"-3\"/>",
          [] (AudioEngine& e)
          {
              // The low limit catches both 0 and -3, and 5000 is cut to 2000 before it is
              // converted to samples.
              EXPECT_FLOAT_EQ (e.sirenDelay.delayMs, 1.0f);
              EXPECT_FLOAT_EQ (e.micDelay.delayMs, 2000.0f);
              EXPECT_EQ (e.micDelay.delaySamplesTarget, (int) (2.0 * 48000.0)) << "turned into samples";
              EXPECT_FLOAT_EQ (e.delay.delayMs, 1.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto e = makePreparedEngine();
        const auto document = sessionWith (c.sections);
        // A refused document ends the whole table here, while a failed expectation inside a check
        // lets the later rows run.
        ASSERT_TRUE (SessionFile::applyEngineDocument (*e, *document));
        c.check (*e);
    }
}

TEST_F (SessionFileTest, ForeignCorruptOrRootOnlyFilesChangeNothing)
{
    // Moves two values off their defaults first, so that a load which reset the engine would be
    // noticed and not only one that took a value from the file.
    ASSERT_TRUE (SessionFile::applyEngineDocument (*engine, *sessionWith ("<Master gain=\"0.4\"/><Delay delayMs=\"900\"/>")));
    engine->sessionLoaded = false;
    engine->micEnabled = true;
    engine->lineEnabled = true;
    const auto before = engineState (*engine);

    struct Case
    {
        const char* text;
        // The expected return value of the load. True means that the root was accepted, even if
        // nothing inside it was of use.
        bool applies;
    };

    // Two root names are accepted, and the version may be absent. Root names are compared with
    // their case, an unknown section is passed over, and XML that is not closed is refused as a
    // whole, although its gain comes before the break.
    const Case cases[] = {
        { "<ZembraxSession version=\"1\"/>", true },
        { "<ZembraxPreset><Unknown gain=\"3\"/></ZembraxPreset>", true },
        { "<zembraxsession><Master gain=\"0.1\"/></zembraxsession>", false },
        { "<ZembraxSettings><Master gain=\"0.1\"/></ZembraxSettings>", false },
        { "<ZembraxSession><Master gain=\"0.1\"/>", false },
        { "\xff\xfe\x00garbage", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto file = folder.getChildFile ("case.zbx");
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_EQ (engine->loadSession (file), c.applies);
        EXPECT_EQ (engineState (*engine), before);
        EXPECT_TRUE (engine->micEnabled) << "only a Mic section switches the inputs off";
        EXPECT_TRUE (engine->lineEnabled);
    }

    // A file that does not exist and a folder given as a file are both refused without a change.
    EXPECT_FALSE (engine->loadSession (folder.getChildFile ("nothing.zbx")));
    EXPECT_FALSE (engine->loadSession (folder));
    EXPECT_EQ (engineState (*engine), before);
}

TEST_F (SessionFileTest, ForeignFilesDoNotMarkTheEngineLoaded)
{
    const auto file = folder.getChildFile ("foreign.zbx");
    ASSERT_TRUE (file.replaceWithText ("<ZembraxSettings/>"));
    ASSERT_FALSE (engine->loadSession (file));
    EXPECT_FALSE (engine->sessionLoaded);

    // An accepted root is enough to set the flag, even with no version and no sections.
    ASSERT_TRUE (file.replaceWithText ("<ZembraxSession/>"));
    ASSERT_TRUE (engine->loadSession (file));
    EXPECT_TRUE (engine->sessionLoaded);
}

TEST_F (SessionFileTest, MicSectionSwitchesTheInputsOffWithoutClosingTheCaptureDevice)
{
    // Put in place before the inputs are switched on, so that the capture they open is the fake
    // one.
    useFakeCapture (4);
    engine->setMicEnabled (true);
    engine->setLine1Enabled (true);
    ASSERT_TRUE (engine->inputCapture.isOpen());

    // The section asks for all three inputs to be on, and they still have to end up off. The gain
    // of 2 proves that the section was read and not skipped.
    ASSERT_TRUE (SessionFile::applyEngineDocument (*engine,
        *sessionWith ("<Mic enabled=\"1\" lineEnabled=\"1\" line2Enabled=\"1\" gain=\"2\"/>")));

    EXPECT_FALSE (engine->micEnabled);
    EXPECT_FALSE (engine->lineEnabled);
    EXPECT_FALSE (engine->line2Enabled);
    EXPECT_TRUE (engine->inputCapture.isOpen());
    EXPECT_FLOAT_EQ (engine->micGain, 2.0f);
}

TEST_F (SessionFileTest, InputDeviceIsTakenOnlyWhenItIsOffered)
{
    useFakeCapture (2);
    engine->inputDeviceName = "";

    auto loadWithDevice = [this] (const juce::String& name)
    {
        // The device name is an attribute of the root, which section text cannot carry, so it is
        // added after parsing.
        auto document = sessionWith ({});
        document->setAttribute ("inputDevice", name);
        ASSERT_TRUE (SessionFile::applyEngineDocument (*engine, *document));
    };

    loadWithDevice ("Fake In");
    EXPECT_EQ (engine->inputDeviceName, "Fake In");

    // A name that is not offered leaves the earlier choice standing; the selection is not cleared.
    loadWithDevice ("A Card That Is Gone");
    EXPECT_EQ (engine->inputDeviceName, "Fake In");

    loadWithDevice ("fake in");
    EXPECT_EQ (engine->inputDeviceName, "Fake In") << "names match exactly";
    EXPECT_FALSE (engine->inputCapture.isOpen()) << "choosing a device does not open it";
}

TEST_F (SessionFileTest, LoadingReleasesAHeldEchoOverTheLongGlide)
{
    engine->delay.setHold (true);
    // Taken while the hold is active, so the "0" comes from the writer and not from the state of
    // the echo.
    const auto state = engineState (*engine);
    EXPECT_EQ (state.at ("@Delay/hold"), "0") << "a hold is never written";

    // The document asks for a hold as well, so this covers both sides: the running hold is
    // released, and the one in the file is ignored.
    ASSERT_TRUE (SessionFile::applyEngineDocument (*engine, *sessionWith ("<Delay hold=\"1\" feedback=\"0.5\"/>")));
    EXPECT_FALSE (engine->delay.hold);
    EXPECT_FLOAT_EQ (engine->delay.feedbackGlideSeconds, 2.2f);
    EXPECT_FLOAT_EQ (engine->delay.feedback, 0.5f);
}

TEST_F (SessionFileTest, DeckFilesLoadAtOnceAndOnlyASuccessIsReported)
{
    const auto track = writeWav (folder, "deck.wav"), kept = writeWav (folder, "kept.wav");
    const auto notAudio = folder.getChildFile ("notes.wav");
    // The file exists and has an audio extension, so the load fails on its content and not on a
    // path that cannot be found.
    ASSERT_TRUE (notAudio.replaceWithText ("this is no audio"));
    ASSERT_TRUE (engine->deck2Player.loadFile (kept.getFullPathName()));

    juce::StringArray reported;
    engine->onDeck1LoadedAfterBrake = [&] (const juce::String& path) { reported.add ("1:" + path); };
    engine->onDeck2LoadedAfterBrake = [&] (const juce::String& path) { reported.add ("2:" + path); };

    ASSERT_TRUE (SessionFile::applyEngineDocument (*engine, *sessionWith (
        "<Decks><Deck index=\"0\" path=\"" + track.getFullPathName() + "\" looping=\"1\"/>"
        "<Deck index=\"1\" path=\"" + notAudio.getFullPathName() + "\" looping=\"1\" gain=\"0.5\"/></Decks>")));

    // Checked directly after applying, with no audio rendered in between, so the load cannot be
    // waiting for the audio callback.
    EXPECT_TRUE (engine->deck1Player.loaded);
    EXPECT_EQ (engine->deck1Player.filePath, track.getFullPathName());
    EXPECT_TRUE (engine->deck1Player.isLooping()) << "looping reaches the newly loaded file";
    EXPECT_EQ (engine->deck2Player.filePath, kept.getFullPathName()) << "a failed load keeps the deck's file";
    // The record's other values reach the deck even though its file could not be loaded.
    EXPECT_FLOAT_EQ (engine->deck2Player.gain, 0.5f);
    EXPECT_EQ (reported.joinIntoString ("|"), "1:" + track.getFullPathName());
}

TEST_F (SessionFileTest, DeviceRestartAfterALoadKeepsTheSirenAndMicEchoes)
{
    // The two switches are set to opposite values, so a restart that forced both echoes on or both
    // off would fail one of the checks.
    ASSERT_TRUE (SessionFile::applyEngineDocument (*engine, *sessionWith (
        "<Mic sirenDelayMs=\"900\" sirenDelayFb=\"0.5\" sirenDelayOn=\"0\" micDelayMs=\"120\" micDelayFb=\"0.7\" micDelayOn=\"1\"/>")));

    // Preparing again with another block size and sample rate plays the part of the restart. The
    // times are kept in milliseconds, so they have to read the same at the new rate.
    engine->prepareToPlay (256, 44100.0);

    EXPECT_FLOAT_EQ (engine->sirenDelay.delayMs, 900.0f);
    EXPECT_FLOAT_EQ (engine->sirenDelay.feedback, 0.5f);
    EXPECT_FALSE (engine->sirenDelay.enabled);
    EXPECT_FLOAT_EQ (engine->micDelay.delayMs, 120.0f);
    EXPECT_FLOAT_EQ (engine->micDelay.feedback, 0.7f);
    EXPECT_TRUE (engine->micDelay.enabled);
}

TEST_F (SessionFileTest, SirenModeFromASessionRestartsTheOneShotRise)
{
    auto& siren = engine->siren;
    siren.setEngineType (0);
    siren.porta = 0.0f;
    siren.mode = 7;
    siren.setGate (true);
    render ((int) (2.5 * rate));
    // The threshold is 3.5 * 280 = 980. Without proof that the frequency had climbed this far, the
    // low value at the end would say nothing about a restart.
    ASSERT_GT (siren.currentFrequency, 3.5f * 280.0f) << "the rise has reached its top";

    // The mode is already 7, so the restart has to come from the load itself and not from a change
    // of value.
    ASSERT_TRUE (SessionFile::applyEngineDocument (*engine, *sessionWith ("<Siren mode=\"7\" porta=\"0\" engine=\"0\"/>")));
    renderBlock();
    // One block after the load the frequency has to be below 1.1 * 280 = 308, close to the default
    // pitch where the rise begins.
    EXPECT_LT (siren.currentFrequency, 1.1f * 280.0f);
}

TEST_F (SessionFileTest, FailedWritesAreReportedAndKeepTheOldFile)
{
    // Saving does not create the parent folder, and the next line shows that a folder as the
    // target is refused too.
    EXPECT_FALSE (engine->saveSession (folder.getChildFile ("no-such-folder").getChildFile ("s.zbx")));
    EXPECT_FALSE (engine->saveSession (folder));

    const auto blocked = folder.getChildFile ("blocked.zbx");
    ASSERT_TRUE (blocked.replaceWithText ("old"));
    {
        UnwritableFolder readOnly (folder);   // the temporary cannot be made
        EXPECT_FALSE (engine->saveSession (blocked));
    }
    // The old text survives because the target is replaced only once the temporary has been
    // written.
    EXPECT_EQ (blocked.loadFileAsString(), "old");
}
