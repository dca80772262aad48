/*
 * Exercises the echo's DelayPanel against a real EchoEngine and TapTempo, without a running timer:
 * tests call timerCallback() themselves and send mouse events straight to the controls. Most
 * checks move a control and read the engine's atomics, or store into the engine and call
 * refreshFromEngine() to see the panel follow. In sync mode the delay time comes from the tempo,
 * the division and the dot; in millisecond mode the knob sets it directly. Both modes share one
 * time knob, whose range is swapped, so several tests cross from one to the other and back.
 */
#include "panels/echo_reverb/DelayPanel.h"

#include "engine/TapTempo.h"
#include "engine/dsp/EchoEngine.h"
#include "panels/echo_reverb/EchoReverbTestSupport.h"
#include "panels/echo_reverb/EffectPanelDrawing.h"
#include "platform/MillisecondClock.h"

#include <cmath>

namespace
{
    class DelayPanelTest : public EchoReverbPanelTest
    {
    protected:
        DelayPanelTest()
        {
            panel = std::make_unique<DelayPanel> (echo, &tempo);
            panel->reportProblem = collectProblems();
            panel->setSize (710, 170);
        }

        // Setting the flag does not lay anything out, and JUCE skips resized() when the size stays
        // the same, so it is called by hand.
        void expand()
        {
            panel->expanded = true;
            panel->resized();
        }

        juce::String text (std::unique_ptr<KnobComponent>& knob) const { return knob->valueLabel.getText(); }

        EchoEngine echo;
        TapTempo tempo;
        // Declared last so that it is destroyed first, while the echo and the tempo it was given
        // still exist.
        std::unique_ptr<DelayPanel> panel;
    };

    // The clock source is a plain function that cannot capture anything, so the time it returns
    // lives at namespace scope.
    std::uint32_t fakeNow = 0;
    std::uint32_t fakeClock() { return fakeNow; }
}

TEST_F (DelayPanelTest, FreshPanelIsCollapsedWithTheEchoOnAndItsDefaultsShown)
{
    // Switched off beforehand, so that the check below shows the constructor writing the flag and
    // not the engine's own default.
    echo.enabled.store (false);
    DelayPanel fresh (echo, &tempo);
    fresh.setSize (710, 40);

    EXPECT_TRUE (echo.enabled.load()) << "building the panel switches the main echo on";
    EXPECT_FALSE (fresh.expanded);
    EXPECT_TRUE (fresh.delayButton.getToggleState());
    EXPECT_FALSE (fresh.syncOn);
    EXPECT_EQ (fresh.timeKnob->valueLabel.getText(), "375 ms");
    EXPECT_EQ (fresh.feedbackKnob->valueLabel.getText(), "31%");
    EXPECT_EQ (fresh.wetKnob->valueLabel.getText(), "1.00");
    EXPECT_EQ (fresh.toneKnob->valueLabel.getText(), "0.00");
    EXPECT_EQ (fresh.outputKnob->valueLabel.getText(), "1.00");
    EXPECT_EQ (fresh.presetButton.getButtonText(), "PRESET");
    EXPECT_EQ (fresh.bpmLabel.getText(), "-- BPM");
    EXPECT_EQ (fresh.divisionBox.getSelectedId(), 12);
    EXPECT_EQ (fresh.currentPresetIndex, -1);
    // The collapsed strip formats the same values its own way: the wet knob reads 1.00 while the
    // summary says 100%.
    EXPECT_EQ (fresh.summaryText(), juce::String::fromUTF8 ("TIME 375ms  \xe2\x80\xa2  FB 31%  \xe2\x80\xa2  WET 100%"));
    EXPECT_FALSE (fresh.lowButton.getToggleState());
    EXPECT_TRUE (fresh.midButton.getToggleState() && fresh.highButton.getToggleState());
}

TEST_F (DelayPanelTest, ExpandToggleFlipsTheViewAndOnlyDelayHasASizeWhenCollapsed)
{
    int layoutCalls = 0;
    panel->onLayoutChanged = [&] { ++layoutCalls; };

    // Collapsing is judged by empty bounds, not by visibility: a control without a size can
    // neither be seen nor hit.
    const auto onlyDelayHasSize = [this]
    {
        for (auto* c : panel->getChildren())
            if (c != &panel->delayButton && ! c->getBounds().isEmpty())
                return false;
        return ! panel->delayButton.getBounds().isEmpty();
    };

    panel->setSize (710, 40);
    EXPECT_TRUE (onlyDelayHasSize());

    // The toggle acts on the press, so no release is sent. In the 40 pixel strip this lands at
    // (680, 7). The panel flips its flag and calls onLayoutChanged, and the test then sets the new
    // height in the owner's place.
    pressAt (*panel, 710.0f - 30.0f, (40 - 26) / 2.0f);
    EXPECT_TRUE (panel->expanded);
    EXPECT_EQ (layoutCalls, 1);
    panel->setSize (710, 170);
    EXPECT_GT (panel->timeKnob->getWidth(), 0);
    EXPECT_GT (panel->presetButton.getWidth(), 0);
    // These two stay without a size even in the expanded view. They still hold the sync state and
    // the division, which mappings and the time knob work through.
    EXPECT_TRUE (panel->syncButton.getBounds().isEmpty() && panel->divisionBox.getBounds().isEmpty());

    pressAt (*panel, 710.0f - 6.0f, 6.0f);
    EXPECT_TRUE (panel->expanded) << "x = width - 6 lies outside the toggle";

    pressAt (*panel, 710.0f - 30.0f, 6.0f);
    EXPECT_FALSE (panel->expanded);
    EXPECT_EQ (layoutCalls, 2);
    panel->setSize (710, 40);
    EXPECT_TRUE (onlyDelayHasSize()) << "collapsing again hides everything but DELAY";
}

TEST_F (DelayPanelTest, TimeKnobRowStartsRightOfTheModeSwitchAtEveryWidth)
{
    expand();

    // From narrow to wide, the order from left to right has to hold: mode switch, time knob,
    // output knob, meter. The tape button also keeps 10 pixels clear of the right edge.
    for (auto width : { 472, 560, 640, 681, 710, 900, 1400 })
    {
        panel->setSize (width, 170);
        SCOPED_TRACE (width);
        EXPECT_GT (panel->timeKnob->getX(), panel->modeSwitch.getRight());
        EXPECT_LE (panel->outputKnob->getRight(), panel->meter.getX());
        EXPECT_LE (panel->tapeButton.getRight(), width - 10);
    }
}

TEST_F (DelayPanelTest, SyncedTimeFollowsTempoDivisionAndDot)
{
    struct Case { double bpm; int division; bool dotted; float expectedMs; };
    // A whole note lasts 60000 / bpm * 4, which is 2000 ms at 120 BPM. Division 12 is 3/16 of
    // that, 375 ms, and the dot makes it 562.5. At 90 BPM a whole note is 2666.67 ms, and division
    // 6 takes 3/8 of it, 1000 ms.
    const Case cases[] {
        { 120.0, 12, false, 375.0f },  { 120.0, 12, true, 562.5f },   { 120.0, 10, false, 333.3333f },
        { 120.0, 14, false, 125.0f },  { 120.0, 1, false, 1000.0f },  { 120.0, 5, false, 1000.0f },
        { 90.0, 6, false, 1000.0f },
    };

    tempo.bpm = 120.0;
    click (panel->modeSwitch);
    ASSERT_TRUE (panel->syncOn);

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM, division " + juce::String (c.division));
        tempo.bpm = c.bpm;
        // A click flips the toggle, so it is sent just when the state differs from the one the
        // case wants.
        if (panel->dotToggle.getToggleState() != c.dotted)
            click (panel->dotToggle);
        panel->divisionBox.setSelectedId (c.division, juce::sendNotificationSync);
        // Changing tempo.bpm notifies nobody, and selecting the ID the box already has sends no
        // change, as in the second case, so the time is applied explicitly.
        panel->applySyncedTime();

        EXPECT_NEAR (echo.delayMs.load(), c.expectedMs, 0.01f);
        EXPECT_EQ (panel->timeKnob->getSlider().getValue(), c.division);
        // Division IDs start at 1, the table at 0.
        EXPECT_EQ (panel->timeKnob->valueLabel.getText(), DelayPanel::noteDivisions()[(size_t) c.division - 1].text);
    }
}

TEST_F (DelayPanelTest, TimeKnobPicksTheDivisionInSyncModeAndMillisecondsOtherwise)
{
    tempo.bpm = 120.0;
    panel->setSyncEnabled (true);
    ASSERT_EQ (panel->timeKnob->getSlider().getMaximum(), 19.0);

    // Division 14 is 1/16, so 2000 ms / 16 gives 125 ms at 120 BPM.
    panel->timeKnob->getSlider().setValue (14.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 14);
    EXPECT_EQ (panel->divisionBox.getText(), "1/16");
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 125.0f);

    panel->setSyncEnabled (false);
    EXPECT_FALSE (panel->modeSwitch.state);
    EXPECT_EQ (panel->timeKnob->getSlider().getMaximum(), 1000.0);
    // Leaving sync keeps the time that was playing: the knob takes over 125 ms instead of going
    // back to an earlier value.
    EXPECT_FLOAT_EQ ((float) panel->timeKnob->getSlider().getValue(), 125.0f);

    panel->divisionBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 125.0f) << "the division box does nothing in MS mode";

    panel->timeKnob->getSlider().setValue (1000.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->timeKnob->valueLabel.getText(), "1.00 s");
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 1000.0f);
    // The read-out cuts decimals off instead of rounding, so 999.9 stays "999 ms" and the change
    // to seconds happens at 1000 exactly.
    panel->timeKnob->getSlider().setValue (999.9, juce::sendNotificationSync);
    EXPECT_EQ (panel->timeKnob->valueLabel.getText(), "999 ms");
}

TEST_F (DelayPanelTest, SyncThroughTheMappingMovesTheSwitchAndTheKnobRange)
{
    tempo.bpm = 120.0;
    // Chosen silently while sync is still off, so that the 500 ms below can come from nothing but
    // switching sync on: 1/4 of 2000 ms.
    panel->divisionBox.setSelectedId (8, juce::dontSendNotification);

    // The "delay_sync" mapping sets the hidden button with a synchronous click.
    panel->syncButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (panel->syncOn);
    EXPECT_TRUE (panel->modeSwitch.state);
    EXPECT_EQ (panel->timeKnob->getSlider().getMaximum(), 19.0);
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 500.0f);

    // The "delay_time" mapping moves the knob by proportion: the knob and the division agree.
    auto& slider = panel->timeKnob->getSlider();
    // Halfway through 1 to 19 is 10, the division that lasts a sixth of a whole note: 2000 / 6 =
    // 333.33 ms.
    slider.setValue (slider.proportionOfLengthToValue (0.5), juce::sendNotificationSync);
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 10);
    EXPECT_NEAR (echo.delayMs.load(), 333.333f, 0.01f);

    panel->syncButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (panel->syncOn);
    EXPECT_FALSE (panel->modeSwitch.state);
    // One slider serves both modes and just its range is swapped, so the reference taken above
    // stays valid.
    EXPECT_EQ (slider.getMaximum(), 1000.0);
    slider.setValue (slider.proportionOfLengthToValue (0.5), juce::sendNotificationSync);
    EXPECT_NEAR (echo.delayMs.load(), 500.0f, 0.5f) << "back in milliseconds, mid travel is 500 ms";
}

TEST_F (DelayPanelTest, SyncWithoutTempoAsksForOneAndKeepsTheTime)
{
    int requests = 0;
    panel->onTempoRequest = [&] { ++requests; };
    // 250 ms is not what the selected 1/8 D would give at 100 or 120 BPM, so a time written too
    // early would show.
    echo.setDelayTimeMs (250.0f);

    click (panel->modeSwitch);
    EXPECT_EQ (requests, 1);
    EXPECT_EQ (panel->bpmLabel.getText(), "...detecting");
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 250.0f);
    EXPECT_EQ (panel->timeKnob->valueLabel.getText(), "1/8 D");

    // The "detecting" text lasts until the next tick, which finds no tempo and puts the dashes
    // back.
    panel->timerCallback();
    EXPECT_EQ (panel->bpmLabel.getText(), "-- BPM");

    // A tempo from anywhere reaches the synced time within one tick.
    tempo.bpm = 100.0;
    panel->timerCallback();
    EXPECT_EQ (panel->bpmLabel.getText(), "100.0 BPM");
    // A whole note at 100 BPM is 2400 ms, and 3/16 of it is 450 ms.
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 450.0f);

    tempo.bpm = 120.0;
    // Refreshing the label is enough to carry a new tempo into the synced time; no tick is needed.
    panel->updateBpmLabel();
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 375.0f);
}

TEST_F (DelayPanelTest, TapSetsTheTempoAndOnlyMovesTheEchoInSyncMode)
{
    MillisecondClock::setSource (fakeClock);
    // Tempo depends on the gaps between taps, so each tap sets the fake time first and clicks
    // afterwards.
    const auto tapAt = [this] (std::uint32_t ms) { fakeNow = ms; click (panel->tapButton); };

    echo.setDelayTimeMs (200.0f);
    tapAt (10000);
    // A gap of 500 ms gives 60000 / 500 = 120 BPM.
    tapAt (10500);
    EXPECT_NEAR (tempo.bpm, 120.0, 1.0e-6);
    EXPECT_EQ (panel->bpmLabel.getText(), "120.0 BPM");
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 200.0f) << "MS mode: a tap changes the tempo only";

    panel->setSyncEnabled (true);
    // The gap is now 600 ms, and the tempo follows the mean of both gaps, (500 + 600) / 2 = 550
    // ms, or about 109.1 BPM. In sync mode the echo moves along, to 550 * 4 * 3 / 16 = 412.5 ms.
    tapAt (11100);
    EXPECT_NEAR (tempo.bpm, 60000.0 / 550.0, 1.0e-6);
    EXPECT_NEAR (echo.delayMs.load(), 60000.0 / tempo.bpm * 4.0 * 3.0 / 16.0, 0.01);

    // The source is set through a static call and outlives this fixture, so the fake is taken out
    // again for later tests. The checks above are EXPECTs, which do not return early and skip this
    // line.
    MillisecondClock::setSource (nullptr);
}

TEST_F (DelayPanelTest, KnobsWriteTheEchoAndShowTheirText)
{
    // 1.15 has no exact binary form and times 100 falls just short of 115. The text cuts decimals
    // off and shows 114%, while the engine still receives 1.15.
    panel->feedbackKnob->getSlider().setValue (1.15, juce::sendNotificationSync);
    EXPECT_EQ (panel->feedbackKnob->valueLabel.getText(), "114%");
    EXPECT_FLOAT_EQ (echo.feedback.load(), 1.15f);
    panel->feedbackKnob->getSlider().setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (panel->feedbackKnob->valueLabel.getText(), "100%");

    // Starts at a value no feedback setting here uses, so a callback that never ran cannot pass
    // for one that did.
    float mirrored = -1.0f;
    panel->onFeedbackChanged = [&] (float v) { mirrored = v; };
    panel->feedbackKnob->getSlider().setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (mirrored, 0.5f);

    panel->wetKnob->getSlider().setValue (0.25, juce::sendNotificationSync);
    panel->toneKnob->getSlider().setValue (0.6, juce::sendNotificationSync);
    panel->outputKnob->getSlider().setValue (0.8, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (echo.mix.load(), 0.25f);
    EXPECT_FLOAT_EQ (echo.damp.load(), 0.6f);
    EXPECT_FLOAT_EQ (echo.output.load(), 0.8f);
    EXPECT_EQ (panel->wetKnob->valueLabel.getText(), "0.25");
}

TEST_F (DelayPanelTest, ValuesThatAreNotNumbersTakeTheDefaultInsteadOfReachingTheEcho)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // Moved off its default first: infinity then has to bring back 1.0, and merely ignoring the
    // bad value would leave 0.3.
    panel->wetKnob->getSlider().setValue (0.3, juce::sendNotificationSync);
    panel->wetKnob->getSlider().setValue (inf, juce::sendNotificationSync);
    panel->timeKnob->getSlider().setValue (nan, juce::sendNotificationSync);
    panel->feedbackKnob->getSlider().setValue (nan, juce::sendNotificationSync);

    EXPECT_FLOAT_EQ (echo.mix.load(), 1.0f);
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 375.0f);
    EXPECT_FLOAT_EQ (echo.feedback.load(), 0.31f);
    EXPECT_TRUE (std::isfinite (panel->timeKnob->getSlider().getValue()));

    // Typed into the read-out, as a performer would.
    for (auto* typed : { "nan", "inf", "-inf" })
    {
        auto& readout = panel->outputKnob->valueLabel;
        readout.showEditor();
        ASSERT_NE (readout.getCurrentTextEditor(), nullptr);
        // The false given to hideEditor() means that the typed text is not discarded, so it goes
        // through the label's normal path into the slider.
        readout.getCurrentTextEditor()->setText (typed, false);
        readout.hideEditor (false);
        EXPECT_TRUE (std::isfinite (echo.output.load())) << typed;
        EXPECT_TRUE (std::isfinite (panel->outputKnob->getSlider().getValue())) << typed;
    }
}

TEST_F (DelayPanelTest, BandButtonsWriteTheEchoAndReportAllThreeFlags)
{
    std::vector<std::array<bool, 3>> reports;
    panel->onBandsChanged = [&] (bool low, bool mid, bool top) { reports.push_back ({ low, mid, top }); };

    // LOW starts off, MID and HIGH on, so one click each leaves LOW alone. Every click sends one
    // report holding all three flags, not just the one that changed.
    click (panel->lowButton);
    click (panel->midButton);
    click (panel->highButton);

    EXPECT_TRUE (echo.bandLow.load());
    EXPECT_FALSE (echo.bandMid.load() || echo.bandTop.load());
    EXPECT_TRUE (echo.lpOn.load()) << "LOW alone low-passes the echo's input";
    EXPECT_FLOAT_EQ (echo.lpFreq.load(), 200.0f);
    ASSERT_EQ (reports.size(), 3u);
    EXPECT_EQ (reports.back(), (std::array<bool, 3> { true, false, false }));

    // This is the display direction: it moves the buttons without writing the engine or calling
    // onBandsChanged, so the number of reports stays at 3.
    panel->setBandButtons (false, true, true);
    EXPECT_TRUE (echo.bandLow.load()) << "setting the buttons leaves the engine alone";
    EXPECT_EQ (reports.size(), 3u);
}

TEST_F (DelayPanelTest, DelayOffDimsThePanelAndRefreshFollowsTheEngine)
{
    click (panel->delayButton);
    EXPECT_FALSE (echo.enabled.load());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 0.4f);

    // Written behind the panel's back; its controls are checked after refreshFromEngine() has read
    // the fields.
    echo.enabled.store (true);
    echo.mix.store (0.42f);
    echo.send1.store (true);
    echo.hold.store (true);
    echo.bandLow.store (true);
    panel->refreshFromEngine();

    EXPECT_TRUE (panel->delayButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 1.0f);
    EXPECT_EQ (panel->wetKnob->valueLabel.getText(), "0.42");
    EXPECT_TRUE (panel->send1Button.getToggleState() && panel->infButton.getToggleState());
    EXPECT_TRUE (panel->lowButton.getToggleState());

    echo.enabled.store (false);
    panel->refreshFromEngine();
    EXPECT_FALSE (panel->delayButton.getToggleState());
    EXPECT_FLOAT_EQ (panel->getAlpha(), 0.4f);
}

TEST_F (DelayPanelTest, RefreshInSyncModeKeepsTheDivisionOnTheKnob)
{
    tempo.bpm = 120.0;
    panel->setSyncEnabled (true);
    panel->divisionBox.setSelectedId (8, juce::sendNotificationSync);

    // 640 ms differs from the 500 ms that 1/4 gives at 120 BPM. A refresh that applied the
    // division again would overwrite it, and one that put milliseconds on the knob would lose
    // division 8.
    echo.setDelayTimeMs (640.0f);
    panel->refreshFromEngine();

    EXPECT_EQ (panel->timeKnob->getSlider().getValue(), 8.0);
    EXPECT_EQ (panel->timeKnob->valueLabel.getText(), "1/4");
    EXPECT_EQ (panel->divisionBox.getSelectedId(), 8);
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 640.0f) << "the engine runs the time it was given";
}

TEST_F (DelayPanelTest, FindControlForParameterMatchesSuffixesExactly)
{
    // The sync suffix leads to the button that carries the state, not to the visible mode switch.
    // Matching is case-sensitive, and a suffix that still has its "delay_" prefix, or an empty
    // one, finds nothing.
    const std::pair<const char*, juce::Component*> expected[] {
        { "time", panel->timeKnob.get() },     { "feedback", panel->feedbackKnob.get() },
        { "mix", panel->wetKnob.get() },       { "output", panel->outputKnob.get() },
        { "tone", panel->toneKnob.get() },     { "band_low", &panel->lowButton },
        { "band_mid", &panel->midButton },     { "band_top", &panel->highButton },
        { "sync", &panel->syncButton },        { "Time", nullptr },
        { "delay_time", nullptr },             { "", nullptr },
    };

    for (auto& [suffix, control] : expected)
        EXPECT_EQ (panel->findControlForParameter (suffix), control) << suffix;
}

TEST_F (DelayPanelTest, CollapsedStripLightsSegmentsByLevel)
{
    // All 12 segments are lit from 0.4 upwards, so 0.2 lights 0.2 / 0.4 * 12 = 6. Higher levels
    // stop at 12, while negative levels and NaN light none.
    const std::pair<float, int> cases[] { { 0.0f, 0 }, { 0.2f, 6 }, { 0.4f, 12 }, { 3.0f, 12 },
                                          { -1.0f, 0 }, { std::numeric_limits<float>::quiet_NaN(), 0 } };

    for (auto& [level, lit] : cases)
        EXPECT_EQ (EffectPanelDrawing::litSegments (level), lit) << level;

    float level = 0.4f;
    // A single level feeds both sides of the meter, and it is fetched on the tick.
    panel->levelSource = [&] { return level; };
    panel->timerCallback();
    EXPECT_FLOAT_EQ (panel->meter.inputLeft.load(), 0.4f);
    EXPECT_FLOAT_EQ (panel->meter.inputRight.load(), 0.4f);
}
