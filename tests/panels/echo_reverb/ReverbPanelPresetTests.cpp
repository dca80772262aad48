/*
 * Covers the ReverbPanel's presets: the factory table, the menu, preset files and INIT. Presets
 * reach the SpringReverb by several routes that differ in what they touch. A quick load from the
 * menu takes the six tank values, reading a file in full also sets bands, the on switch and the
 * output filter, and INIT resets the tank but leaves dwell and the filter. Tests therefore put the
 * other state somewhere unusual first, then check the engine and the read-outs together.
 */
#include "panels/echo_reverb/ReverbPanel.h"

#include "engine/dsp/SpringReverb.h"
#include "panels/echo_reverb/EchoReverbTestSupport.h"
#include "persistence/XmlReader.h"

#include <cmath>

namespace
{
    class ReverbPanelPresetTest : public EchoReverbPanelTest
    {
    protected:
        ReverbPanelPresetTest()
        {
            panel = std::make_unique<ReverbPanel> (reverb);
            panel->reportProblem = collectProblems();
            panel->setSize (710, 170);
            panel->expanded = true;
            // The size was set while the panel was still collapsed, so the layout has to run again
            // for the arrows and buttons to get their places.
            panel->resized();
        }

        // Reads the reverb and not the knobs, so it proves that the values arrived in the engine.
        void expectTank (float room, float damp, float wet, float width, float dispersion, float dwell)
        {
            EXPECT_FLOAT_EQ (reverb.getRoomSize(), room);
            EXPECT_FLOAT_EQ (reverb.getDamping(), damp);
            EXPECT_FLOAT_EQ (reverb.wetLevel.load(), wet);
            EXPECT_FLOAT_EQ (reverb.getWidth(), width);
            EXPECT_FLOAT_EQ (reverb.getDispersion(), dispersion);
            EXPECT_FLOAT_EQ (reverb.dwell.load(), dwell);
        }

        SpringReverb reverb;
        // Comes after the reverb so that it is destroyed before the reverb it refers to.
        std::unique_ptr<ReverbPanel> panel;
    };
}

TEST_F (ReverbPanelPresetTest, ArrowsStepOnReleaseAndWrapBothWays)
{
    auto& next = panel->nextArrow;
    press (next);
    EXPECT_EQ (panel->presetButton.getButtonText(), "PRESET") << "the arrows wait for the release";
    release (next);

    // A fresh panel stands at index 1 although its caption says PRESET, so the first step leads to
    // 2.
    EXPECT_EQ (panel->currentPresetIndex, 2);
    EXPECT_EQ (panel->presetButton.getButtonText(), "BLACK ARK SPLASH") << "16 characters are shown whole";
    // The table holds tone, and damping is its complement: tone 0.45 gives damping 0.55.
    expectTank (0.45f, 1.0f - 0.45f, 0.5f, 0.5f, 0.5f, 0.45f);
    EXPECT_EQ (panel->toneKnob->valueLabel.getText(), "0.45");

    panel->handlePresetMenu (ReverbPanel::firstFactoryId, {});
    EXPECT_EQ (panel->currentPresetName, "WATERHOUSE");
    // From row 0 the previous arrow wraps to the last row, 4, and the next arrow leads back to 0.
    click (panel->previousArrow);
    EXPECT_EQ (panel->currentPresetName, "CRASH READY");
    click (panel->nextArrow);
    EXPECT_EQ (panel->currentPresetIndex, 0);

    panel->applyFactoryPreset (5);
    panel->setKnobsFromPreset (-1);
    EXPECT_EQ (panel->currentPresetIndex, 0) << "rows outside 0..4 do nothing";
}

TEST_F (ReverbPanelPresetTest, MenuEndsWithTheFactoryRowsUntilFilesAreSaved)
{
    // The iterator also enters submenus, so this is the last item of the whole tree, or -1 for an
    // empty menu.
    const auto lastId = [] (const juce::PopupMenu& menu)
    {
        int id = -1;
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            id = it.getItem().itemID;
        return id;
    };

    EXPECT_EQ (lastId (panel->buildPresetMenu ({})), 14);

    // These files are never created: the menu needs just their names, shown without the extension.
    const juce::Array<juce::File> files { presets().getChildFile ("a.zbverb"), presets().getChildFile ("b.zbverb") };
    std::vector<std::pair<int, juce::String>> seen;
    const auto menu = panel->buildPresetMenu (files);
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        seen.emplace_back (it.getItem().itemID, it.getItem().text);

    const auto has = [&] (int id, const char* text)
    {
        return std::find (seen.begin(), seen.end(), std::pair<int, juce::String> (id, text)) != seen.end();
    };
    // Each file appears twice, with its index added to the base of both ID blocks: 200 and 201 to
    // load, 700 and 701 to delete.
    EXPECT_TRUE (has (200, "a") && has (201, "b") && has (700, "a") && has (701, "b"));
    EXPECT_EQ (lastId (panel->buildPresetMenu (files)), 701);
    // The load block ends right where the delete block begins. Raising the limit alone would turn
    // the highest load IDs into delete IDs.
    EXPECT_EQ (ReverbPanel::firstQuickLoadId + ReverbPanel::maxListedPresets, ReverbPanel::firstDeleteId);
}

TEST_F (ReverbPanelPresetTest, QuickLoadTakesOnlyTheTankValues)
{
    // Bands, on switch and filter hold the opposite of the fresh state, so a quick load that took
    // them by mistake would show.
    const auto file = writePreset ("Dark Tank.zbverb",
        "<ReverbPreset room=\"0.4\" damp=\"0.6\" wet=\"0.2\" width=\"0.3\" dispersion=\"0.1\" dwell=\"0.8\""
        " bandLow=\"1\" bandMid=\"0\" enabled=\"0\" outFiltEnabled=\"1\" outFiltCutoff=\"500\"/>");

    panel->handlePresetMenu (ReverbPanel::firstQuickLoadId, { file });

    expectTank (0.4f, 0.6f, 0.2f, 0.3f, 0.1f, 0.8f);
    EXPECT_EQ (panel->currentPresetName, "Dark Tank");
    EXPECT_EQ (panel->presetButton.getButtonText(), "Dark Tank");
    EXPECT_EQ (panel->toneKnob->valueLabel.getText(), "0.40");
    EXPECT_EQ (panel->dwellKnob->valueLabel.getText(), "0.80");
    EXPECT_FALSE (reverb.bandLow.load());
    EXPECT_TRUE (reverb.bandMid.load() && reverb.enabled.load());
    EXPECT_FALSE (reverb.outputFilter.isEnabled());
    // Loading a file does not move the place in the factory table, so the arrows go on from index
    // 1.
    EXPECT_EQ (panel->currentPresetIndex, 1);

    // The same file read in full now takes the rest as well, and the controls follow the engine:
    // the panel dims because enabled is 0.
    ASSERT_TRUE (panel->readPresetFile (file));
    EXPECT_TRUE (reverb.bandLow.load());
    EXPECT_FALSE (reverb.bandMid.load() || reverb.enabled.load());
    EXPECT_TRUE (reverb.outputFilter.isEnabled());
    EXPECT_FLOAT_EQ (reverb.outputFilter.getCutoff(), 500.0f);
    EXPECT_TRUE (panel->lowButton.getToggleState());
    EXPECT_FALSE (panel->reverbButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 0.4f);
    EXPECT_EQ (panel->filterValueLabel.getText(), "500 Hz LP");
}

TEST_F (ReverbPanelPresetTest, MinimalFileGivesTheTableDefaults)
{
    // Three settings are moved off their defaults first. The file names just the room, so it must
    // bring them back and not keep what was there.
    click (panel->lowButton);
    reverb.enabled.store (false);
    reverb.outputFilter.setEnabled (true);

    ASSERT_TRUE (panel->readPresetFile (writePreset ("room.zbverb", "<ReverbPreset room=\"0.55\"/>")));

    expectTank (0.55f, 0.3f, 0.45f, 0.9f, 0.62f, 0.35f);
    EXPECT_FALSE (reverb.bandLow.load());
    EXPECT_TRUE (reverb.bandMid.load() && reverb.bandTop.load() && reverb.enabled.load());
    EXPECT_FALSE (reverb.outputFilter.isEnabled());
    EXPECT_FLOAT_EQ (reverb.outputFilter.getResonance(), 0.707f);
    EXPECT_EQ (panel->filterValueLabel.getText(), "OPEN");
    EXPECT_EQ (panel->presetButton.getButtonText(), "room");
}

TEST_F (ReverbPanelPresetTest, FileValuesAreClampedAndNonNumbersTakeTheirDefaults)
{
    // Two rules meet here. Finite values outside the range go to its nearest end, so room 7
    // becomes 1 and damp -2 becomes 0. Values that are not finite take the default, so dwell
    // "-inf" gives 0.35 and not the lower end.
    const auto file = writePreset ("wild.zbverb",
        "<ReverbPreset room=\"7\" damp=\"-2\" wet=\"inf\" width=\"30\" dispersion=\"nan\" dwell=\"-inf\""
        " outFiltEnabled=\"1\" outFiltCutoff=\"nan\" outFiltResonance=\"400\"/>");

    // The full load runs second because the filter checks after the loop depend on it; a quick
    // load leaves the filter alone.
    for (auto quick : { true, false })
    {
        SCOPED_TRACE (quick ? "quick load" : "dialog load");
        ASSERT_TRUE (quick ? panel->quickLoadPresetFile (file) : panel->readPresetFile (file));
        expectTank (1.0f, 0.0f, 0.45f, 1.0f, 0.62f, 0.35f);
    }

    EXPECT_FLOAT_EQ (reverb.outputFilter.getCutoff(), 20000.0f);
    EXPECT_FLOAT_EQ (reverb.outputFilter.getResonance(), 10.0f);

    // The reverb that loaded them still sounds, and stays finite.
    reverb.prepare ({ 48000.0, 256, 2 });
    juce::AudioBuffer<float> block (2, 256);
    reverb.send1.store (true);
    // 40 blocks of 256 samples are about 0.21 s at 48 kHz. The sine's phase counts on across
    // blocks, so the input has no jumps at their borders.
    for (int n = 0; n < 40; ++n)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                block.setSample (ch, i, 0.5f * std::sin (0.03f * (float) (n * 256 + i)));
        reverb.process (block);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (block.getSample (ch, i)));
    }
}

TEST_F (ReverbPanelPresetTest, WrittenFileHoldsTheFourteenValuesInOrderAndReadsBack)
{
    panel->stepFactoryPreset (+1);
    click (panel->lowButton);
    reverb.outputFilter.setHighPass (true);
    reverb.outputFilter.setCutoff (1030.0f);
    reverb.outputFilter.setEnabled (true);
    reverb.outputFilter.setResonance (3.0f);

    ASSERT_TRUE (panel->writePresetFile (presets().getChildFile ("splash.txt")));
    const auto file = presets().getChildFile ("splash.zbverb");
    ASSERT_TRUE (file.existsAsFile()) << "another extension becomes .zbverb";
    EXPECT_FALSE (presets().getChildFile ("splash.txt").exists());

    const auto xml = XmlReader::parseFile (file);
    ASSERT_NE (xml, nullptr);
    const juce::StringArray order { "room", "damp", "wet", "width", "dispersion", "dwell", "bandLow", "bandMid",
                                    "bandTop", "enabled", "outFiltEnabled", "outFiltHighPass", "outFiltCutoff",
                                    "outFiltResonance" };
    // Asserted before the loop, so that it does not run past the attributes that were written.
    ASSERT_EQ (xml->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (xml->getAttributeName (i), order[i]);
    // The file stores damping, 0.55, not the tone of 0.45 on the knob. The comparison is exact, so
    // the written text must keep enough digits to give the same float back.
    EXPECT_EQ ((float) xml->getDoubleAttribute ("damp"), 1.0f - 0.45f);
    EXPECT_EQ (xml->getStringAttribute ("bandLow"), "1");
    EXPECT_EQ (panel->presetButton.getButtonText(), "BLACK ARK SPLASH") << "saving keeps the caption";

    // A second reverb with its own panel starts from defaults, so whatever matches below came
    // through the file.
    SpringReverb other;
    ReverbPanel reader (other);
    ASSERT_TRUE (reader.readPresetFile (file));
    EXPECT_FLOAT_EQ (other.getRoomSize(), 0.45f);
    EXPECT_FLOAT_EQ (other.dwell.load(), 0.45f);
    EXPECT_TRUE (other.bandLow.load());
    EXPECT_TRUE (other.outputFilter.isEnabled() && other.outputFilter.isHighPass());
    EXPECT_FLOAT_EQ (other.outputFilter.getCutoff(), 1030.0f);
    EXPECT_FLOAT_EQ (other.outputFilter.getResonance(), 3.0f);
    EXPECT_EQ (reader.filterValueLabel.getText(), "1.0k HP");
}

TEST_F (ReverbPanelPresetTest, ForeignOrDamagedFilesChangeNothing)
{
    // In turn: another preset's root element, the right name in the wrong case, XML that breaks
    // off, and a file that does not exist.
    for (auto& file : { writePreset ("echo.zbverb", "<DelayPreset delayMs=\"100\"/>"),
                        writePreset ("case.zbverb", "<reverbpreset room=\"0.1\"/>"),
                        writePreset ("cut.zbverb", "<ReverbPreset room=\"0.1\""),
                        presets().getChildFile ("none.zbverb") })
    {
        EXPECT_FALSE (panel->readPresetFile (file)) << file.getFileName();
        EXPECT_FALSE (panel->quickLoadPresetFile (file)) << file.getFileName();
    }

    // These are the values of a fresh panel; damping is again one minus the tone of 0.82.
    expectTank (0.7f, 1.0f - 0.82f, 0.45f, 0.65f, 0.83f, 0.3f);
    EXPECT_EQ (panel->presetButton.getButtonText(), "PRESET");
    // Four files through two loaders, with one report for each refusal.
    EXPECT_EQ (problems.size(), 8);
}

TEST_F (ReverbPanelPresetTest, InitResetsTheTankButLeavesDwellAndTheFilter)
{
    panel->toneKnob->getSlider().setValue (0.2, juce::sendNotificationSync);
    panel->dwellKnob->getSlider().setValue (0.66, juce::sendNotificationSync);
    panel->filterKnob->getSlider().setValue (-0.5, juce::sendNotificationSync);
    click (panel->lowButton);
    click (panel->reverbButton);
    // Stepping comes after the knobs and replaces the dwell of 0.66 with the preset's 0.45, which
    // is the value INIT then has to leave.
    panel->stepFactoryPreset (+1);

    panel->handlePresetMenu (ReverbPanel::initItemId, {});

    EXPECT_EQ (panel->toneKnob->valueLabel.getText(), "0.70");
    // INIT's tone of 0.70 reaches the reverb as damping 1 - 0.7 = 0.3.
    EXPECT_FLOAT_EQ (reverb.getDamping(), 0.3f);
    EXPECT_EQ (panel->boingKnob->getSlider().getValue(), 0.62);
    EXPECT_FLOAT_EQ (reverb.dwell.load(), 0.45f) << "the last preset's dwell stays";
    EXPECT_TRUE (reverb.outputFilter.isEnabled());
    EXPECT_FALSE (panel->lowButton.getToggleState() || reverb.bandLow.load());
    EXPECT_TRUE (panel->reverbButton.getToggleState() && reverb.enabled.load());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);
    EXPECT_EQ (panel->presetButton.getButtonText(), "PRESET");
    EXPECT_EQ (panel->currentPresetIndex, 2) << "INIT keeps the factory index";
}

TEST_F (ReverbPanelPresetTest, ConfirmedDeleteRemovesTheFile)
{
    const auto file = writePreset ("old.zbverb", "<ReverbPreset/>");
    // The number is the answer from the confirmation: 0 leaves the file in place, 1 deletes it.
    panel->deletePresetAfterConfirmation (0, file);
    EXPECT_TRUE (file.existsAsFile());
    panel->deletePresetAfterConfirmation (1, file);
    EXPECT_FALSE (file.existsAsFile());
}
