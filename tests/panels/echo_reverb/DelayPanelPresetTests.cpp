/*
 * Exercises the delay panel's presets end to end: factory rows stepped by the arrows, the preset
 * menu, and preset files that are written, read, clamped, rejected or deleted. The fixture ties
 * one panel to an echo engine and a tap tempo, so a test acts on the panel and then checks both
 * the engine's atomics and what the controls show. Preset files go through the directory and
 * message helpers of the base fixture. Some control changes act only once the message loop runs,
 * so several tests drain or pump messages before they check.
 */
#include "panels/echo_reverb/DelayPanel.h"

#include "engine/TapTempo.h"
#include "engine/dsp/EchoEngine.h"
#include "panels/echo_reverb/EchoReverbTestSupport.h"
#include "panels/echo_reverb/PresetFileValues.h"
#include "persistence/XmlReader.h"

#include <cmath>

namespace
{
    class DelayPanelPresetTest : public EchoReverbPanelTest
    {
    protected:
        DelayPanelPresetTest()
        {
            panel = std::make_unique<DelayPanel> (echo, &tempo);
            // Messages the panel reports land in the base fixture's problems list, which later
            // tests count.
            panel->reportProblem = collectProblems();
            panel->setSize (710, 170);
            // Setting the field by itself lays nothing out, and setSize() has already run with the
            // old value, so resized() is called again by hand.
            panel->expanded = true;
            panel->resized();
        }

        /** The menu's items, sub-menus included, as (id, text) in order. */
        static std::vector<std::pair<int, juce::String>> items (const juce::PopupMenu& menu)
        {
            std::vector<std::pair<int, juce::String>> result;
            // The true argument makes the iterator descend into sub-menus, so the load and delete
            // entries are found wherever they are nested.
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                result.emplace_back (it.getItem().itemID, it.getItem().text);
            return result;
        }

        // The panel works on this engine and holds the address of the tempo. Members are destroyed
        // in reverse order, so the panel must stay declared after both of them.
        EchoEngine echo;
        TapTempo tempo;
        std::unique_ptr<DelayPanel> panel;
    };
}

TEST_F (DelayPanelPresetTest, ArrowsStepThroughTheFactoryRowsWithWrapAround)
{
    // A fresh panel steps as if row 0 were already chosen: next gives row 1, and previous wraps
    // round to the end of the table.
    click (panel->nextArrow);
    EXPECT_EQ (panel->currentPresetIndex, 1) << "a fresh panel's next preset is 1, not 0";
    EXPECT_EQ (panel->presetButton.getButtonText(), "1/8 DUB");
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 214.0f);
    EXPECT_FLOAT_EQ (echo.feedback.load(), 0.45f);
    EXPECT_EQ (panel->timeKnob->valueLabel.getText(), "214 ms");

    DelayPanel other (echo, &tempo);
    click (other.previousArrow);
    EXPECT_EQ (other.currentPresetName, "SIREN TAIL");

    // Both wraps are checked from a known row: 0 goes back to 11, and 11 goes forward to 0.
    panel->applyFactoryPreset (0);
    click (panel->previousArrow);
    EXPECT_EQ (panel->currentPresetIndex, 11);
    click (panel->nextArrow);
    EXPECT_EQ (panel->currentPresetIndex, 0);
    EXPECT_EQ (panel->timeKnob->getSlider().getValue(), 110.0);

    EXPECT_EQ (panel->previousArrow.getProperties()["midiParam"].toString(), "delay_preset_prev");
    EXPECT_EQ (panel->nextArrow.getProperties()["midiParam"].toString(), "delay_preset_next");

    for (int i = 0; i < DelayPanel::numFactoryPresets; ++i)
    {
        panel->applyFactoryPreset (i);
        // Row 10 is the one with a lower output. Because the rows are applied in sequence, row 11
        // also shows that the level returns to 1.0 afterwards.
        EXPECT_FLOAT_EQ (echo.output.load(), i == 10 ? 0.9f : 1.0f) << DelayPanel::factoryPresets()[(size_t) i].name;
    }

    // The loop ended on row 11, so an unchanged index of 11 shows that neither call was clamped or
    // wrapped to another row.
    panel->applyFactoryPreset (12);
    panel->applyFactoryPreset (-1);
    EXPECT_EQ (panel->currentPresetIndex, 11) << "rows outside 0..11 do nothing";
}

TEST_F (DelayPanelPresetTest, MenuListsSavedFilesOnlyWhenThereAreSome)
{
    const auto bare = items (panel->buildPresetMenu ({}));
    ASSERT_FALSE (bare.empty());
    // Factory ids are 800 plus the row, so the twelfth row, index 11, has id 811.
    EXPECT_EQ (bare.back().first, 811) << "the menu ends with the factory rows";
    EXPECT_EQ (bare[0], (std::pair<int, juce::String> (1, "Save Preset...")));

    // Neither file is created on disk; the menu texts come from the file names alone, without the
    // extension.
    const juce::Array<juce::File> files { presets().getChildFile ("Dub Sirens.zbdelay"), presets().getChildFile ("b.zbdelay") };
    const auto withFiles = items (panel->buildPresetMenu (files));
    const auto has = [&] (int id, const juce::String& text)
    {
        return std::find (withFiles.begin(), withFiles.end(), std::pair<int, juce::String> (id, text)) != withFiles.end();
    };

    // Each file appears twice at the same offset: file 0 is 100 for loading and 600 for deleting,
    // file 1 is 101 and 601.
    EXPECT_TRUE (has (100, "Dub Sirens"));
    EXPECT_TRUE (has (101, "b"));
    EXPECT_TRUE (has (600, "Dub Sirens"));
    EXPECT_TRUE (has (601, "b"));
    EXPECT_TRUE (has (0, "Saved Presets"));
}

TEST_F (DelayPanelPresetTest, ListedFilesAreCappedSoDeleteIdsNeverReachTheFactoryRows)
{
    // Zero padding makes name order equal number order, so p199 is entry 199 of the list. Without
    // it, p10 could sort before p2.
    for (int i = 0; i < DelayPanel::maxListedPresets + 5; ++i)
        writePreset ("p" + juce::String (i).paddedLeft ('0', 3) + ".zbdelay", "<DelayPreset delayMs=\"500\"/>");

    const auto files = PresetFileValues::listFiles ("zbdelay", DelayPanel::maxListedPresets);
    ASSERT_EQ (files.size(), DelayPanel::maxListedPresets);

    // items() copies ids and texts into its own vector, which the loop keeps alive, so the
    // temporary menu is not needed while iterating.
    for (auto& [id, text] : items (panel->buildPresetMenu (files)))
        if (id >= DelayPanel::firstDeleteId)
            EXPECT_TRUE (id < DelayPanel::firstFactoryId || text == DelayPanel::factoryPresets()[(size_t) id - 800].name) << id;

    // A stale result for a file the list does not hold does nothing.
    panel->handlePresetMenu (DelayPanel::firstQuickLoadId + 5, {});
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 375.0f);
    EXPECT_TRUE (panel->currentPresetName.isEmpty());

    // The last listed file: 100 + 199 = 299 selects files[199].
    panel->handlePresetMenu (DelayPanel::firstQuickLoadId + 199, files);
    EXPECT_EQ (panel->currentPresetName, "p199");

    // 803 - 800 = 3, so this applies factory row 3 even though a file list is passed along.
    panel->handlePresetMenu (803, files);
    EXPECT_EQ (panel->currentPresetName, "1/4 ECHO");
}

TEST_F (DelayPanelPresetTest, WrittenFileHoldsTheTwentyThreeValuesInOrderAndReadsBack)
{
    // Many of these values differ from what readPresetFile() falls back to, for example 432
    // against 375 ms and 0.77 against 0.31, so an attribute lost in writing or reading shows up
    // below.
    echo.setDelayTimeMs (432.0f);
    echo.setFeedback (0.77f);
    echo.setMix (0.6f);
    echo.setDamping (0.25f);
    echo.output.store (0.8f);
    echo.setHighPassFrequency (900.0f);
    echo.setHighPassEnabled (true);
    echo.sandHOn.store (true);
    echo.bandLow.store (true);
    echo.bandMid.store (false);
    echo.send2.store (true);
    echo.wowDepth.store (1.25f);
    echo.saturation.store (3.0f);
    echo.setTapeLowPass (7000.0f);
    // Without a notification the box's change handler does not run, so the selection is only there
    // to be written to the file.
    panel->divisionBox.setSelectedId (15, juce::dontSendNotification);

    ASSERT_TRUE (panel->writePresetFile (presets().getChildFile ("My Dub")));
    const auto file = presets().getChildFile ("My Dub.zbdelay");
    ASSERT_TRUE (file.existsAsFile()) << "a name typed without extension gets .zbdelay";
    // Another extension is replaced, not kept in front of the new one: other.txt becomes
    // other.zbdelay.
    EXPECT_TRUE (panel->writePresetFile (presets().getChildFile ("other.txt")));
    EXPECT_TRUE (presets().getChildFile ("other.zbdelay").existsAsFile());

    const auto xml = XmlReader::parseFile (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "DelayPreset");
    EXPECT_EQ (xml->getNumChildElements(), 0);

    // The attribute order is part of what is tested, so an attribute added to or moved in the
    // writer has to be matched here.
    const juce::StringArray order { "delayMs", "feedback", "mix", "damp", "output", "division", "hpFreq", "hpOn",
                                    "sandHOn", "sandHRate", "sandHDepth", "bandLow", "bandMid", "bandTop", "send1",
                                    "send2", "enabled", "wowRate", "wowDepth", "flutterRate", "flutterDepth",
                                    "saturation", "tapeLPFreq" };
    ASSERT_EQ (xml->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (xml->getAttributeName (i), order[i]);
    // Switches are written as 1 and 0, not as true and false.
    EXPECT_EQ (xml->getStringAttribute ("hpOn"), "1");
    EXPECT_EQ (xml->getStringAttribute ("bandMid"), "0");
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // A second engine and panel start from their own defaults, so the values checked below can
    // only have come through the file.
    EchoEngine other;
    DelayPanel reader (other, &tempo);
    ASSERT_TRUE (reader.readPresetFile (file));
    EXPECT_FLOAT_EQ (other.delayMs.load(), 432.0f);
    EXPECT_FLOAT_EQ (other.feedback.load(), 0.77f);
    EXPECT_FLOAT_EQ (other.mix.load(), 0.6f);
    EXPECT_FLOAT_EQ (other.damp.load(), 0.25f);
    EXPECT_FLOAT_EQ (other.output.load(), 0.8f);
    EXPECT_FLOAT_EQ (other.hpFreq.load(), 900.0f);
    EXPECT_TRUE (other.sandHOn.load() && other.bandLow.load() && other.send2.load());
    EXPECT_FALSE (other.bandMid.load());
    EXPECT_FLOAT_EQ (other.wowDepth.load(), 1.25f);
    EXPECT_FLOAT_EQ (other.saturation.load(), 3.0f);
    EXPECT_FLOAT_EQ (other.tapeLPFreq.load(), 7000.0f);
    EXPECT_EQ (reader.divisionBox.getSelectedId(), 15);
    EXPECT_EQ (reader.presetButton.getButtonText(), "My Dub");
    EXPECT_TRUE (reader.lowButton.getToggleState() && reader.send2Button.getToggleState() && reader.sampleHoldButton.getToggleState());
    // A preset loaded from a file is no factory row, which the index shows as -1.
    EXPECT_EQ (reader.currentPresetIndex, -1);
}

TEST_F (DelayPanelPresetTest, MinimalFileTakesTheDefaultsOfEachLoadPath)
{
    // With only the time given, every other value shows what a load path does about a missing
    // attribute. The two paths differ on purpose here: quick load gives feedback 0.314, mix 0.4
    // and division 8, the dialog load 0.31, 1.0 and 12.
    const auto file = writePreset ("only time.zbdelay", "<DelayPreset delayMs=\"250\"/>");

    echo.bandLow.store (true);
    echo.send1.store (true);
    echo.enabled.store (false);
    echo.saturation.store (3.5f);
    echo.wowRate.store (2.0f);
    // The stores above bypass the panel, so its buttons have to be brought in line before the
    // loads can be judged by them.
    panel->refreshFromEngine();

    ASSERT_TRUE (panel->quickLoadPresetFile (file));
    // Let any pending change of the division box act first; the 250 ms from the file must survive
    // it.
    drainMessages();
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 250.0f);
    EXPECT_FLOAT_EQ (echo.feedback.load(), 0.314f);
    EXPECT_FLOAT_EQ (echo.mix.load(), 0.4f);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 8);
    EXPECT_TRUE (echo.bandLow.load() && echo.send1.load()) << "the quick load leaves bands and sends alone";
    EXPECT_FALSE (echo.enabled.load());
    EXPECT_FLOAT_EQ (echo.saturation.load(), 3.5f);
    EXPECT_TRUE (panel->lowButton.getToggleState());
    EXPECT_EQ (panel->presetButton.getButtonText(), "only time");

    // Same file, other path: here the missing bands, sends, modulation and saturation are reset to
    // defaults instead of being left alone.
    ASSERT_TRUE (panel->readPresetFile (file));
    drainMessages();
    EXPECT_FLOAT_EQ (echo.feedback.load(), 0.31f);
    EXPECT_FLOAT_EQ (echo.mix.load(), 1.0f);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 12);
    EXPECT_FALSE (echo.bandLow.load());
    EXPECT_TRUE (echo.bandMid.load() && echo.bandTop.load() && echo.enabled.load() && echo.hpOn.load());
    EXPECT_FALSE (echo.send1.load());
    EXPECT_FLOAT_EQ (echo.wowRate.load(), 0.5f);
    EXPECT_FLOAT_EQ (echo.flutterRate.load(), 6.0f);
    EXPECT_FLOAT_EQ (echo.saturation.load(), 1.5f);
    EXPECT_FLOAT_EQ (echo.tapeLPFreq.load(), 4500.0f);
    EXPECT_FALSE (panel->lowButton.getToggleState());
    EXPECT_TRUE (panel->delayButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);
}

TEST_F (DelayPanelPresetTest, FileValuesAreClampedAndNonNumbersTakeTheirDefaults)
{
    // Each number lies outside its range and must end on the nearest limit: 99999 ms becomes 2000,
    // feedback 9 becomes 1.15, division 40 becomes 19.
    const auto wild = writePreset ("wild.zbdelay",
        "<DelayPreset delayMs=\"99999\" feedback=\"9\" mix=\"-4\" damp=\"3\" output=\"12\" division=\"40\" hpFreq=\"1\" bandLow=\"1\""
        " sandHRate=\"500\" sandHDepth=\"-9\" wowRate=\"8\" wowDepth=\"-1\" flutterRate=\"99\" flutterDepth=\"7\""
        " saturation=\"-3\" tapeLPFreq=\"1\"/>");
    ASSERT_TRUE (panel->readPresetFile (wild));
    drainMessages();

    EXPECT_FLOAT_EQ (echo.delayMs.load(), 2000.0f);
    EXPECT_FLOAT_EQ (echo.feedback.load(), 1.15f);
    EXPECT_FLOAT_EQ (echo.mix.load(), 0.0f);
    EXPECT_FLOAT_EQ (echo.damp.load(), 1.0f);
    EXPECT_FLOAT_EQ (echo.output.load(), 1.0f);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 19);
    EXPECT_FLOAT_EQ (echo.hpFreq.load(), 20.0f);
    EXPECT_FLOAT_EQ (echo.sandHRate.load(), 20.0f);
    EXPECT_FLOAT_EQ (echo.sandHDepth.load(), 0.0f);
    EXPECT_FLOAT_EQ (echo.wowRate.load(), 3.0f);
    EXPECT_FLOAT_EQ (echo.wowDepth.load(), 0.0f);
    EXPECT_FLOAT_EQ (echo.flutterRate.load(), 15.0f);
    EXPECT_FLOAT_EQ (echo.flutterDepth.load(), 0.5f);
    EXPECT_FLOAT_EQ (echo.saturation.load(), 0.0f);
    EXPECT_FLOAT_EQ (echo.tapeLPFreq.load(), 1000.0f);

    // Such texts can parse to non-finite floats, and a NaN passes through ordinary comparisons.
    // They count as missing instead of being clamped: a feedback of -inf gives the default, not
    // the lower limit.
    const auto broken = writePreset ("broken.zbdelay",
        "<DelayPreset delayMs=\"nan\" mix=\"inf\" feedback=\"-inf\" wowRate=\"NaN\" saturation=\"inf\"/>");

    // The dialog load runs last, so the wow rate and saturation checked after the loop are the
    // defaults it leaves.
    for (auto quick : { true, false })
    {
        SCOPED_TRACE (quick ? "quick load" : "dialog load");
        ASSERT_TRUE (quick ? panel->quickLoadPresetFile (broken) : panel->readPresetFile (broken));
        EXPECT_FLOAT_EQ (echo.delayMs.load(), 375.0f);
        EXPECT_FLOAT_EQ (echo.mix.load(), quick ? 0.4f : 1.0f);
        EXPECT_FLOAT_EQ (echo.feedback.load(), quick ? 0.314f : 0.31f);
    }
    EXPECT_FLOAT_EQ (echo.wowRate.load(), 0.5f);
    EXPECT_FLOAT_EQ (echo.saturation.load(), 1.5f);

    // The echo that loaded them still sounds, and stays finite.
    echo.prepare ({ 48000.0, 256, 2 });
    juce::AudioBuffer<float> send (2, 256), out (2, 256);
    // 100 blocks of 256 are 25600 samples, about 533 ms at 48 kHz. The 375 ms delay is 18000
    // samples, so the echo has come round well before the last block.
    for (int block = 0; block < 100; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                send.setSample (ch, i, std::sin (0.05f * (float) (block * 256 + i)));
        // Cleared each time, so what is measured comes from this block's process() call.
        out.clear();
        echo.addInput (juce::dsp::AudioBlock<const float> (send), 1.0f, false);
        echo.process (juce::dsp::AudioBlock<float> (out));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (ch, i)));
    }
    EXPECT_GT (out.getMagnitude (0, 256), 0.0f);
}

TEST_F (DelayPanelPresetTest, ForeignOrDamagedFilesChangeNothingAndAreReported)
{
    // Four ways to fail: a different root tag, the right tag in the wrong case, XML that is cut
    // off, and a file that does not exist.
    const auto reverbFile = writePreset ("reverb.zbdelay", "<ReverbPreset room=\"0.1\"/>");
    const auto lowerCase = writePreset ("lower.zbdelay", "<delaypreset delayMs=\"100\"/>");
    const auto damaged = writePreset ("damaged.zbdelay", "<DelayPreset delayMs=\"100\"");
    const auto missing = presets().getChildFile ("gone.zbdelay");

    for (auto& file : { reverbFile, lowerCase, damaged, missing })
    {
        EXPECT_FALSE (panel->readPresetFile (file)) << file.getFileName();
        EXPECT_FALSE (panel->quickLoadPresetFile (file)) << file.getFileName();
    }

    EXPECT_FLOAT_EQ (echo.delayMs.load(), 375.0f);
    EXPECT_EQ (panel->presetButton.getButtonText(), "PRESET");
    // Four files through two load paths, each reported once.
    EXPECT_EQ (problems.size(), 8);
    // An empty File stands for a dialog closed without a choice; it returns false like a failure
    // but must stay silent.
    EXPECT_FALSE (panel->readPresetFile ({})) << "a cancelled dialog";
    EXPECT_EQ (problems.size(), 8) << "a cancelled dialog is no problem";
}

TEST_F (DelayPanelPresetTest, PresetNamesAreFileNamesCutToFitTheDisplay)
{
    const auto dub = writePreset ("Dub Sirens.zbdelay", "<DelayPreset/>");
    panel->handlePresetMenu (DelayPanel::firstQuickLoadId, { dub });
    EXPECT_EQ (panel->currentPresetName, "Dub Sirens");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Dub Sirens");

    // The name has 17 characters, one over the 16 that fit. The button shows the first 14 and two
    // dots, while currentPresetName keeps the full name.
    const auto longName = writePreset ("Seventeen chars!!.zbdelay", "<DelayPreset/>");
    ASSERT_TRUE (panel->readPresetFile (longName));
    EXPECT_EQ (panel->currentPresetName, "Seventeen chars!!");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Seventeen char..");

    panel->applyFactoryPreset (8);
    EXPECT_EQ (panel->presetButton.getButtonText(), "STEPPERS THROW") << "14 characters fit";
    EXPECT_EQ (PresetFileValues::caption ("SIXTEEN CHARS 16"), "SIXTEEN CHARS 16");
    // Only the last extension is removed; dots in the folder or earlier in the name do not count.
    EXPECT_EQ (PresetFileValues::displayName (juce::File ("/a/b.c/name.with.dots.zbdelay")), "name.with.dots");
}

TEST_F (DelayPanelPresetTest, QuickLoadInSyncModeReappliesTheFilesDivision)
{
    // At 120 bpm a quarter note lasts 500 ms, so the 1/16 chosen by division 14 is 125 ms.
    tempo.bpm = 120.0;
    panel->setSyncEnabled (true);
    const auto file = writePreset ("sync.zbdelay", "<DelayPreset delayMs=\"90\" division=\"14\"/>");

    ASSERT_TRUE (panel->quickLoadPresetFile (file));
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 90.0f) << "the division's action comes afterwards";
    EXPECT_EQ (panel->timeKnob->valueLabel.getText(), "1/16");

    // The box's change arrives through the message loop, and only then does 125 ms replace the
    // file's 90 ms.
    EXPECT_TRUE (pumpUntil ([this] { return echo.delayMs.load() == 125.0f; }));
}

TEST_F (DelayPanelPresetTest, InitRestoresDefaultsAndKeepsTheFactoryIndex)
{
    // Row 4 is the index that must outlive the init below; the other changes give init something
    // to undo, apart from the wow rate, which it must not touch.
    panel->applyFactoryPreset (4);
    click (panel->lowButton);
    echo.saturation.store (0.5f);
    echo.wowRate.store (2.5f);
    panel->divisionBox.setSelectedId (3, juce::dontSendNotification);

    panel->handlePresetMenu (DelayPanel::initItemId, {});

    EXPECT_FALSE (panel->lowButton.getToggleState());
    EXPECT_TRUE (panel->midButton.getToggleState() && panel->highButton.getToggleState());
    EXPECT_FALSE (echo.bandLow.load());
    EXPECT_EQ (panel->presetButton.getButtonText(), "PRESET");
    EXPECT_TRUE (panel->currentPresetName.isEmpty());
    EXPECT_EQ (panel->timeKnob->valueLabel.getText(), "375 ms");
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 375.0f);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 12);
    EXPECT_FLOAT_EQ (echo.saturation.load(), 1.5f);
    EXPECT_FLOAT_EQ (echo.wowRate.load(), 2.5f) << "wow and flutter are left as they are";

    // Init cleared the shown name but left the index at 4, so next goes to 5 and not to 1.
    click (panel->nextArrow);
    EXPECT_EQ (panel->currentPresetIndex, 5) << "the arrows continue from the last factory preset";
}

TEST_F (DelayPanelPresetTest, ConfirmedDeleteRemovesTheFileAndCancelKeepsIt)
{
    const auto file = writePreset ("old.zbdelay", "<DelayPreset/>");

    // The first argument is the confirmation's result: 0 is cancel and 1 is delete.
    panel->deletePresetAfterConfirmation (0, file);
    EXPECT_TRUE (file.existsAsFile());

    panel->deletePresetAfterConfirmation (1, file);
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_TRUE (PresetFileValues::listFiles ("zbdelay", DelayPanel::maxListedPresets).isEmpty());

    panel->deletePresetAfterConfirmation (1, file);
    EXPECT_TRUE (problems.isEmpty()) << "deleting a file that is gone does nothing visible";
}
