/*
 * Drives an equaliser panel through its controls, menu results and preset files, then checks that
 * the panel's texts and the processor behind it agree. The fixture owns one processor and one
 * expanded panel bound to it; a test moves a control or calls a handler and reads the result on
 * both sides. Parametric and graphic settings are held apart, and several tests check that a
 * change to one leaves the other as it was. Where an untouched state is needed, a test builds a
 * second processor and panel.
 */
#include "panels/mixer/EQPanel.h"
#include "panels/mixer/EQPresetFile.h"
#include "panels/echo_reverb/PresetFileValues.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "panels/mixer/MixerPanelTestSupport.h"
#include "persistence/PresetListing.h"
#include "persistence/XmlReader.h"
#include "platform/AppFolders.h"
#include "support/NoiseSignal.h"
#include "support/SpecialFiles.h"
#include "support/UnwritableFolder.h"

#include <cmath>
#include <set>

namespace
{
    // The processor is declared before the panel, so it is constructed first and outlives the
    // panel that works on it.
    class EQPanelTest : public MessageThreadTest
    {
    protected:
        EQPanelTest()
        {
            panel = std::make_unique<EQPanel> (processor);
            panel->reportProblem = [this] (const juce::String& title, const juce::String&) { problems.add (title); };
            // The flag is set before the size because setSize lays the panel out at once, and a
            // collapsed panel leaves controls such as the preset button with empty bounds.
            panel->expanded = true;
            panel->setSize (900, 250);
        }

        void clickModeSwitch() { pressAt (panel->modeSwitch, panel->modeSwitch.getLocalBounds().getCentre().toFloat()); }

        juce::File writePreset (const juce::String& name, const juce::String& xml)
        {
            auto file = folder.getChildFile (name + ".eqpreset");
            EXPECT_TRUE (file.replaceWithText (xml));
            return file;
        }

        const EQProcessor::Band& band (int b) const { return processor.band[(size_t) b]; }

        /** An expanded panel in the console's look, whose reports are kept as "title | message". */
        struct ReportingPanel
        {
            explicit ReportingPanel (EQProcessor& eq) : installed (lf), panel (eq)
            {
                panel.expanded = true;
                panel.setSize (960, 260);
                panel.reportProblem = [this] (const juce::String& title, const juce::String& message) { reports.add (title + " | " + message); };
            }

            // The order of these members matters. The look is created and installed before the
            // panel is constructed, so the panel starts out with it; destruction runs backwards,
            // so the panel goes first and the look is no longer installed when it is destroyed.
            ScopedPaletteRestore restore;
            VavidAvizizaLookAndFeel lf;
            ScopedDefaultLookAndFeel installed;
            EQPanel panel;
            juce::StringArray reports;
        };

        EQProcessor processor;
        std::unique_ptr<EQPanel> panel;
        juce::StringArray problems;
        juce::File folder = TestEnvironment::makeTempFolder ("eqpanel");
    };

    // Gathers the ids the menu can return, submenus included because of the iterator's second
    // argument. Id 0 is skipped, since separators and similar entries carry it and it is no
    // choice.
    void collectIds (const juce::PopupMenu& menu, std::vector<int>& ids)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID != 0)
                ids.push_back (it.getItem().itemID);
    }
}

TEST_F (EQPanelTest, StepArrowsWalkTheFactoryTablesOfTheModeShown)
{
    // The panel starts at index -1, and the first step forward lands on row 1 of the parametric
    // table. The button shows the first 14 characters of a longer name and two dots, so
    // "Soundsystem Master" becomes "Soundsystem Ma..", while currentPresetName keeps it whole.
    click (panel->nextButton);
    EXPECT_EQ (panel->currentPresetName, "Soundsystem Master");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Soundsystem Ma..");
    EXPECT_EQ (band (0).gain, 3.0f);
    EXPECT_FLOAT_EQ (band (3).q, 1.2f);
    EXPECT_EQ (band (3).gain, -1.5f);
    EXPECT_EQ (panel->bands[3].gainValue->getText(), "-1.5 dB");

    // A second processor and panel have no preset chosen yet, so a step back goes to the end of
    // the parametric table, row 13.
    EQProcessor other;
    EQPanel fresh (other);
    fresh.setSize (900, 250);
    click (fresh.previousButton);
    EXPECT_EQ (fresh.currentPresetName, "Crystal Top");
    EXPECT_EQ (other.band[7].freq, 15000.0f);
    EXPECT_EQ (other.band[7].gain, 4.0f);

    clickModeSwitch();
    ASSERT_TRUE (panel->graphicMode);
    EXPECT_TRUE (processor.graphicMode);

    // From no preset, previous in graphic mode takes the last graphic row.
    panel->currentPresetIndex = -1;
    click (panel->previousButton);
    EXPECT_EQ (panel->currentPresetIndex, 15);
    EXPECT_EQ (panel->presetButton.getButtonText(), "Late Night Mel..");
    EXPECT_EQ (processor.graphicGainDb[2], 3.0f);
    EXPECT_EQ (panel->graphicValues[2]->getText(), "+3.0");
    EXPECT_EQ (band (0).gain, 3.0f) << "the parametric bands keep sounding as they were";

    click (panel->nextButton);
    EXPECT_EQ (panel->currentPresetIndex, 0) << "wraps around";

    panel->applyFactoryPreset (true, 2);
    EXPECT_EQ (panel->presetButton.getButtonText(), "Bass Boost");
    // Graphic rows run from 0 to 15 and parametric rows from 0 to 13, so 16 and -1 lie just
    // outside their tables.
    panel->applyFactoryPreset (true, 16);
    panel->applyFactoryPreset (false, -1);
    EXPECT_EQ (panel->presetButton.getButtonText(), "Bass Boost") << "rows outside the tables do nothing";
}

TEST_F (EQPanelTest, AFactoryRowEnablesEveryBand)
{
    // The synchronous notification runs the panel's callback before setToggleState returns, so the
    // processor can be read on the next line. Other tests that move knobs rely on the same thing.
    panel->bands[4].enable.setToggleState (false, juce::sendNotificationSync);
    ASSERT_FALSE (band (4).enabled);

    panel->applyFactoryPreset (false, 4);
    EXPECT_TRUE (band (4).enabled);
    EXPECT_EQ (band (4).freq, 800.0f);
    // bandActive is a separate atomic on the processor, so it is checked beside the band's own
    // enabled flag.
    EXPECT_TRUE (processor.bandActive[4].load());
}

TEST_F (EQPanelTest, GraphicPresetRoundTripSwitchesModeAndLeavesTheBandsAlone)
{
    panel->applyFactoryPreset (true, 3);
    // The name is given without an extension; the file that appears on disk is vshape.eqpreset.
    const auto file = folder.getChildFile ("vshape");
    ASSERT_TRUE (panel->writePresetFile (file));

    const auto saved = folder.getChildFile ("vshape.eqpreset");
    ASSERT_TRUE (saved.existsAsFile()) << "the extension is replaced";
    auto xml = EQPresetFile::read (saved);
    ASSERT_TRUE (xml.has_value());
    EXPECT_TRUE (xml->graphic);

    EQProcessor other;
    EQPanel loader (other);
    loader.expanded = true;
    loader.setSize (900, 250);
    // The loader starts in parametric mode with a factory row applied, so the graphic file has to
    // switch the mode while these bands stay untouched.
    loader.applyFactoryPreset (false, 1);
    // This is a copy, not a reference, so the later comparison is with the values from before the
    // load.
    const auto bassBefore = other.band[2];

    loader.readPresetFile (saved);
    EXPECT_TRUE (loader.graphicMode);
    EXPECT_TRUE (other.graphicMode);
    EXPECT_EQ (loader.modeSwitch.state, true);
    EXPECT_EQ (other.graphicGainDb[0], 5.0f);
    EXPECT_EQ (other.graphicGainDb[30], 2.0f);
    EXPECT_EQ (other.band[2].gain, bassBefore.gain);
    EXPECT_EQ (other.band[2].freq, bassBefore.freq);
    EXPECT_EQ (loader.currentPresetName, "vshape");
    EXPECT_EQ (loader.currentPresetIndex, 1) << "a file leaves the factory index alone";
    // Loading also lays the panel out again for the new mode: the faders get bounds, and the knobs
    // of the mode now hidden are left with empty ones.
    EXPECT_FALSE (loader.graphicFaders[0].getBounds().isEmpty());
    EXPECT_TRUE (loader.bands[0].gain.getBounds().isEmpty());

    EXPECT_FALSE (panel->writePresetFile (juce::File())) << "a cancelled chooser writes nothing";
}

TEST_F (EQPanelTest, ParametricFileTakesDefaultsAndClampsWhatItHolds)
{
    // Three controls are moved away from their defaults so that missing attributes show what they
    // do: band 3 keeps its 180 Hz, while band 5 is enabled again and band 6 goes back to a Q of
    // 0.707.
    panel->bands[3].freq.setValue (180.0, juce::sendNotificationSync);
    panel->bands[5].enable.setToggleState (false, juce::sendNotificationSync);
    panel->bands[6].q.setValue (3.0, juce::sendNotificationSync);

    // Finite values are clamped: a gain of -200 becomes -12, a Q of 0 becomes 0.1 and 1e30 becomes
    // 10, and 99999 Hz becomes 4500, the upper limit of band 4. NaN and infinity are replaced
    // instead, gain by 0 and Q by 0.707.
    const auto file = writePreset ("broken", "<EQPreset mode=\"parametric\" gain0=\"-200\" q0=\"0\" gain1=\"nan\" "
                                             "q1=\"nan\" gain2=\"inf\" freq2=\"nan\" gain4=\"6\" freq4=\"99999\" q4=\"1e30\"/>");
    panel->readPresetFile (file);

    EXPECT_EQ (band (0).gain, -12.0f);
    EXPECT_FLOAT_EQ (band (0).q, 0.1f);
    EXPECT_EQ (band (1).gain, 0.0f);
    EXPECT_FLOAT_EQ (band (1).q, 0.707f);
    EXPECT_EQ (band (2).gain, 0.0f);
    EXPECT_EQ (band (2).freq, 110.0f) << "a broken frequency keeps the knob's value";
    EXPECT_EQ (band (3).freq, 180.0f) << "a missing frequency keeps the knob's value";
    EXPECT_EQ (band (4).freq, 4500.0f);
    EXPECT_FLOAT_EQ (band (4).q, 10.0f);
    EXPECT_TRUE (band (5).enabled) << "a missing enable enables the band";
    EXPECT_FLOAT_EQ (band (6).q, 0.707f) << "a missing Q is 0.707";
    EXPECT_FLOAT_EQ ((float) panel->bands[6].q.getValue(), 0.707f);
    EXPECT_EQ (panel->currentPresetName, "broken");

    // The loaded settings are put through real filters, since an extreme Q or frequency could make
    // them unstable. The same buffer goes through twice, so the second pass starts from the filter
    // state the first one left, where a growing output would show.
    processor.prepare ({ 44100.0, 512, 2 });
    auto block = makeNoise (2, 512, 0.5f);
    processor.process (juce::dsp::AudioBlock<float> (block));
    processor.process (juce::dsp::AudioBlock<float> (block));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (block.getSample (ch, i)) && std::abs (block.getSample (ch, i)) < 10.0f)
                << "channel " << ch << " sample " << i;

    // The copy is taken before two loads that must fail, one of truncated XML and one of a missing
    // file. Each reports once, hence the title twice in the joined text.
    const auto before = band (0);
    panel->readPresetFile (writePreset ("garbage", "<EQPreset mode=\"graphic\""));
    panel->readPresetFile (folder.getChildFile ("missing.eqpreset"));
    EXPECT_EQ (band (0).gain, before.gain);
    EXPECT_EQ (panel->currentPresetName, "broken") << "an unreadable file changes nothing";
    EXPECT_EQ (problems.joinIntoString (" / "), "Preset Not Loaded / Preset Not Loaded");
}

TEST_F (EQPanelTest, TypedValuesAreClampedAndNonFiniteTextIsRefused)
{
    auto& air = panel->bands[7];

    // Band 7 runs from 4500 to 20000 Hz. The typed 25000 is clamped to the upper limit, and the
    // field is rewritten from the clamped value, so it reads 20.0 kHz and not what was typed.
    typeInto (*air.freqValue, "25000");
    EXPECT_EQ (band (7).freq, 20000.0f);
    EXPECT_EQ (air.freqValue->getText(), "20.0 kHz");

    typeInto (*air.freqValue, "no digits");
    EXPECT_EQ (band (7).freq, 4500.0f) << "text without a number reads as 0, the band's lower limit";

    typeInto (*air.gainValue, "+4.5 dB");
    EXPECT_EQ (band (7).gain, 4.5f);

    // Non-finite text is refused, not clamped: if "-inf" were treated as a very low number, the
    // gain would drop to -12 dB. It stays at 4.5 dB, and the field goes back to showing that.
    for (const char* text : { "nan", "inf", "-inf", "NaN" })
    {
        typeInto (*air.gainValue, text);
        EXPECT_EQ (band (7).gain, 4.5f) << text;
        EXPECT_EQ (air.gainValue->getText(), "+4.5 dB") << text;

        typeInto (*air.freqValue, text);
        EXPECT_EQ (band (7).freq, 4500.0f) << text;

        typeInto (*panel->graphicValues[10], text);
        EXPECT_EQ (processor.graphicGainDb[10], 0.0f) << text;
    }

    // A finite number out of range is still clamped, here from -30 to -12, and the graphic fields
    // show it without a unit.
    typeInto (*panel->graphicValues[10], "-30");
    EXPECT_EQ (processor.graphicGainDb[10], -12.0f);
    EXPECT_EQ (panel->graphicValues[10]->getText(), "-12.0");
}

TEST_F (EQPanelTest, CollapsedSummaryListsEnabledBandsOfATenthOfADecibelOrMore)
{
    EXPECT_EQ (panel->summaryText(), "FLAT");

    panel->bands[0].gain.setValue (3.0, juce::sendNotificationSync);
    panel->bands[6].gain.setValue (-2.5, juce::sendNotificationSync);
    // A gain of 0.09 dB is under the 0.1 dB threshold, so band 3 is missing from the summary
    // although it is enabled. The bands that remain are listed in band order with three spaces
    // between them.
    panel->bands[3].gain.setValue (0.09, juce::sendNotificationSync);
    EXPECT_EQ (panel->summaryText(), "SUB 1 +3.0   PRES -2.5");

    panel->bands[6].enable.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (panel->summaryText(), "SUB 1 +3.0");

    clickModeSwitch();
    EXPECT_EQ (panel->summaryText(), "SUB 1 +3.0") << "the summary reads the parametric bands in either mode";
}

TEST_F (EQPanelTest, RefreshFollowsTheProcessorIncludingTheOnSwitch)
{
    // The processor is changed directly, past the panel, so the controls show old values until
    // refreshFromEngine copies the new ones in. The values differ per band, so one read from the
    // wrong place would show.
    processor.graphicMode = true;
    processor.setGraphicGain (7, -6.0f);
    processor.setBandGain (2, 5.0f);
    processor.setBandFrequency (5, 1234.0f);
    processor.setBandQ (3, 4.5f);
    processor.enabled = false;

    panel->refreshFromEngine();
    EXPECT_EQ (panel->bands[3].qValue->getText(), "4.50") << "the Q's text follows a Q set from outside";

    EXPECT_TRUE (panel->graphicMode);
    EXPECT_TRUE (panel->modeSwitch.state);
    EXPECT_EQ (panel->graphicFaders[7].getValue(), -6.0);
    EXPECT_EQ (panel->graphicValues[7]->getText(), "-6.0");
    EXPECT_EQ (panel->bands[2].gainValue->getText(), "+5.0 dB");
    // 1234 Hz is displayed as 1.2 kHz, so the text is a rounded form and the exact frequency has
    // to be read from the processor.
    EXPECT_EQ (panel->bands[5].freqValue->getText(), "1.2 kHz");
    EXPECT_FALSE (panel->graphicFaders[7].getBounds().isEmpty());
    EXPECT_TRUE (panel->bands[0].gain.getBounds().isEmpty());
    EXPECT_FALSE (panel->eqButton.getToggleState());
    // A switched-off equaliser dims the whole panel to an alpha of 0.4; refreshing after it is
    // switched on brings back 1.0.
    EXPECT_FLOAT_EQ (panel->getAlpha(), 0.4f);

    processor.enabled = true;
    panel->refreshFromEngine();
    EXPECT_TRUE (panel->eqButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);
}

TEST_F (EQPanelTest, TrimKnobsShowTheCrossoverGainsWithoutWritingThem)
{
    CrossoverProcessor crossover;
    crossover.setBandGainDb (1, -4.8f);
    crossover.setBandGainDb (3, 7.0f);
    // Counts calls of the change callback. Showing the crossover's gains has to move the knobs
    // without notifying, otherwise merely displaying a value would send it out again as an edit.
    int written = 0;
    panel->onCrossoverTrimChanged = [&] (int, float) { ++written; };

    panel->showCrossoverTrims (crossover);

    // The comparison is exact: the slider must return -4.8f as widened to double, which it could
    // not do if it snapped the value to a step of 0.1.
    EXPECT_EQ (panel->trimKnobs[1]->getSlider().getValue(), -4.8f);
    EXPECT_EQ (panel->trimKnobs[3]->getSlider().getValue(), 7.0f);
    EXPECT_EQ (panel->trimKnobs[0]->getSlider().getValue(), 0.0);
    EXPECT_EQ (written, 0);
}

TEST_F (EQPanelTest, EqButtonTrimsAndInit)
{
    click (panel->eqButton);
    EXPECT_FALSE (processor.enabled.load());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 0.4f);

    std::vector<std::pair<int, float>> trims;
    panel->onCrossoverTrimChanged = [&] (int b, float db) { trims.emplace_back (b, db); };
    panel->trimKnobs[2]->getSlider().setValue (-4.0, juce::sendNotificationSync);
    // Exactly one callback is expected for one knob change; the assertion also stops the test
    // before it would index an empty vector.
    ASSERT_EQ (trims.size(), 1u);
    EXPECT_EQ (trims[0], std::make_pair (2, -4.0f));
    EXPECT_EQ (panel->trimKnobs[2]->valueLabel.getText(), "-4.0 dB");

    // INIT in graphic mode flattens the faders and leaves the equaliser off.
    clickModeSwitch();
    panel->applyFactoryPreset (true, 1);
    // Band 1 is raised to show that INIT works on the mode shown: its 2 dB survive INIT in graphic
    // mode and go to 0 only after INIT in parametric mode.
    panel->bands[1].gain.setValue (2.0, juce::sendNotificationSync);
    panel->resetToInit();
    EXPECT_EQ (processor.graphicGainDb[0], 0.0f);
    EXPECT_EQ (panel->graphicValues[0]->getText(), "0.0");
    EXPECT_EQ (panel->presetButton.getButtonText(), "PRESET");
    EXPECT_FALSE (processor.enabled.load());
    EXPECT_EQ (band (1).gain, 2.0f);

    // In parametric mode it restores the bands and switches the equaliser on.
    clickModeSwitch();
    // Band 3 is moved off its defaults of 220 Hz and a Q of 0.707, so the reset has something to
    // restore.
    panel->bands[3].freq.setValue (100.0, juce::sendNotificationSync);
    panel->bands[3].q.setValue (4.0, juce::sendNotificationSync);
    panel->resetToInit();
    EXPECT_EQ (band (1).gain, 0.0f);
    EXPECT_EQ (band (3).freq, 220.0f);
    EXPECT_FLOAT_EQ (band (3).q, 0.707f);
    EXPECT_TRUE (processor.enabled.load());
    EXPECT_TRUE (panel->eqButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);
}

TEST_F (EQPanelTest, MenuLoadsAndDeletesNeverMeetOtherItems)
{
    // With 250 files there are more than the menu will list, so the limit on saved presets takes
    // effect.
    juce::StringArray files;
    for (int k = 0; k < 250; ++k)
        files.add (folder.getChildFile ("p" + juce::String (k).paddedLeft ('0', 3) + ".eqpreset").getFullPathName());

    std::vector<int> ids;
    collectIds (panel->buildPresetMenu (files), ids);

    std::set<int> seen;
    for (auto id : ids)
        EXPECT_TRUE (seen.insert (id).second) << "id " << id << " appears twice";

    // Counts ids from a start up to but excluding an end. Loads begin at 100, deletes at 600,
    // graphic rows at 800 and parametric rows at 850. Without the limit, 250 files would give
    // delete ids from 600 to 849, which would run into the graphic rows at 800 to 815.
    const auto count = [&] (int from, int to) { return std::count_if (ids.begin(), ids.end(), [=] (int id) { return id >= from && id < to; }); };
    EXPECT_EQ (count (100, 600), EQPanel::maxListedPresetFiles);
    EXPECT_EQ (count (600, 800), EQPanel::maxListedPresetFiles);
    EXPECT_EQ (count (800, 816), 16);
    EXPECT_EQ (count (850, 864), 14);
    EXPECT_EQ (count (1, 4), 3);
    EXPECT_EQ ((long) ids.size(), 3 + 16 + 14 + 2 * EQPanel::maxListedPresetFiles);

    std::vector<int> none;
    collectIds (panel->buildPresetMenu ({}), none);
    EXPECT_EQ (none.size(), 3u + 16u + 14u) << "no saved section without files";

    // A result beyond the listed files does nothing, whatever the list held.
    panel->handlePresetMenu (100 + 220, files);
    // Row 220 is among the 250 paths passed in, but the menu never listed it, so it is refused. As
    // a delete, 600 + 220 is 820, which also lies past the last graphic row, 815. An id of 0 is
    // what a menu returns when it is dismissed.
    panel->handlePresetMenu (600 + 220, files);
    panel->handlePresetMenu (0, files);
    EXPECT_EQ (panel->currentPresetName, "");
    EXPECT_EQ (panel->currentPresetIndex, -1);

    // 805 means graphic row 5, and 863 means parametric row 13, the last one.
    panel->handlePresetMenu (805, files);
    EXPECT_EQ (panel->currentPresetName, "Vocal / Clarity");
    panel->handlePresetMenu (863, files);
    EXPECT_EQ (panel->currentPresetName, "Crystal Top");
}

TEST_F (EQPanelTest, SavedPresetsLoadFromTheMenuAndDeleteOnlyWhenConfirmed)
{
    const auto a = writePreset ("Alpha", "<EQPreset mode=\"graphic\" g3=\"4\"/>");
    const auto b = writePreset ("Beta", "<EQPreset mode=\"parametric\" gain0=\"2\"/>");
    const juce::StringArray files { a.getFullPathName(), b.getFullPathName() };

    // A load id is 100 plus the position in the list passed in, so 101 is Beta. The same list must
    // be used to build the menu and to handle its result, or the id would point at another file.
    panel->handlePresetMenu (101, files);
    EXPECT_EQ (panel->currentPresetName, "Beta");
    EXPECT_EQ (band (0).gain, 2.0f);

    panel->handlePresetMenu (100, files);
    EXPECT_EQ (panel->currentPresetName, "Alpha");
    EXPECT_EQ (processor.graphicGainDb[3], 4.0f);

    // The second step of a delete takes the dialog's result: 0 keeps the file and 1 removes it.
    panel->handleDeleteConfirmation (0, a);
    EXPECT_TRUE (a.existsAsFile()) << "Cancel keeps the file";
    panel->handleDeleteConfirmation (1, a);
    EXPECT_FALSE (a.existsAsFile());
    panel->handleDeleteConfirmation (1, a);   // already gone: nothing
    // Deleting the file does not touch what was loaded from it, so its name stays on the panel.
    EXPECT_EQ (panel->currentPresetName, "Alpha");
}

TEST_F (EQPanelTest, AFailedDeleteSaysSoAndTheFileStaysListed)
{
    ReportingPanel reporting (processor);
    auto& shown = reporting.panel;
    auto& reports = reporting.reports;

    // The file goes into the application's preset folder because listPresetFiles is given just an
    // extension and searches there, not in the fixture's temporary folder.
    const auto presets = AppFolders::presets();
    ASSERT_TRUE (presets.createDirectory());
    const auto file = presets.getChildFile ("Kept.eqpreset");
    ASSERT_TRUE (file.replaceWithText ("<EQPreset mode=\"graphic\" g3=\"4\"/>"));
    shown.readPresetFile (file);

    {
        // On POSIX systems, removing a file needs write permission on its folder, not on the file.
        // The guard ends with this block, so the test can delete the file itself at the end.
        UnwritableFolder readOnly (presets);
        shown.handleDeleteConfirmation (1, file);
    }

    EXPECT_TRUE (file.existsAsFile());
    ASSERT_EQ (reports.size(), 1);
    EXPECT_EQ (reports[0], "Preset Not Deleted | Could not delete " + file.getFullPathName() + ".");
    EXPECT_EQ (shown.currentPresetName, "Kept");

    const auto listed = listPresetFiles ("eqpreset");
    EXPECT_TRUE (listed.contains (file.getFullPathName()));
    const auto menu = shown.buildPresetMenu (listed);
    // Id 600 is the first delete row, so the check expects Kept to be the first preset in the
    // folder as well as to be offered at all.
    bool offeredForDelete = false;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        offeredForDelete |= it.getItem().itemID == 600 && it.getItem().text == "Kept";
    EXPECT_TRUE (offeredForDelete) << "the menu still offers the file that stayed";

    saveArtifact (snapshot (shown), "eq-panel-delete-failed.png");
    // The folder is not the fixture's own, so the file is removed to keep it out of later
    // listings.
    EXPECT_TRUE (file.deleteFile());
}

TEST_F (EQPanelTest, AFileThatGivesNoPresetSaysSoAndTheEqStaysAsItWas)
{
    ReportingPanel reporting (processor);
    auto& shown = reporting.panel;
    auto& reports = reporting.reports;

    shown.applyFactoryPreset (false, 1);
    shown.bands[2].enable.setToggleState (false, juce::sendNotificationSync);
    // Written straight to the processor, so fader 5 still shows its earlier value. A failed load
    // that refreshed the panel would move the fader and so change the recorded state.
    processor.graphicGainDb[5] = 3.0f;

    // Puts the processor's settings and the panel's controls into one string, so a single
    // comparison catches a load that changed either side, even partly.
    const auto state = [&]
    {
        juce::String s;
        s << (processor.graphicMode ? "graphic " : "parametric ") << shown.presetButton.getButtonText()
          << " | " << shown.currentPresetName << " " << shown.currentPresetIndex << "\n";
        for (int b = 0; b < EQPresets::numBands; ++b)
            s << band (b).gain << " " << band (b).freq << " " << band (b).q << " " << (int) band (b).enabled
              << " " << (int) processor.bandActive[(size_t) b].load() << " / " << shown.bands[(size_t) b].gain.getValue()
              << " " << shown.bands[(size_t) b].freq.getValue() << " " << shown.bands[(size_t) b].q.getValue()
              << " " << (int) shown.bands[(size_t) b].enable.getToggleState() << "\n";
        for (int i = 0; i < EQPresets::numGraphicBands; ++i)
            s << processor.graphicGainDb[(size_t) i] << "/" << shown.graphicFaders[(size_t) i].getValue() << " ";
        return s;
    };
    const auto before = state();

    // Each would change the equaliser if any of it were taken in.
    const auto graphicBoost = juce::String ("<EQPreset mode=\"graphic\" g3=\"9\" g20=\"-9\"");
    juce::String oversized = graphicBoost + " pad=\"";
    // The padding alone is as long as the size limit, so the markup around it takes the file past
    // it. The XML is otherwise well formed, which leaves size as the reason for refusal.
    oversized << juce::String::repeatedString ("x", (int) XmlReader::maximumSettingsBytes) << "\"/>";

    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("Pipe.eqpreset"));
    const auto makeFolder = [&] (const juce::String& name)
    {
        const auto made = folder.getChildFile (name);
        EXPECT_TRUE (made.createDirectory());
        return made;
    };

    // A reason that ends in an open bracket is followed by wording the test leaves open. The
    // folder is reported as not existing, since it is no file.
    struct Case { juce::File file; const char* reason; };
    const Case cases[] {
        { writePreset ("Cut Short", graphicBoost), " is not a readable preset file (" },
        { writePreset ("Not XML", "RIFF\x24\x08WAVEfmt "), " is not a readable preset file (" },
        { writePreset ("Empty", ""), " is not a readable preset file (" },
        { writePreset ("Too Big", oversized), " is not a readable preset file (the file is too large)." },
        { fifo, " is not a readable preset file (it is not an ordinary file)." },
        { makeFolder ("Folder.eqpreset"), " does not exist." },
    };

    juce::StringArray listed;
    for (auto& c : cases)
        listed.add (c.file.getFullPathName());

    // The chooser's result and the menu's saved rows take one road.
    for (int k = 0; k < (int) std::size (cases); ++k)
    {
        const auto& file = cases[k].file;
        // Opening a pipe for reading normally blocks until something opens it for writing, so a
        // careless load would hang the test. The pipe therefore goes through a helper that tells
        // whether the load returned; the other cases are called directly.
        const auto returns = [&] (const std::function<void()>& load)
        {
            if (file == fifo)
                return SpecialFiles::returnsWithoutAWriter (fifo, load);

            load();
            return true;
        };
        EXPECT_TRUE (returns ([&] { shown.readPresetFile (file); })) << file.getFileName();
        EXPECT_TRUE (returns ([&] { shown.handlePresetMenu (100 + k, listed); })) << file.getFileName();

        // Each case adds two reports, one for each way of loading, so case k owns entries 2k and
        // 2k + 1: for k = 2 these are 4 and 5.
        ASSERT_EQ (reports.size(), 2 * (k + 1)) << file.getFileName() << " loaded without a word";
        for (auto& report : { reports[2 * k], reports[2 * k + 1] })
        {
            EXPECT_TRUE (report.startsWith ("Preset Not Loaded | ")) << report;
            EXPECT_TRUE (report.contains (cases[k].reason)) << report;
            EXPECT_TRUE (report.contains (file.getFileName())) << report;
        }
        EXPECT_EQ (state(), before) << file.getFileName() << " changed the equaliser";
    }

    EXPECT_EQ (shown.presetButton.getButtonText(), "Soundsystem Ma..");
    shown.readPresetFile ({});
    EXPECT_EQ (reports.size(), 2 * (int) std::size (cases)) << "a cancelled dialog is no problem";

    // Shown as the echo and reverb panels show it, over the panel that kept its settings.
    juce::Component host;
    host.setSize (980, 280);
    host.addAndMakeVisible (shown);
    shown.setTopLeftPosition (10, 10);
    host.addToDesktop (0);
    host.setVisible (true);
    // From here problems open the real alert and no longer go into the list.
    shown.reportProblem = PresetFileValues::showProblem;
    shown.readPresetFile (cases[0].file);
    // The message loop has to run for the alert to come up, so the test waits for a modal
    // component and does not look for it straight away.
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));

    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Preset Not Loaded");
    saveArtifact (snapshot (shown), "eq-panel-load-failed.png");
    saveArtifact (snapshot (*alert), "eq-panel-load-failed-alert.png");

    // A SafePointer becomes null when its component is deleted. The wait can thus see the alert go
    // without touching the raw pointer, which may dangle once the modal state ends.
    juce::Component::SafePointer<juce::AlertWindow> closing (alert);
    alert->exitModalState (0);
    EXPECT_TRUE (pumpUntil ([&] { return closing == nullptr; }));
    // The panel belongs to the ReportingPanel, not to the host, so it is detached and not deleted.
    host.removeChildComponent (&shown);
    EXPECT_EQ (state(), before);
}

TEST_F (EQPanelTest, FindControlForParameter)
{
    // The prefix is compared with case, and the number picks the control. A missing or negative
    // number gives band 0, while one past the end, such as gain_8 or geq_31, gives no control.
    const std::pair<const char*, juce::Component*> cases[] {
        { "enable", &panel->eqButton },
        { "gain_0", &panel->bands[0].gain },
        { "gain_7", &panel->bands[7].gain },
        { "freq_3", &panel->bands[3].freq },
        { "ben_5", &panel->bands[5].enable },
        { "q_2", &panel->bands[2].q },
        { "geq_0", &panel->graphicFaders[0] },
        { "geq_30", &panel->graphicFaders[30] },
        { "gain_", &panel->bands[0].gain },
        { "gain_8", nullptr },
        { "geq_31", nullptr },
        { "q_-1", &panel->bands[0].q },
        { "Gain_1", nullptr },
        { "on", nullptr },
        { "", nullptr },
    };

    for (auto& [suffix, control] : cases)
        EXPECT_EQ (panel->findControlForParameter (suffix), control) << suffix;
}

TEST_F (EQPanelTest, ExpandToggleAndScreenshots)
{
    ScopedPaletteRestore restore;
    VavidAvizizaLookAndFeel lf;
    ScopedDefaultLookAndFeel installed (lf);

    EQPanel shown (processor);
    int layouts = 0;
    shown.onLayoutChanged = [&] { ++layouts; };
    shown.setSize (960, 44);
    // A press 20 pixels from the right edge of the header toggles the panel. It does not take its
    // new height itself: it calls onLayoutChanged, and the test then sets the size as an owner
    // would.
    pressAt (shown, { 960.0f - 20.0f, 22.0f });
    EXPECT_TRUE (shown.expanded);
    EXPECT_EQ (layouts, 1);

    shown.setSize (960, 260);
    shown.applyFactoryPreset (false, 1);
    EXPECT_FALSE (shown.bands[7].freq.getBounds().isEmpty());
    EXPECT_FALSE (shown.presetButton.getBounds().isEmpty());
    // The pictures are saved for a person to look at; no expectation here compares them.
    saveArtifact (snapshot (shown), "eq-panel-parametric.png");

    pressAt (shown.modeSwitch, shown.modeSwitch.getLocalBounds().getCentre().toFloat());
    shown.applyFactoryPreset (true, 3);
    saveArtifact (snapshot (shown), "eq-panel-graphic.png");

    // The panel is now 260 pixels high, so the press stays near the top, inside the header.
    pressAt (shown, { 960.0f - 20.0f, 10.0f });
    EXPECT_FALSE (shown.expanded);
    shown.setSize (960, 44);
    EXPECT_TRUE (shown.presetButton.getBounds().isEmpty());
    EXPECT_FALSE (shown.loadButton.isVisible());
    saveArtifact (snapshot (shown), "eq-panel-collapsed.png");

    click (shown.eqButton);
    saveArtifact (snapshot (shown), "eq-panel-collapsed-off.png");
}

TEST_F (EQPanelTest, PresetButtonOpensTheMenuAndAFailedSaveSaysSo)
{
    juce::Component host;
    host.setSize (920, 260);
    host.addAndMakeVisible (*panel);
    panel->setTopLeftPosition (10, 5);
    host.addToDesktop (0);
    host.setVisible (true);

    click (panel->presetButton);
    // dismissAllActiveMenus returns true only if a menu was open, so this one condition both waits
    // for the menu and closes it.
    EXPECT_TRUE (pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }))
        << "the menu opens on the press";

    // Linux does not let files be created in /proc, even by root, so the save fails whichever user
    // runs the test.
    const auto blocked = juce::File ("/proc/zembrax-cannot-write-here/preset");
    EXPECT_FALSE (panel->writePresetFile (blocked));
    EXPECT_FALSE (blocked.withFileExtension ("eqpreset").exists());
    // The fixture's reportProblem opens no window, so this alert comes by another road, and the
    // test has to close it itself.
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }))
        << "the failure is shown to the user";

    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Save EQ Preset");
    juce::Component::SafePointer<juce::AlertWindow> closing (alert);
    alert->exitModalState (0);
    EXPECT_TRUE (pumpUntil ([&] { return closing == nullptr; })) << "the alert is deleted once dismissed";
    host.removeChildComponent (panel.get());
}
