/*
 * Checks a ReverbPanel wired to a live SpringReverb in both directions: a control moved in the
 * panel has to reach the engine at once, and state written straight into the engine has to show
 * after refreshFromEngine. Every test starts from the fixture's own reverb and expanded panel, so
 * nothing carries over between tests. The mapping from knob position to filter rung is first
 * checked through static functions, and the knob tests then meet the same cutoffs in the engine.
 * The remaining tests cover preset menu, layout and parameter lookup.
 */
#include "panels/echo_reverb/ReverbPanel.h"

#include "engine/dsp/SpringReverb.h"
#include "panels/echo_reverb/EchoReverbTestSupport.h"

namespace
{
    using Mode = ReverbPanel::FilterMode;

    class ReverbPanelTest : public EchoReverbPanelTest
    {
    protected:
        ReverbPanelTest()
        {
            panel = std::make_unique<ReverbPanel> (reverb);
            panel->reportProblem = collectProblems();
            panel->setSize (710, 170);
            // A new panel starts collapsed, and setSize has already laid it out that way. Writing
            // the flag moves no child by itself, so resized() is called by hand to place the
            // expanded controls.
            panel->expanded = true;
            panel->resized();
        }

        // Synchronous notification runs the slider's listeners before setValue returns, so a test
        // can read the engine on the next line without running the message loop.
        void turnFilterKnob (double x) { panel->filterKnob->getSlider().setValue (x, juce::sendNotificationSync); }

        // Declared before the panel because the panel works on this object by reference; members
        // are destroyed in reverse order, so the panel goes first.
        SpringReverb reverb;
        std::unique_ptr<ReverbPanel> panel;
    };
}

TEST_F (ReverbPanelTest, FreshPanelHoldsOneSpringWhileTheCaptionReadsPreset)
{
    // Cleared first so that the check below proves the constructor switches the reverb on, rather
    // than finding it on already from the fixture's panel.
    reverb.enabled.store (false);
    ReverbPanel fresh (reverb);

    EXPECT_FALSE (fresh.expanded);
    EXPECT_TRUE (reverb.enabled.load());
    EXPECT_TRUE (fresh.reverbButton.getToggleState());
    EXPECT_EQ (fresh.currentPresetIndex, 1);
    EXPECT_EQ (fresh.presetButton.getButtonText(), "PRESET");
    EXPECT_TRUE (fresh.currentPresetName.isEmpty());

    EXPECT_FLOAT_EQ (reverb.getRoomSize(), 0.7f);
    // TONE runs opposite to damping: a tone of 0.82 is stored as a damping of 0.18. Writing the
    // subtraction in floats repeats the rounding expected in the engine.
    EXPECT_FLOAT_EQ (reverb.getDamping(), 1.0f - 0.82f);
    EXPECT_FLOAT_EQ (reverb.wetLevel.load(), 0.45f);
    EXPECT_FLOAT_EQ (reverb.getWidth(), 0.65f);
    EXPECT_FLOAT_EQ (reverb.getDispersion(), 0.83f);
    EXPECT_FLOAT_EQ (reverb.dwell.load(), 0.3f);
    EXPECT_EQ (fresh.boingKnob->valueLabel.getText(), "0.92");
    EXPECT_EQ (fresh.toneKnob->valueLabel.getText(), "0.82");

    EXPECT_FALSE (reverb.outputFilter.isEnabled());
    EXPECT_FLOAT_EQ (reverb.outputFilter.getResonance(), 0.707f);
    EXPECT_EQ (fresh.filterValueLabel.getText(), "OPEN");
    EXPECT_EQ (fresh.qValueLabel.getText(), "0.71");
    EXPECT_TRUE (fresh.morphMode && fresh.stepMode);

    // Starts false, so a missing menu item fails the test just as an unticked one does. The
    // iterator also searches submenus, and the id looked for is the first factory id plus the
    // current index, 1.
    bool oneSpringTicked = false;
    const auto menu = fresh.buildPresetMenu ({});
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID == ReverbPanel::firstFactoryId + 1)
            oneSpringTicked = it.getItem().isTicked;
    EXPECT_TRUE (oneSpringTicked);
}

// In MORPH the sign picks the filter and the distance from the centre picks the rung: high-pass
// climbs from 50 Hz at 0.125 to 8100 Hz at 1.0, while low-pass falls from 8100 Hz at -0.125 to 50
// Hz at -1.0. The two single-filter modes spread the ladder over the whole travel, with the open
// position at 1.0 for low-pass and at -1.0 for high-pass.
TEST_F (ReverbPanelTest, SteppedFilterPointWalksTheLadder)
{
    struct Case { double x; Mode mode; bool active, highPass; float cutoff; const char* text; };
    // The edges matter most here: 0.02 either side of the centre still counts as open, and 5.0 is
    // clamped to 1.0. An inactive point still carries a type and a cutoff, so high-pass mode at
    // -1.0 reports highPass with 38 Hz although its text is OPEN.
    const Case cases[] {
        { -0.02, Mode::morph, false, false, 20000.0f, "OPEN" },   { 0.02, Mode::morph, false, false, 20000.0f, "OPEN" },
        { -0.5, Mode::morph, true, false, 2200.0f, "2.2k LP" },   { 0.375, Mode::morph, true, true, 330.0f, "330 Hz HP" },
        { -1.0, Mode::morph, true, false, 50.0f, "50 Hz LP" },    { 1.0, Mode::morph, true, true, 8100.0f, "8.1k HP" },
        { -0.125, Mode::morph, true, false, 8100.0f, "8.1k LP" }, { 0.125, Mode::morph, true, true, 50.0f, "50 Hz HP" },
        { 1.0, Mode::lowPass, false, false, 20000.0f, "OPEN" },   { -1.0, Mode::lowPass, true, false, 50.0f, "50 Hz LP" },
        { -0.25, Mode::lowPass, true, false, 1030.0f, "1.0k LP" },  { -1.0, Mode::highPass, false, true, 38.0f, "OPEN" },
        { 1.0, Mode::highPass, true, true, 8100.0f, "8.1k HP" },  { 5.0, Mode::morph, true, true, 8100.0f, "8.1k HP" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + " in mode " + juce::String ((int) c.mode));
        const auto p = ReverbPanel::steppedFilterPoint (c.x, c.mode);
        EXPECT_EQ (p.active, c.active);
        EXPECT_EQ (p.highPass, c.highPass);
        EXPECT_FLOAT_EQ (p.cutoff, c.cutoff);
        EXPECT_EQ (ReverbPanel::formatFilterValue (p), c.text);
    }
}

TEST_F (ReverbPanelTest, FilterKnobDrivesTheOutputFilterAndStepActsOnRelease)
{
    turnFilterKnob (-0.5);
    EXPECT_TRUE (reverb.outputFilter.isEnabled());
    EXPECT_FALSE (reverb.outputFilter.isHighPass());
    EXPECT_FLOAT_EQ (reverb.outputFilter.getCutoff(), 2200.0f);
    EXPECT_TRUE (reverb.outputFilter.stepped.load());
    EXPECT_EQ (panel->filterValueLabel.getText(), "2.2k LP");

    // 0.3 x 8 = 2.4 rounds to 2, so the knob itself moves to 2/8 = 0.25, the second high-pass
    // rung, 120 Hz.
    turnFilterKnob (0.3);
    EXPECT_EQ (panel->filterKnob->getSlider().getValue(), 0.25) << "STEP in MORPH snaps to eighths of the travel";
    EXPECT_TRUE (reverb.outputFilter.isHighPass());
    EXPECT_FLOAT_EQ (reverb.outputFilter.getCutoff(), 120.0f);

    // The ladder gives 20000 Hz for the centre, but an inactive point only disables the filter, so
    // the engine still holds the 120 Hz of the previous step.
    turnFilterKnob (0.0);
    EXPECT_FALSE (reverb.outputFilter.isEnabled());
    EXPECT_FLOAT_EQ (reverb.outputFilter.getCutoff(), 120.0f) << "switching off leaves the other settings";
    EXPECT_EQ (panel->filterValueLabel.getText(), "OPEN");

    auto& step = panel->stepButton;
    press (step);
    EXPECT_TRUE (step.getToggleState()) << "STEP waits for the release";
    release (step);
    EXPECT_FALSE (step.getToggleState());
    EXPECT_FALSE (panel->stepMode);
    EXPECT_FALSE (reverb.outputFilter.stepped.load());

    // The knob stays where it was put, yet 0.3 x 8 still rounds to the second rung out from the
    // centre, which on the low-pass side is 4700 Hz.
    turnFilterKnob (-0.3);
    EXPECT_DOUBLE_EQ (panel->filterKnob->getSlider().getValue(), -0.3) << "without STEP the knob is continuous";
    EXPECT_FLOAT_EQ (reverb.outputFilter.getCutoff(), 4700.0f) << "but the cutoff keeps to the ladder";

    panel->qKnob->getSlider().setValue (4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (reverb.outputFilter.getResonance(), 4.0f);
    EXPECT_FLOAT_EQ (reverb.outputFilter.targetQ.load(), 4.0f);
    EXPECT_EQ (panel->qValueLabel.getText(), "4.00");
}

// Placing the knob during a refresh must not run its write path, or the engine would receive the
// rung nearest the knob instead of keeping its own cutoff. 777 Hz is the telling case, since it
// lies between the rungs at 330 and 1030 Hz. An enabled filter also takes the panel out of MORPH
// into the mode of its type.
TEST_F (ReverbPanelTest, RefreshPlacesTheFilterKnobWithoutMovingTheEnginesCutoff)
{
    struct Case { bool highPass; float cutoff; Mode mode; const char* text; };
    const Case cases[] {
        { false, 2200.0f, Mode::lowPass, "2.2k LP" },  { true, 330.0f, Mode::highPass, "330 Hz HP" },
        { false, 777.0f, Mode::lowPass, "777 Hz LP" }, { true, 8100.0f, Mode::highPass, "8.1k HP" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        reverb.outputFilter.setHighPass (c.highPass);
        reverb.outputFilter.setCutoff (c.cutoff);
        reverb.outputFilter.setEnabled (true);

        panel->refreshFromEngine();

        EXPECT_FLOAT_EQ (reverb.outputFilter.getCutoff(), c.cutoff);
        EXPECT_EQ (reverb.outputFilter.isHighPass(), c.highPass);
        EXPECT_EQ (panel->filterMode, c.mode);
        EXPECT_FALSE (panel->morphMode);
        EXPECT_EQ (panel->filterValueLabel.getText(), c.text);
        EXPECT_EQ (panel->lowPassButton.getToggleState(), ! c.highPass);
        EXPECT_EQ (panel->highPassButton.getToggleState(), c.highPass);
    }

    // The knob travels on from where the refresh put it.
    reverb.outputFilter.setHighPass (false);
    // 20000 Hz is the open end of the low-pass travel, hence knob position 1.0. Turning to -1.0
    // then reaches 50 Hz only if the refresh also left the panel in low-pass mode.
    reverb.outputFilter.setCutoff (20000.0f);
    panel->refreshFromEngine();
    EXPECT_EQ (panel->filterKnob->getSlider().getValue(), 1.0);
    turnFilterKnob (-1.0);
    EXPECT_FLOAT_EQ (reverb.outputFilter.getCutoff(), 50.0f);

    // A disabled filter brings the panel back to MORPH at the centre, and the refresh must not
    // enable it again.
    reverb.outputFilter.setEnabled (false);
    panel->refreshFromEngine();
    EXPECT_EQ (panel->filterMode, Mode::morph);
    EXPECT_EQ (panel->filterKnob->getSlider().getValue(), 0.0);
    EXPECT_EQ (panel->filterValueLabel.getText(), "OPEN");
    EXPECT_FALSE (reverb.outputFilter.isEnabled());
}

TEST_F (ReverbPanelTest, TankKnobsWriteTheReverbAndTheSummaryTruncates)
{
    panel->decayKnob->getSlider().setValue (0.75, juce::sendNotificationSync);
    panel->toneKnob->getSlider().setValue (0.8, juce::sendNotificationSync);
    panel->mixKnob->getSlider().setValue (0.3, juce::sendNotificationSync);
    panel->widthKnob->getSlider().setValue (0.2, juce::sendNotificationSync);
    panel->boingKnob->getSlider().setValue (0.45, juce::sendNotificationSync);
    panel->dwellKnob->getSlider().setValue (0.9, juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (reverb.getDamping(), 1.0f - 0.8f);
    EXPECT_FLOAT_EQ (reverb.wetLevel.load(), 0.3f);
    EXPECT_FLOAT_EQ (reverb.getWidth(), 0.2f);
    EXPECT_FLOAT_EQ (reverb.getDispersion(), 0.45f);
    EXPECT_FLOAT_EQ (reverb.dwell.load(), 0.9f);
    // The label is scaled and does not show the engine value: 0.45 / 0.9 reads 0.50, just as the
    // fresh panel's 0.83 / 0.9 reads 0.92.
    EXPECT_EQ (panel->boingKnob->valueLabel.getText(), "0.50");
    // 1 - 0.8 in floats is slightly below 0.2, so the percentage comes to 19.99... and is cut to
    // 19 where rounding would give 20.
    EXPECT_EQ (panel->summaryText(), juce::String::fromUTF8 ("DECAY 75%  \xe2\x80\xa2  DAMP 19%  \xe2\x80\xa2  WET 30%"));

    // The mix stood at 0.3 before this, so 0.45 shows that NaN brings back the default and does
    // not just leave the old value.
    panel->mixKnob->getSlider().setValue (std::numeric_limits<double>::quiet_NaN(), juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (reverb.wetLevel.load(), 0.45f) << "a value that is no number takes the default";
}

TEST_F (ReverbPanelTest, ButtonsActOnTheReverbAndRefreshShowsItsState)
{
    // After these clicks LOW is the one band left on, and the engine serves it as a low-pass at
    // 200 Hz. The next click removes it too, and having no band means silence at the input, not an
    // unfiltered signal.
    click (panel->lowButton);
    click (panel->midButton);
    click (panel->highButton);
    EXPECT_TRUE (reverb.getBandSettings().lowPassOn);
    EXPECT_FLOAT_EQ (reverb.getBandSettings().lowPassCutoff, 200.0f) << "LOW alone";
    click (panel->lowButton);
    EXPECT_TRUE (reverb.getBandSettings().muted) << "all three off mutes the input";

    click (panel->reverbButton);
    EXPECT_FALSE (reverb.enabled.load());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 0.4f);
    click (panel->reverbButton);
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);

    // These values differ from what the panel shows after the clicks above (reverb on, HIGH off),
    // so the checks pass only if the refresh really reads the engine.
    reverb.enabled.store (false);
    reverb.wetLevel.store (0.6f);
    reverb.bandTop.store (true);
    reverb.send2.store (true);
    reverb.outputFilter.setResonance (2.5f);
    panel->refreshFromEngine();
    EXPECT_FALSE (panel->reverbButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 0.4f);
    EXPECT_EQ (panel->mixKnob->valueLabel.getText(), "0.60");
    EXPECT_TRUE (panel->highButton.getToggleState());
    EXPECT_TRUE (panel->send2Indicator.getToggleState());
    EXPECT_EQ (panel->qValueLabel.getText(), "2.50");
}

TEST_F (ReverbPanelTest, ExpandToggleFlipsTheViewOnlyInsideItsBox)
{
    int layoutCalls = 0;
    panel->onLayoutChanged = [&] { ++layoutCalls; };

    // The box begins 30 pixels from the right edge: x = 679 misses it and must not report a layout
    // change, x = 680 hits.
    pressAt (*panel, 710.0f - 31.0f, 10.0f);
    EXPECT_TRUE (panel->expanded);
    EXPECT_EQ (layoutCalls, 0);

    pressAt (*panel, 710.0f - 30.0f, 6.0f);
    EXPECT_FALSE (panel->expanded);
    EXPECT_EQ (layoutCalls, 1);

    // The press flips the flag and calls onLayoutChanged; the test then sets the collapsed height
    // as an owner would. The comparison fails both for a control that keeps its bounds and for a
    // reverb button that loses them.
    panel->setSize (710, 40);
    for (auto* c : panel->getChildren())
        EXPECT_EQ (c->getBounds().isEmpty(), c != &panel->reverbButton);
}

TEST_F (ReverbPanelTest, OutputFilterReadoutsDoNotOverlapAtAnyWidth)
{
    for (auto width : { 472, 600, 710, 1000, 1400 })
    {
        panel->setSize (width, 170);
        SCOPED_TRACE (width);
        EXPECT_FALSE (panel->filterValueLabel.getBounds().intersects (panel->qValueLabel.getBounds()));
        EXPECT_GE (panel->filterValueLabel.getWidth(), 40) << "room for \"8.1k HP\"";
        EXPECT_LE (panel->qValueLabel.getRight(), panel->meter.getX());
    }
}

// "filt" is also the start of "filtq" and "filt_step", so matching by prefix would return the
// wrong control. Case counts, and a full id such as "reverb_mix" finds nothing because callers
// pass the part after the prefix.
TEST_F (ReverbPanelTest, FindControlForParameterMatchesSuffixesExactly)
{
    const std::pair<const char*, juce::Component*> expected[] {
        { "mix", panel->mixKnob.get() },       { "room", panel->decayKnob.get() },   { "damp", panel->toneKnob.get() },
        { "width", panel->widthKnob.get() },   { "disp", panel->boingKnob.get() },   { "filt", panel->filterKnob.get() },
        { "filtq", panel->qKnob.get() },       { "band_low", &panel->lowButton },    { "band_mid", &panel->midButton },
        { "band_top", &panel->highButton },    { "filt_step", &panel->stepButton },  { "dwell", panel->dwellKnob.get() },
        { "crash", &panel->crashButton },      { "on", nullptr },                    { "reverb_mix", nullptr },
        { "MIX", nullptr },
    };

    for (auto& [suffix, control] : expected)
        EXPECT_EQ (panel->findControlForParameter (suffix), control) << suffix;

    EXPECT_EQ (panel->crashButton.getProperties()["midiParam"].toString(), "reverb_crash");
}
