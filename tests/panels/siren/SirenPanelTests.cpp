/*
 * Tests the siren panel as a user meets it: buttons are clicked, knobs turned, and the panel is
 * laid out and painted, with the AudioEngine behind it checked along the way. Most actions reach
 * the engine at once, so their results are read directly; changes made in the engine come back
 * through the message loop, so those tests pump messages until a condition holds. Tests with
 * simulated mouse input first place the panel in a SirenTest::Window. The fixture leaves the
 * construction's send announcement in the queue, so a test that reads echoSends or reverbSends
 * must allow for it.
 */
#include "panels/PanelTestSupport.h"
#include "panels/siren/SirenPanel.h"
#include "panels/siren/SirenTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    constexpr int panelWidth = 1424, expandedHeight = 240, collapsedHeight = 40;

    /** The console's wiring of the panel: the sends go into the engine, as the console does it. */
    class SirenPanelTest : public MessageThreadTest
    {
    protected:
        SirenPanelTest()
        {
            panel = std::make_unique<SirenPanel> (engine->siren, *engine);
            panel->onEchoSendChanged = [this] (float v) { echoSends.push_back (v); engine->sirenDelaySend = v; };
            panel->onReverbSendChanged = [this] (float v) { reverbSends.push_back (v); engine->sirenReverbSend = v; };
            panel->onLayoutChanged = [this] { ++layoutChanges; };
            panel->expanded = true;
            panel->setBounds (0, 0, panelWidth, expandedHeight);
        }

        SirenEngine& siren() { return engine->siren; }
        juce::String text (KnobComponent& k) { return k.valueLabel.getText(); }

        void collapse()
        {
            // Set before the bounds, because the layout that the new size triggers depends on it.
            panel->expanded = false;
            panel->setBounds (0, 0, panelWidth, collapsedHeight);
        }

        // The panel is built from references to the engine, so the engine is declared first and
        // destroyed after it.
        std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine>();
        std::unique_ptr<SirenPanel> panel;
        std::vector<float> echoSends, reverbSends;
        int layoutChanges = 0;
    };
}

TEST_F (SirenPanelTest, StartsOnClassicWailWithTheSendsOfItsKnobs)
{
    // The starting sends are announced by a message, so both lists are still empty until the queue
    // runs.
    drainMessages();
    EXPECT_EQ (echoSends, std::vector<float> { 1.0f });
    EXPECT_EQ (reverbSends, std::vector<float> { 0.75f });
    EXPECT_FLOAT_EQ (engine->sirenDelaySend.load(), 1.0f);
    EXPECT_FLOAT_EQ (engine->sirenReverbSend.load(), 0.75f);

    EXPECT_EQ (siren().engine.load(), 1);
    EXPECT_TRUE (panel->vorlaPanel->isVisible());
    EXPECT_FALSE (panel->pitchKnob->isVisible());
    EXPECT_EQ (panel->presetButton.getButtonText(), "CLASSIC WAIL");
    EXPECT_FLOAT_EQ (siren().voice.voPitch.load(), 250.0f);
    EXPECT_FLOAT_EQ (siren().voice.voDepth.load(), 17.5f);
    EXPECT_FLOAT_EQ (siren().voice.voRate.load(), 1.23f);
    EXPECT_EQ (siren().voice.voRoute.load(), 2);
    EXPECT_FLOAT_EQ (siren().voice.voDrive.load(), 4.0f);
    EXPECT_TRUE (engine->sirenDelay.enabled.load());

    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    SirenTest::click (panel->zb2Button);
    EXPECT_EQ (siren().engine.load(), 0);
    // 150 Hz lies between step 3 (139 Hz, C#3) and step 4 (165 Hz, E3). The knob goes to the
    // nearer step, but its text is taken from the frequency that plays, which is closest to D3 at
    // about 147 Hz. Switching engines therefore leaves the pitch itself unchanged.
    EXPECT_FLOAT_EQ (siren().pitch.load(), 150.0f) << "ZB 2 plays the engine default";
    EXPECT_EQ (panel->pitchKnob->getSlider().getValue(), 3.0) << "PITCH stands on its step nearest to it (139 Hz)";
    EXPECT_EQ (text (*panel->pitchKnob), "D3") << "and names the note that plays, not the step's C#3";
    EXPECT_EQ (text (*panel->modRateKnob), juce::String (siren().modRate.load(), 2) + " Hz");

    // Turned, the knob plays its own steps again.
    panel->pitchKnob->getSlider().setValue (4.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (siren().pitch.load(), 165.0f);
    EXPECT_EQ (text (*panel->pitchKnob), "E3");
    panel->pitchKnob->getSlider().setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (text (*panel->pitchKnob), "C#3");
    EXPECT_EQ (text (*panel->toneKnob), "35%");
    EXPECT_TRUE (panel->pitchKnob->isVisible());
    EXPECT_FALSE (panel->vorlaPanel->isVisible());
}

TEST_F (SirenPanelTest, SendAnnouncementOfADeletedPanelDoesNothing)
{
    // Deleted before any message has run, so the announcement is still queued. Pumping then lets
    // it run with the panel gone, and it must neither touch the panel nor call its callbacks.
    panel.reset();
    pumpFor (50);
    EXPECT_TRUE (echoSends.empty());
    EXPECT_TRUE (reverbSends.empty());
}

TEST_F (SirenPanelTest, KnobTextsAndTheValuesTheyWrite)
{
    panel->switchEngine (0);

    // Many rows sit near an end of a knob's range, where the text changes from a number to a word
    // such as HOLD, SHORT, OFF, BRIGHT or DARK. The engine still receives the exact number, for
    // example 4.9 under HOLD. Output is shown in decibels: 20 * log10 (0.75) is -2.5, and 0 has no
    // logarithm, hence -inf. The 12.7 Hz row shows that the fraction is cut off, not rounded.
    const struct { KnobComponent& knob; double value; const char* text; std::function<float()> written; double expected; } cases[] {
        { *panel->pitchKnob,    0.0,   "E2",      [&] { return siren().pitch.load(); },    82.41 },
        { *panel->pitchKnob,    6.0,   "A3",      [&] { return siren().pitch.load(); },    220.0 },
        { *panel->pitchKnob,    11.0,  "C5",      [&] { return siren().pitch.load(); },    523.25 },
        { *panel->modRateKnob,  0.0,   "0.33 Hz", [&] { return siren().modRate.load(); },  0.33 },
        { *panel->modDepthKnob, 0.0,   "OFF",     [&] { return siren().modDepth.load(); }, 0.0 },
        { *panel->modDepthKnob, 24.0,  "24 st",   [&] { return siren().modDepth.load(); }, 24.0 },
        { *panel->decayKnob,    4.9,   "HOLD",    [&] { return siren().decay.load(); },    4.9 },
        { *panel->decayKnob,    0.019, "SHORT",   [&] { return siren().decay.load(); },    0.019 },
        { *panel->decayKnob,    0.3,   "300 ms",  [&] { return siren().decay.load(); },    0.3 },
        { *panel->glideKnob,    0.004, "OFF",     [&] { return siren().porta.load(); },    0.004 },
        { *panel->toneKnob,     0.95,  "BRIGHT",  [&] { return siren().tone.load(); },     0.95 },
        { *panel->toneKnob,     0.05,  "DARK",    [&] { return siren().tone.load(); },     0.05 },
        { *panel->outputKnob,   0.75,  "-2.5 dB", [&] { return siren().volume.load(); },   0.75 },
        { *panel->outputKnob,   1.0,   "0.0 dB",  [&] { return siren().volume.load(); },   1.0 },
        { *panel->outputKnob,   0.0,   "-inf",    [&] { return siren().volume.load(); },   0.0 },
        { *panel->wobRateKnob,  12.7,  "12 Hz",   [&] { return siren().lfo2Rate.load(); }, 12.7 },
        { *panel->wobbleKnob,   0.0,   "0.00 st", [&] { return siren().lfo2Depth.load(); }, 0.0 },
    };

    for (auto& c : cases)
    {
        // A slider set to the value it already has sends no notification. It is moved away first,
        // to 0 or, for the rows that test 0, to 1, so that the second call surely writes to the
        // engine and renews the text.
        c.knob.getSlider().setValue (c.value == 0.0 ? 1.0 : 0.0, juce::sendNotificationSync);
        c.knob.getSlider().setValue (c.value, juce::sendNotificationSync);
        EXPECT_EQ (text (c.knob), c.text) << c.knob.titleLabel.getText() << " at " << c.value;
        EXPECT_NEAR (c.written(), c.expected, 1e-4) << c.knob.titleLabel.getText() << " at " << c.value;
    }
}

TEST_F (SirenPanelTest, HoldKeepsTheGateThroughATriggerAndAnEngineSwitchReleasesIt)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    panel->switchEngine (0);

    SirenTest::click (panel->holdButton);
    EXPECT_TRUE (panel->holdLatched);
    EXPECT_TRUE (siren().gate.load());

    // Press and release are sent separately because the gate has to be checked between them.
    SirenTest::press (panel->triggerButton);
    EXPECT_TRUE (siren().gate.load());
    SirenTest::release (panel->triggerButton);
    EXPECT_TRUE (siren().gate.load()) << "the release is ignored while HOLD is latched";

    // ZB 2 is playing, so this click is a real change of engine: it closes the gate and clears
    // both the latch and its lamp.
    SirenTest::click (panel->zb1Button);
    EXPECT_FALSE (siren().gate.load());
    EXPECT_FALSE (panel->holdLatched);
    EXPECT_FALSE (panel->holdButton.getToggleState());
    EXPECT_EQ (siren().engine.load(), 1);

    // Without HOLD the trigger plays only while it is held, even when let go elsewhere.
    SirenTest::press (panel->triggerButton);
    EXPECT_TRUE (siren().gate.load());
    // The negative coordinates put the release outside the button's own area.
    SirenTest::release (panel->triggerButton, juce::Point<float> (-600.0f, -20.0f));
    EXPECT_FALSE (siren().gate.load());
}

TEST_F (SirenPanelTest, TheActiveEngineButtonStillSilencesButLeavesTheWails)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    SirenTest::click (panel->holdButton);
    // Set in the engine directly, so a later change can only come from the engine buttons.
    siren().voice.wailFast = true;

    SirenTest::click (panel->zb1Button);
    EXPECT_EQ (siren().engine.load(), 1);
    EXPECT_TRUE (panel->zb1Button.getToggleState()) << "a click shows the engine, it does not flip the button";
    EXPECT_FALSE (siren().gate.load());
    EXPECT_FALSE (panel->holdLatched);
    EXPECT_TRUE (siren().voice.wailFast.load()) << "the engine did not change, so the wail is not released";

    // This click does change the engine, and so it also releases the wail that the click on ZB 1
    // left on.
    SirenTest::click (panel->zb2Button);
    EXPECT_FALSE (siren().voice.wailFast.load());
    EXPECT_FALSE (panel->zb1Button.getToggleState());
    EXPECT_TRUE (panel->zb2Button.getToggleState());
}

TEST_F (SirenPanelTest, ShapeButtonsAndRouteCellsDrawTheLearnHighlightThemselves)
{
    panel->switchEngine (0);
    auto& wave = *panel->waveButtons[0];
    auto& cell = panel->vorlaPanel->routeCell (0);
    // The cell gets a fixed size so that its picture does not depend on the layout of the panel
    // around it.
    cell.setSize (34, 31);

    // Both reference pictures are taken before learn mode starts, which leaves the highlight as
    // the difference to look for.
    const auto plainWave = SirenTest::render (wave);
    const auto plainCell = SirenTest::render (cell);
    ScopedLearnModes learning (true, false);
    EXPECT_FALSE (imagesEqual (SirenTest::render (wave), plainWave));
    EXPECT_FALSE (imagesEqual (SirenTest::render (cell), plainCell));

    armedLearnComponent = &wave;
    EXPECT_TRUE (imagesEqual (SirenTest::render (wave), plainWave)) << "the armed control draws no highlight";
    // Cleared while the panel still exists, so that it is not left pointing at a deleted button.
    armedLearnComponent = nullptr;
}

TEST_F (SirenPanelTest, HoldGoesOffWhenTheGateIsClosedElsewhere)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    SirenTest::click (panel->holdButton);
    ASSERT_TRUE (panel->holdLatched);

    // This goes past the panel, which still believes HOLD is latched until its own check in the
    // message loop finds the gate closed.
    siren().setGate (false);
    EXPECT_TRUE (pumpUntil ([&] { return ! panel->holdLatched && ! panel->holdButton.getToggleState(); }));
}

TEST_F (SirenPanelTest, PitchAndAmpAreIndependentLamps)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    panel->switchEngine (0);

    // As a preset with both destinations leaves them.
    panel->modPitchButton.setToggleState (true, juce::dontSendNotification);
    panel->modAmpButton.setToggleState (true, juce::dontSendNotification);
    // 5 is the pitch bit 1 plus the amplitude bit 4. It is written by hand because lamps set
    // without a notification do not reach the engine.
    siren().modDestFlags = 5;
    EXPECT_TRUE (panel->modPitchButton.getToggleState());
    EXPECT_TRUE (panel->modAmpButton.getToggleState());

    SirenTest::click (panel->modAmpButton);
    EXPECT_TRUE (panel->modPitchButton.getToggleState()) << "turning AMP off leaves PITCH on";
    EXPECT_FALSE (panel->modAmpButton.getToggleState());
    EXPECT_EQ (siren().modDestFlags.load(), 1);

    // Clearing the last bit would leave the LFO without a target, so the flags return to 1
    // although the pitch lamp is now dark.
    SirenTest::click (panel->modPitchButton);
    EXPECT_EQ (siren().modDestFlags.load(), 1) << "with neither lamp lit the LFO still moves the pitch";
}

TEST_F (SirenPanelTest, ChoosingThePitchLeavesManualModeAndMakesTheSweepAudible)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    panel->switchEngine (0);
    SirenTest::click (panel->modPitchButton);   // off
    SirenTest::click (panel->modAmpButton);     // on: AMP only
    EXPECT_EQ (siren().modDestFlags.load(), 4);

    SirenTest::click (panel->manualButton);
    EXPECT_EQ (siren().mode.load(), 1);
    // Both values are made too small for an audible sweep, so that choosing the pitch has to raise
    // them: the rate to 0.5 Hz, which is step 1 of its knob, and the depth to 12 semitones. The
    // knobs must move along with the engine.
    siren().modRate = 0.01f;
    siren().modDepth = 0.0f;

    SirenTest::click (panel->modAmpButton);     // AMP off: nothing on, pitch by default
    EXPECT_EQ (siren().mode.load(), 2) << "the pitch target leaves manual mode";
    EXPECT_FALSE (panel->manualButton.getToggleState());
    EXPECT_FLOAT_EQ (siren().modRate.load(), 0.5f);
    EXPECT_EQ (panel->modRateKnob->getSlider().getValue(), 1.0);
    EXPECT_FLOAT_EQ (siren().modDepth.load(), 12.0f);
    EXPECT_EQ (panel->modDepthKnob->getSlider().getValue(), 12.0);

    SirenTest::click (panel->manualButton);
    SirenTest::click (panel->manualButton);
    EXPECT_EQ (siren().mode.load(), 2) << "MAN off restores the mode it saved";
}

TEST_F (SirenPanelTest, WaveAndLfoButtonsActOnThePress)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    panel->switchEngine (0);
    auto& waves = panel->waveButtons;

    // Only pressed, not released: everything checked up to the release below must already have
    // happened on the mouse down.
    SirenTest::press (*waves[SirenPanel::WaveButton::sub]);
    // SUB is waveform 0, the sine, with subOn added. The waveform number alone would match two
    // lamps, so the sine lamp also has to look at subOn.
    EXPECT_EQ (siren().waveform.load(), 0);
    EXPECT_TRUE (siren().subOn.load());
    EXPECT_TRUE (waves[SirenPanel::WaveButton::sub]->selected);
    EXPECT_FALSE (waves[SirenPanel::WaveButton::sine]->selected) << "the sine lamp stays dark under SUB";
    SirenTest::release (*waves[SirenPanel::WaveButton::sub]);

    // Any other wave must also switch subOn off, or the sub would go on sounding under the pulse.
    SirenTest::click (*waves[SirenPanel::WaveButton::pulse]);
    EXPECT_EQ (siren().waveform.load(), 3);
    EXPECT_FALSE (siren().subOn.load());
    EXPECT_FALSE (waves[SirenPanel::WaveButton::sub]->selected);

    SirenTest::click (*panel->lfoShapeButtons[2]);
    EXPECT_EQ (siren().lfoWave.load(), 2);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel->lfoShapeButtons[(size_t) i]->selected, i == 2);
}

TEST_F (SirenPanelTest, SendTogglesZeroTheirKnobAndBringItBack)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    // Lets the construction's announcement through now, so that the clear below removes it along
    // with the 0.6 just set and the later counts belong to the toggles alone.
    pumpFor (30);
    panel->delaySendKnob->getSlider().setValue (0.6, juce::sendNotificationSync);
    echoSends.clear();

    SirenTest::click (panel->delaySendButton);
    // Each click is waited for before the next, which keeps the two sends apart and fixes their
    // order, 0 and then 0.6.
    EXPECT_TRUE (pumpUntil ([&] { return echoSends.size() == 1; }));
    SirenTest::click (panel->delaySendButton);
    EXPECT_TRUE (pumpUntil ([&] { return echoSends.size() == 2; }));
    EXPECT_EQ (echoSends, (std::vector<float> { 0.0f, 0.6f }));
    EXPECT_FLOAT_EQ (engine->sirenDelaySend.load(), 0.6f);

    SirenTest::click (panel->reverbSendButton);
    // This list still holds the announced 0.75, so the last entry is checked and not the count.
    EXPECT_TRUE (pumpUntil ([&] { return ! reverbSends.empty() && reverbSends.back() == 0.0f; }));
}

TEST_F (SirenPanelTest, PresetArrowsWrapAroundTheActiveTable)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    // 26 is the last of the 27 ZB 1 rows, so the next step has to wrap to 0.
    panel->currentTransistorPreset = 26;
    SirenTest::click (panel->nextPresetButton);
    EXPECT_EQ (panel->currentTransistorPreset, 0);
    EXPECT_EQ (panel->presetButton.getButtonText(), "CLASSIC WAIL");

    SirenTest::click (panel->previousPresetButton);
    EXPECT_EQ (panel->currentTransistorPreset, 26);

    // ZB 2 has its own table and its own index; there a step back from 0 wraps to 62, the last of
    // 63 rows.
    panel->switchEngine (0);
    panel->currentFactoryPreset = 0;
    SirenTest::click (panel->previousPresetButton);
    EXPECT_EQ (panel->currentFactoryPreset, 62);
    SirenTest::click (panel->nextPresetButton);
    EXPECT_EQ (panel->currentFactoryPreset, 0);
}

TEST_F (SirenPanelTest, SpinThrowsTheSirenEchoFromOnsPlace)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    auto& strip = *panel->delayStrip;
    strip.feedbackKnob->getSlider().setValue (0.35, juce::sendNotificationSync);
    // Switched off first, so that the press has to turn the echo on as well as raise its feedback.
    engine->sirenDelay.enabled = false;

    // The strip keeps a 3 px margin on each side, and two buttons share the rest with a 3 px gap.
    // In a strip 104 px wide, inner is 98 and each button is (98 - 3) / 2 = 47 px wide.
    const auto inner = strip.getWidth() - 6;
    EXPECT_EQ (panel->spinButton.getBounds(), juce::Rectangle<int> (strip.getX() + 3, strip.getY() + 3, (inner - 3) / 2, 20))
        << "SPIN sits exactly where the strip's ON button would";
    EXPECT_TRUE (strip.onButton.getBounds().isEmpty());

    SirenTest::press (panel->spinButton);
    EXPECT_TRUE (engine->sirenDelay.enabled.load());
    EXPECT_FLOAT_EQ (engine->sirenDelay.feedback.load(), 1.1f);
    SirenTest::release (panel->spinButton);
    EXPECT_FLOAT_EQ (engine->sirenDelay.feedback.load(), 0.35f);
    EXPECT_FLOAT_EQ (engine->sirenDelay.feedbackGlideSeconds.load(), 1.6f);
}

TEST_F (SirenPanelTest, ExpandToggleAndScopeMenu)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    // The tab's rectangle is filled in by painting, so without this first paint there would be
    // nothing to click on.
    SirenTest::render (*panel);   // paints the SCOPE tab
    ASSERT_FALSE (panel->scopeTab.isEmpty());

    const std::vector<std::pair<int, juce::String>> order {
        { 1, "Pitch over time" }, { 2, "Scrolling waveform" }, { 3, "Split: wave + pitch" }, { 5, "Note ladder" },
        { 0, "" }, { 4, "Classic (original)" },
    };
    ASSERT_EQ (SirenPanel::displayMenuItems.size(), order.size());

    for (size_t i = 0; i < order.size(); ++i)
    {
        EXPECT_EQ (SirenPanel::displayMenuItems[i].id, order[i].first);
        EXPECT_EQ (juce::String (SirenPanel::displayMenuItems[i].name), order[i].second);
    }

    // Menu ids and display modes are numbered differently: ids 1 to 3 select modes 0 to 2, while 4
    // and 5 select the modes of the same number.
    for (auto [id, mode] : { std::pair { 1, 0 }, std::pair { 2, 1 }, std::pair { 3, 2 }, std::pair { 4, 4 }, std::pair { 5, 5 } })
    {
        panel->displayMenuResult (id);
        EXPECT_EQ (panel->displayMode, mode);
    }

    panel->displayMenuResult (0);
    EXPECT_EQ (panel->displayMode, 5) << "a dismissed menu changes nothing";

    // Looked at before any message runs: a menu closes itself once another test's window on the
    // same display has taken the focus.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();
    SirenTest::click (*panel, panel->scopeTab.getCentre().toFloat());
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "the SCOPE tab opens the display menu";
    ASSERT_TRUE (PanelTest::waitForWindowsToGo (windowsBefore));
    EXPECT_EQ (panel->displayMode, 5);

    // A press on the screen outside the tab does nothing; the toggle box only toggles.
    SirenTest::click (*panel, panel->screenArea.getCentre().toFloat());
    EXPECT_EQ (layoutChanges, 0);
    // 18 px in from the right edge and 12 px down lies inside the toggle box. It flips expanded
    // and reports one layout change; the fixture only counts the report and does not resize the
    // panel.
    SirenTest::click (*panel, juce::Point<float> ((float) panelWidth - 18.0f, 12.0f));
    EXPECT_FALSE (panel->expanded);
    EXPECT_EQ (layoutChanges, 1);
}

TEST_F (SirenPanelTest, NoteLadderSpanIsBoundedWhateverTheVoiceHolds)
{
    // 440 Hz is MIDI note 69. The span starts one note below it and ends one past the top of the
    // sweep: 69 + 12 + 1 = 82. A depth of 0 or NaN counts as 1 and gives 71; a huge depth counts
    // as 48 and gives 68 to 118, a length of 50.
    EXPECT_EQ (SirenPanel::noteLadderSpan (440.0, 12.0), juce::Range<int> (68, 82));
    EXPECT_EQ (SirenPanel::noteLadderSpan (440.0, 0.0), juce::Range<int> (68, 71)) << "at least one semitone of range";
    EXPECT_EQ (SirenPanel::noteLadderSpan (440.0, 1.0e30).getLength(), 50) << "depth used as 48 semitones";
    EXPECT_EQ (SirenPanel::noteLadderSpan (440.0, std::nan ("")), juce::Range<int> (68, 71));
    // Without a finite pitch there is no note to start from, so the span is empty.
    EXPECT_TRUE (SirenPanel::noteLadderSpan (std::numeric_limits<double>::infinity(), 12.0).isEmpty());

    // A damaged slot's depth must not hang the paint.
    siren().voice.voDepth = 1.0e30f;
    siren().setGate (true);
    // Mode 5 is the note ladder, the display that draws this span.
    panel->displayMode = 5;
    // No check follows either paint: the test passes when both return, first with the huge depth
    // and then with a pitch that is not a number.
    SirenTest::render (*panel);
    siren().voice.voPitch = std::numeric_limits<float>::quiet_NaN();
    SirenTest::render (*panel);
    siren().setGate (false);
}

TEST_F (SirenPanelTest, LayoutOfBothEnginesAndTheCollapsedRow)
{
    // ZB 1: TRIGGER takes 56 % of the performance column and the transistor panel covers both boxes.
    const auto column = panel->triggerButton.getBounds().getUnion (panel->holdButton.getBounds());
    // The column is the area from TRIGGER to HOLD, and the 6 px gap between them is taken off
    // before the 56 % is worked out.
    EXPECT_NEAR (panel->triggerButton.getHeight(), 0.56 * (column.getHeight() - 6), 1.0);
    // withTop moves the top edge alone, so the expected area grows upwards by 7 px and keeps its
    // bottom.
    EXPECT_EQ (panel->vorlaPanel->getBounds(), panel->oscillatorBox.getUnion (panel->lfoBox).withTop (panel->oscillatorBox.getY() - 7));
    // The last child is painted over the others and is the first to get the mouse, which the
    // transistor panel needs because the controls it covers lie beneath it.
    EXPECT_EQ (panel->getChildren().getLast(), panel->vorlaPanel.get()) << "brought to front";

    panel->switchEngine (0);
    EXPECT_EQ (panel->triggerButton.getHeight(), 56);
    EXPECT_FALSE (panel->retriggerButton.getBounds().isEmpty());
    EXPECT_EQ (panel->waveButtons[4]->getX() - panel->waveButtons[0]->getX(), 138);
    EXPECT_EQ (panel->modAmpButton.getX() - panel->lfoShapeButtons[0]->getX(), 176);
    EXPECT_TRUE (panel->oscillatorBox.getRight() < panel->lfoBox.getX());
    EXPECT_TRUE (panel->delayBox.getRight() < panel->effectsBox.getX());
    EXPECT_TRUE (panel->screenArea.getRight() <= panelWidth - 6);

    collapse();
    // At this width x is 117 + 1424 - 507 = 1034. The button keeps its distance from the right
    // edge, so a wider panel moves it to the right.
    EXPECT_EQ (panel->presetButton.getBounds(), juce::Rectangle<int> (117 + panelWidth - 507, 7, 92, 24));
    EXPECT_EQ (panel->holdButton.getRight() + 12, panel->zb1Button.getX());
    // Controls that have no place in the collapsed row are given empty bounds, so they can neither
    // be seen nor clicked there.
    EXPECT_TRUE (panel->pitchKnob->getBounds().isEmpty());
    EXPECT_TRUE (panel->delayStrip->getBounds().isEmpty());
    EXPECT_FALSE (panel->miniDisplayArea.isEmpty());
}

TEST_F (SirenPanelTest, TimerRecordsTheSoundingSirenAndFreezesWhenSilent)
{
    panel->switchEngine (0);
    siren().modDepth = 0.0f;
    siren().setGate (true);
    // The long limit only matters on a slow machine; pumping ends as soon as three samples are
    // recorded.
    EXPECT_TRUE (pumpUntil ([&] { return panel->historyCount >= 3; }, 20000));
    EXPECT_EQ (panel->pitchHistory.back(), 0.0f) << "with no depth the pitch records 0";
    EXPECT_EQ (panel->levelHistory.front(), 1.0f) << "a new gate starts the level history at 1";

    siren().setGate (false);
    // No audio runs in this test to let the envelope die away, so it is set to 0 by hand; a closed
    // gate with a sounding envelope would not count as silent.
    siren().envelope = 0.0f;
    // Gives the timer time to notice the silence before the count is read; the longer wait after
    // it must then add nothing.
    pumpFor (120);
    const auto frozen = panel->historyCount;
    pumpFor (150);
    EXPECT_EQ (panel->historyCount, frozen);
}

TEST_F (SirenPanelTest, AssignedFlashPulsesOnItsSetButtonAndEndsItself)
{
    // Slots count from 0, so index 1 is the SET S2 button. The pictures are compared at one pixel
    // just inside its left edge, where the outline runs, and at one in the middle of the badge's
    // row.
    const auto button = panel->setSlotButtons[1]->getBounds();
    const auto badgeRow = expandedHeight - 24;
    const auto before = SirenTest::render (*panel);

    panel->showSlotAssigned (1);
    const auto during = SirenTest::render (*panel);
    EXPECT_NE (during.getPixelAt (button.getX() + 1, button.getCentreY()), before.getPixelAt (button.getX() + 1, button.getCentreY()))
        << "the SET S2 button is outlined";
    EXPECT_NE (during.getPixelAt (panelWidth / 2, badgeRow), before.getPixelAt (panelWidth / 2, badgeRow)) << "the badge shows";

    collapse();
    // A paint of the collapsed panel must leave the flash pending, so that it can still be shown
    // or ended once the panel is open again.
    SirenTest::render (*panel);
    EXPECT_EQ (panel->assignedSlot, 1) << "nothing is drawn collapsed";

    panel->expanded = true;
    panel->setBounds (0, 0, panelWidth, expandedHeight);
    // The end time is moved into the past instead of being waited for. The next paint finds it
    // over, draws no badge and sets the slot back to -1.
    panel->assignedUntil = juce::Time::getMillisecondCounter() - 1;
    const auto after = SirenTest::render (*panel);
    EXPECT_EQ (panel->assignedSlot, -1);
    EXPECT_EQ (after.getPixelAt (panelWidth / 2, badgeRow), before.getPixelAt (panelWidth / 2, badgeRow));

    // Index 4 would be a fifth slot, so the call is ignored and no flash starts.
    panel->showSlotAssigned (4);
    EXPECT_EQ (panel->assignedSlot, -1) << "only S1 to S4";
}

TEST_F (SirenPanelTest, Screenshots)
{
    SirenTest::Window window (*panel, panelWidth, expandedHeight);
    SirenTest::saveScreenshot (*panel, "siren_panel_zb1_expanded.png");

    panel->switchEngine (0);
    siren().setGate (true);
    ASSERT_TRUE (pumpUntil ([&] { return panel->historyCount >= 10; }, 20000));

    // Replaces what the timer recorded with a fixed sine between 0.05 and 0.95 and an even level,
    // so that the pictures show a full curve however fast the machine was.
    for (int k = 0; k < SirenPanel::historyLength; ++k)
    {
        panel->pitchHistory[(size_t) k] = 0.5f + 0.45f * std::sin ((float) k * 0.12f);
        panel->levelHistory[(size_t) k] = 0.8f;
    }

    SirenTest::saveScreenshot (*panel, "siren_panel_zb2_expanded.png");
    panel->displayMode = 5;
    SirenTest::saveScreenshot (*panel, "siren_panel_zb2_note_ladder.png");
    // Gate and envelope are both cleared so that the next picture shows the silent siren, here in
    // mode 2, the split display.
    siren().setGate (false);
    siren().envelope = 0.0f;
    panel->displayMode = 2;
    SirenTest::saveScreenshot (*panel, "siren_panel_zb2_idle.png");

    // The smallest console window leaves the panel 1264 px.
    panel->setSize (1264, expandedHeight);
    SirenTest::saveScreenshot (*panel, "siren_panel_zb2_narrow.png");
    panel->setSize (panelWidth, expandedHeight);

    collapse();
    // The holder around the panel keeps its old height unless it is resized too.
    window.holder.setSize (panelWidth, collapsedHeight);
    SirenTest::saveScreenshot (*panel, "siren_panel_collapsed.png");

    // With the gate open, a second picture of the same row shows how it looks while the siren
    // sounds.
    siren().setGate (true);
    SirenTest::saveScreenshot (*panel, "siren_panel_collapsed_sounding.png");
    siren().setGate (false);
}
