/*
 * Checks the input panel from both sides: clicks, drags and selections must reach the engine, and
 * engine changes must come back to the controls. Most tests run on one fixture, whose engine sees
 * three fake capture devices and whose panel is built on demand for a chosen section. Nothing
 * waits for a real timer: a test changes the engine, calls timerCallback() or refreshFromEngine()
 * itself, then reads the controls, which it finds by caption, tooltip or property. Order matters,
 * because the selectors and line switches stay disabled until a device is open and a tick has
 * passed. A last group repeats the channel rules against private JACK servers.
 */
#include "panels/mixer/ExtInputPanel.h"

#include "engine/EngineFixture.h"
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "panels/PanelTestSupport.h"
#include "platform/MillisecondClock.h"
#include "support/JackDummyServer.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // Zero outputs make the device capture-only. With fails set it is still listed under its name
    // but refuses to open, which the fallback tests depend on.
    FakeAudioDevice::Config captureDevice (const juce::String& name, int inputs, bool fails = false)
    {
        FakeAudioDevice::Config config;
        config.name = name;
        config.numInputs = inputs;
        config.numOutputs = 0;
        config.failToOpen = fails;
        return config;
    }

    // The clock source is a plain function without state of its own, so the time it reports lives
    // here. It keeps its last value from test to test, so set it before each press that reads it.
    std::uint32_t fakeNow = 0;
    std::uint32_t readFakeNow() { return fakeNow; }

    // Installs the fake time for one scope. The destructor passes nullptr to take readFakeNow out
    // again, even when an assertion leaves the test early, so later tests do not run on a clock
    // that stands still.
    struct ScopedFakeClock
    {
        ScopedFakeClock()  { MillisecondClock::setSource (readFakeNow); }
        ~ScopedFakeClock() { MillisecondClock::setSource (nullptr); }
    };

    // Throws when no knob has the title, so a renamed knob fails the test with its name in the
    // message instead of a null dereference.
    KnobComponent& knobTitled (juce::Component& root, const juce::String& title)
    {
        auto* knob = PanelTest::find<KnobComponent> (root, [&] (KnobComponent& k) { return k.titleLabel.getText() == title; });
        if (knob == nullptr)
            throw std::runtime_error (("no knob " + title).toStdString());
        return *knob;
    }

    // Found by its midiParam property, so renaming that parameter in the panel breaks this lookup.
    juce::Slider& micGainDial (juce::Component& root)
    {
        return *PanelTest::find<juce::Slider> (root, [] (juce::Slider& s) { return s.getProperties()["midiParam"] == "mic_gain"; });
    }

    juce::ComboBox& deviceSelector (juce::Component& root)
    {
        return PanelTest::withTooltip<juce::ComboBox> (root, "Audio input device");
    }

    /** The titles of the line cards' notices that are shown, line 1 first. */
    juce::StringArray noticesShown (juce::Component& panel)
    {
        juce::StringArray titles;
        for (auto* child : panel.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->isVisible()
                 && label->findColour (juce::Label::textColourId) == juce::Colour (0xffff9800))
                titles.add (label->getText());
        return titles;
    }
}

/** A prepared engine whose capture manager lists fake devices: eight inputs, two inputs, and one
    that refuses to open. */
class ExtInputPanelTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // The base runs first because the steps below use its engine. The look-and-feel has to be
        // the default before a test builds a panel, as components without one of their own take
        // the default.
        EngineTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        // The order of this list matters: the device selector's ids count from 1 along it, so 1 is
        // "Eight In", 2 is "Two In" and 3 is "Broken". The first is also what opens as the system
        // default.
        capture = useFakeDevices (engine->inputCapture.getDeviceManager(),
                                  { captureDevice ("Eight In", 8), captureDevice ("Two In", 2),
                                    captureDevice ("Broken", 2, true) });
    }

    void TearDown() override
    {
        // The panel goes first, while the engine it refers to and the look-and-feel it draws with
        // still exist. The default is cleared before the lookAndFeel member dies, so JUCE is not
        // left with a pointer to it.
        panel.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        EngineTest::TearDown();
    }

    // Builds a new panel in place of the last one, so references to controls of an earlier panel
    // dangle after a second call. The single tick at the end brings device lists, switches and
    // notices up to date, and tests may check them straight away.
    ExtInputPanel& makePanel (int section = 1, int width = 520)
    {
        panel = std::make_unique<ExtInputPanel> (*engine);
        panel->setSize (width, section == 2 ? 820 : 720);
        panel->showSection (section);
        panel->timerCallback();
        return *panel;
    }

    // The name has to be set before the mic is enabled, because enabling is what opens the named
    // device. The mic stays on afterwards. A failed ASSERT leaves only this helper, not the
    // calling test, which then runs on without capture.
    void openCapture (const juce::String& name)
    {
        engine->inputDeviceName = name;
        engine->setMicEnabled (true);
        ASSERT_TRUE (engine->captureActive.load()) << name;
    }

    VavidAvizizaLookAndFeel lookAndFeel;
    FakeAudioDeviceType* capture = nullptr;
    std::unique_ptr<ExtInputPanel> panel;
};

//==================================================================================================
TEST_F (ExtInputPanelTest, OpeningKeepsTheSessionsMicGainAndSwitchesTheMicEchoOn)
{
    // Both values are set before the panel exists, so the checks show what its construction does:
    // it takes over the gain of 2.5 but overrides the echo's off switch.
    engine->micGain = 2.5f;
    engine->micDelay.enabled = false;

    auto& p = makePanel();
    EXPECT_FLOAT_EQ (engine->micGain.load(), 2.5f);
    EXPECT_DOUBLE_EQ (micGainDial (p).getValue(), 2.5);
    EXPECT_TRUE (engine->micDelay.enabled.load());
}

TEST_F (ExtInputPanelTest, MicGainReadsInDecibelsAndTakesTypedDecibels)
{
    auto& dial = micGainDial (makePanel());

    // The text is 20 log10 (gain): 4.0 gives 12.04 and 0.5 gives -6.02. The gain 0.001 is -60 dB
    // and already reads as silence. The gain 0.9999 is about -0.0009 dB, which plain rounding
    // would print as "-0.0 dB", so this case holds the sign of zero.
    const struct { double gain; const char* text; } cases[] {
        { 0.0, "-inf dB" }, { 0.001, "-inf dB" }, { 1.0, "+0.0 dB" }, { 4.0, "+12.0 dB" }, { 0.5, "-6.0 dB" }, { 0.9999, "+0.0 dB" },
    };
    for (auto& c : cases)
        EXPECT_EQ (dial.getTextFromValue (c.gain), c.text) << c.gain;

    // Typed text goes back through 10^(dB / 20): -6 dB is 0.5012 and +12 dB is 3.981. These are
    // not exactly 0.5 and 4, hence the tolerances. Only "-inf dB" must give an exact zero.
    EXPECT_NEAR (dial.getValueFromText ("-6.0 dB"), 0.501, 0.001);
    EXPECT_NEAR (dial.getValueFromText ("+12 dB"), 3.98, 0.01);
    EXPECT_EQ (dial.getValueFromText ("-inf dB"), 0.0);

    // A negative distance drags upwards. 2000 pixels go far past the dial's travel, so the value
    // stops at the end of its range whatever the drag sensitivity is.
    PanelTest::drag (dial, -2000.0f);
    EXPECT_FLOAT_EQ (engine->micGain.load(), 4.0f) << "a drag to the top writes the most the mic takes";
    PanelTest::drag (dial, 2000.0f);
    EXPECT_FLOAT_EQ (engine->micGain.load(), 0.0f);
}

TEST_F (ExtInputPanelTest, TapAveragesAcceptedIntervalsAndRestartsAfterOutliers)
{
    ScopedFakeClock clock;
    // The first press only stores its time, so the echo keeps 375 ms. In the second case 500 ms is
    // followed by (500 + 300) / 2 = 400. A rejected press still becomes the last tap: in the third
    // case 1600 is measured from 1100, giving 500, not from 1000. After an outlier the average
    // starts empty: the fifth case ends at 500, not (400 + 500) / 2 = 450.
    const struct { std::vector<std::uint32_t> taps; std::vector<float> echoAfterEach; const char* text; } cases[] {
        // A last tap time of 0 counts as no tap: a press at 0 only stores the time.
        { { 0, 500 },                    { 375, 375 },           "375 ms" },
        { { 1000, 1500, 1800 },          { 375, 500, 400 },      "400 ms" },
        { { 1000, 1100, 1600 },          { 375, 375, 500 },      "500 ms" },   // 100 ms is too short
        { { 1000, 4000, 4600 },          { 375, 375, 600 },      "600 ms" },   // 3000 ms is too long
        { { 1000, 1400, 4400, 4900 },    { 375, 400, 400, 500 }, "500 ms" },   // the outlier restarts the average
        { { 1000, 3500 },                { 375, 2000 },          "2.00 s" },   // 2500 ms is held to 2000
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The engine lives through all cases, so the echo time of the last one is put back by
        // hand. The new panel starts without an earlier tap; otherwise the second case's press at
        // 1000 would pair with the first case's press at 500 and set 500 ms at once.
        engine->micDelay.setDelayTimeMs (375.0f);
        auto& p = makePanel();
        auto& tapButton = PanelTest::button (p, "TAP");

        for (size_t i = 0; i < c.taps.size(); ++i)
        {
            // The time is moved before the click because the button's handler reads the clock
            // during it.
            fakeNow = c.taps[i];
            PanelTest::click (tapButton);
            EXPECT_FLOAT_EQ (engine->micDelay.delayMs.load(), c.echoAfterEach[i]) << "tap " << i;
        }

        // Tapping writes the engine, and the knob has to follow in both its text and its position,
        // or the next drag would start from an outdated time.
        auto& time = knobTitled (p, "TIME");
        EXPECT_EQ (time.valueLabel.getText(), c.text);
        EXPECT_NEAR (time.getSlider().getValue(), c.echoAfterEach.back(), 1.0e-3);
    }
}

TEST_F (ExtInputPanelTest, EchoKnobsWriteTheMicEcho)
{
    auto& p = makePanel();
    auto& time = knobTitled (p, "TIME");
    // The dial's range is skewed so that short echo times get half of the travel.
    EXPECT_NEAR (time.getSlider().valueToProportionOfLength (300.0), 0.5, 1.0e-6) << "300 ms sits at mid-travel";

    // The synchronous notification runs the knob's listeners inside setValue(), so the engine can
    // be read on the next line without a message loop.
    time.getSlider().setValue (1250.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine->micDelay.delayMs.load(), 1250.0f);
    // The delay line works in samples, so the target must move along with the milliseconds: at 48
    // kHz, 1.25 s is 60000 samples.
    EXPECT_EQ (engine->micDelay.delaySamplesTarget.load(), (int) (1.25 * rate));
    EXPECT_EQ (time.valueLabel.getText(), "1.25 s");

    auto& feedback = knobTitled (p, "FEEDBACK");
    feedback.getSlider().setValue (0.62, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine->micDelay.feedback.load(), 0.62f);
    EXPECT_EQ (feedback.valueLabel.getText(), "62%");

    // Milliseconds are cut off, not rounded: 999.9 shows 999, so "1000 ms" cannot appear just
    // below the switch to seconds at 1000.
    EXPECT_EQ (ExtInputPanel::formatEchoTime (999.9), "999 ms");
    EXPECT_EQ (ExtInputPanel::formatEchoTime (1000.0), "1.00 s");
}

TEST_F (ExtInputPanelTest, InfHoldsTheMicEchoRepeatsInTheMixUntilReleased)
{
    openCapture ("Eight In");
    auto& p = makePanel();
    // A 500 Hz burst at amplitude 0.3 on the mic's channel, for the device's first 9600 samples,
    // and silence after it. What is heard later can then only be repeats. The device exists only
    // once capture is open, so the signal is set after openCapture().
    capture->lastCreatedDevice()->inputSignal = [] (int ch, juce::int64 i)
    {
        return ch == 0 && i < 9600 ? 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 500.0 * (double) i / rate) : 0.0f;
    };
    engine->micDelay.setDelayTimeMs (250.0f);
    engine->micDelaySendOn = true;
    engine->micDelaySend = 1.0f;

    // Renders the given number of blocks and returns the level of the last 9600 samples on the
    // left channel. Each call continues where the one before stopped, so the order of the calls
    // below is the time line of the test.
    auto tail = [&] (int blocks)
    {
        const auto out = renderWithCapture (*capture, blocks);
        return SignalMeter::rms (out.getReadPointer (0, out.getNumSamples() - 9600), 9600);
    };

    const auto firstRepeats = tail (40);    // the burst and its first repeats
    // The later limits are ratios of one another, starting from this level: above 0.2 of it, then
    // above 0.8 of that. With near silence here they would compare noise, so the test stops
    // instead.
    ASSERT_GT (firstRepeats, 0.01);

    auto& inf = PanelTest::button (p, "INF");
    PanelTest::click (inf);
    EXPECT_TRUE (inf.getToggleState());
    EXPECT_TRUE (engine->micDelay.hold.load());

    // The loop holds what it had when INF engaged, which is the burst's second repeat.
    const auto heldEarly = tail (100);
    // Two seconds are exactly eight trips of 250 ms, so this window lands on the same part of the
    // loop as the one before and the two levels can be compared. A change of delay time or block
    // count has to keep the trips whole, because the burst does not fill the entire loop.
    const auto held = tail (200);           // two more seconds, eight more trips round the loop
    EXPECT_GT (heldEarly, 0.2 * firstRepeats);
    EXPECT_GT (held, 0.8 * heldEarly) << "the repeats hold instead of dying away";

    PanelTest::click (inf);
    EXPECT_FALSE (engine->micDelay.hold.load());
    // Letting go sets a glide time of 2.2 s for the feedback. The 600 blocks below are six
    // seconds, long enough for the glide to end and the repeats to fade below a hundredth of the
    // held level.
    EXPECT_FLOAT_EQ (engine->micDelay.feedbackGlideSeconds.load(), 2.2f);
    const auto released = tail (600);
    EXPECT_LT (released, 0.01 * held) << "released, they die away again";
}

TEST_F (ExtInputPanelTest, TimerMirrorsTheMicSwitchesButNotTheOnesThePanelKeeps)
{
    auto& p = makePanel();
    // The lambdas write the engine's fields directly, so "ON" changes the flag without opening a
    // device. The two unmirrored switches start unlit and must stay so for both values; the panel
    // changes them on a click or in refreshFromEngine(), not on the timer.
    const struct { const char* caption; std::function<void (bool)> setInEngine; bool mirrored; } cases[] {
        { "GATE",     [&] (bool on) { engine->gateEnabled = on; },                true },
        { "HPF",      [&] (bool on) { engine->hpfEnabled = on; },                 true },
        { "ON",       [&] (bool on) { engine->micEnabled = on; },                 true },
        { "MUTE",     [&] (bool on) { engine->micMuted = on; },                   true },
        { "INF",      [&] (bool on) { engine->micDelay.setHold (on); },           true },
        { "DELAY",    [&] (bool on) { engine->micDelaySendOn = on; },             true },
        { "REVERB",   [&] (bool on) { engine->micReverbSendOn = on; },            true },
        { "FB KILL",  [&] (bool on) { engine->feedbackKiller.enabled = on; },     false },
        { "LINE 1 ON",[&] (bool on) { engine->lineEnabled = on; },                false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        auto& button = PanelTest::button (p, c.caption);
        // Ending on false leaves each engine switch off again, so one row does not colour the
        // next.
        for (auto on : { true, false })
        {
            c.setInEngine (on);
            p.timerCallback();
            EXPECT_EQ (button.getToggleState(), c.mirrored && on);
        }
    }

    // The knobs of a send follow their switch.
    engine->micDelaySendOn = true;
    p.timerCallback();
    EXPECT_FALSE ((bool) knobTitled (p, "TIME").getSlider().getProperties()["ringDimmed"]);
    engine->micDelaySendOn = false;
    p.timerCallback();
    EXPECT_TRUE ((bool) knobTitled (p, "TIME").getSlider().getProperties()["ringDimmed"]);
}

TEST_F (ExtInputPanelTest, RefreshBringsEveryControlBackToTheEngineAfterASessionOrAMappingMovedIt)
{
    // A device with enough channels has to be open, or the line channel selectors would be empty
    // and could not show channel 4.
    openCapture ("Eight In");
    auto& p = makePanel (0);

    // Moved behind the panel's back, as a session load, the reset or a mapped knob does.
    engine->micGain = 3.0f;
    engine->gateThreshold = 0.2f;
    engine->setMicHighPassFrequency (180.0f);
    engine->micDelaySend = 0.4f;
    engine->micReverbSend = 0.7f;
    engine->micDelay.setDelayTimeMs (1250.0f);
    engine->micDelay.setFeedback (0.55f);
    engine->lineGain = 1.6f;
    engine->line2Gain = 0.3f;
    engine->feedbackKiller.enabled = true;
    engine->feedbackKiller.sensitivity = 2;
    engine->lineChL = 4;
    engine->lineChR = 5;
    engine->setLine1Enabled (true);

    // The tick comes before the refresh to separate the two: it updates switches but leaves the
    // knobs, which would otherwise jump under a hand that is dragging them.
    p.timerCallback();
    EXPECT_NE (micGainDial (p).getValue(), 3.0) << "the timer leaves the knobs to the hand";
    p.refreshFromEngine();

    const struct { const char* what; double shown; double expected; } dials[] {
        { "mic gain",     micGainDial (p).getValue(),                                                       3.0 },
        { "gate",         PanelTest::withTooltip<juce::Slider> (p, "Noise-gate threshold").getValue(),       0.2 },
        { "high-pass",    PanelTest::withTooltip<juce::Slider> (p, "High-pass filter cutoff").getValue(),    180.0 },
        { "delay send",   PanelTest::withTooltip<juce::Slider> (p, "Mic to main-delay send level.").getValue(), 0.4 },
        { "reverb send",  PanelTest::withTooltip<juce::Slider> (p, "Mic to reverb send level.").getValue(),  0.7 },
        { "echo time",    knobTitled (p, "TIME").getSlider().getValue(),                                     1250.0 },
        { "feedback",     knobTitled (p, "FEEDBACK").getSlider().getValue(),                                 0.55 },
        { "line 1 gain",  PanelTest::withTooltip<juce::Slider> (p, "Line 1 input gain").getValue(),          1.6 },
        { "line 2 gain",  PanelTest::withTooltip<juce::Slider> (p, "Line 2 input gain").getValue(),          0.3 },
    };
    for (auto& d : dials)
        EXPECT_NEAR (d.shown, d.expected, 1.0e-4) << d.what;

    // The texts are checked apart from the slider values, since a knob could move while its label
    // still shows the old reading.
    EXPECT_EQ (knobTitled (p, "TIME").valueLabel.getText(), "1.25 s");
    EXPECT_EQ (knobTitled (p, "FEEDBACK").valueLabel.getText(), "55%");
    EXPECT_TRUE (PanelTest::button (p, "FB KILL").getToggleState());
    // Sensitivity 2 is HIGH, the last of the three. It lights here only because the killer was
    // enabled as well.
    EXPECT_TRUE (PanelTest::button (p, "HIGH").getToggleState());
    EXPECT_FALSE (PanelTest::button (p, "MED").getToggleState());
    EXPECT_TRUE (PanelTest::button (p, "LINE 1 ON").getToggleState());
    // Selector ids are the engine's channel index plus one, as a JUCE combo box keeps id 0 for no
    // selection: channel 4 is id 5.
    EXPECT_EQ (PanelTest::withTooltip<juce::ComboBox> (p, "Line 1 LEFT").getSelectedId(), 5);

    // Nothing written back: the refresh only shows.
    EXPECT_FLOAT_EQ (engine->micGain.load(), 3.0f);
    EXPECT_FLOAT_EQ (engine->micDelay.delayMs.load(), 1250.0f);
}

TEST_F (ExtInputPanelTest, FeedbackKillerSensitivityIsKeptWhileOffAndLitWhileOn)
{
    // The valid steps are 0 to 2, so 7 is treated as 2 and HIGH lights once the killer is on.
    engine->feedbackKiller.sensitivity = 7;    // out of range: shown clamped
    auto& p = makePanel();
    auto& kill = PanelTest::button (p, "FB KILL");
    auto& low = PanelTest::button (p, "LOW");
    auto& med = PanelTest::button (p, "MED");
    auto& high = PanelTest::button (p, "HIGH");
    // Names every lit button in one string, so each check also proves that the others are dark.
    auto litOnes = [&] { return juce::String (low.getToggleState() ? "L" : "") + (med.getToggleState() ? "M" : "") + (high.getToggleState() ? "H" : ""); };

    EXPECT_EQ (litOnes(), "");
    EXPECT_FLOAT_EQ (low.getAlpha(), 0.4f);

    PanelTest::click (kill);
    EXPECT_TRUE (engine->feedbackKiller.enabled.load());
    EXPECT_EQ (litOnes(), "H");
    EXPECT_FLOAT_EQ (low.getAlpha(), 1.0f);

    PanelTest::click (high);
    EXPECT_EQ (litOnes(), "H") << "the lit one clicked again stays lit";

    // With the killer off, a click on LOW stores step 0 but lights nothing. The choice shows only
    // when the killer is switched on again.
    PanelTest::click (kill);
    PanelTest::click (low);
    EXPECT_EQ (engine->feedbackKiller.sensitivity.load(), 0) << "stored while off";
    EXPECT_EQ (litOnes(), "");

    PanelTest::click (kill);
    EXPECT_EQ (litOnes(), "L");
    PanelTest::click (med);
    EXPECT_EQ (litOnes(), "M");
    EXPECT_EQ (engine->feedbackKiller.sensitivity.load(), 1);
}

TEST_F (ExtInputPanelTest, DynamicsControlsWriteTheMicChainAndDimTheirDials)
{
    auto& p = makePanel();
    auto& threshold = PanelTest::withTooltip<juce::Slider> (p, "Noise-gate threshold");
    auto& frequency = PanelTest::withTooltip<juce::Slider> (p, "High-pass filter cutoff");
    // Gate and high-pass start switched off, so their dials start dimmed. A dimmed dial still
    // takes input; dimming only tells that its value has no effect at present.
    EXPECT_TRUE ((bool) threshold.getProperties()["ringDimmed"]);
    EXPECT_TRUE ((bool) frequency.getProperties()["ringDimmed"]);

    PanelTest::click (PanelTest::button (p, "GATE"));
    PanelTest::click (PanelTest::button (p, "HPF"));
    PanelTest::click (PanelTest::button (p, "MUTE"));
    EXPECT_TRUE (engine->gateEnabled.load());
    EXPECT_TRUE (engine->hpfEnabled.load());
    EXPECT_TRUE (engine->micMuted.load());
    EXPECT_FALSE ((bool) threshold.getProperties()["ringDimmed"]);
    EXPECT_FALSE ((bool) frequency.getProperties()["ringDimmed"]);

    // The upward drag runs into the end of the range, which pins the largest values the panel can
    // write: 0.3 for the gate and 400 Hz for the filter.
    PanelTest::drag (threshold, -3000.0f);
    EXPECT_FLOAT_EQ (engine->gateThreshold.load(), 0.3f);
    PanelTest::drag (frequency, -3000.0f);
    EXPECT_FLOAT_EQ (engine->getMicHighPassFrequency(), 400.0f);
    frequency.setValue (250.0, juce::sendNotificationSync);
    // The frequency is read both through the engine's getter and from hpfFreq, and the two have to
    // agree after one move of the dial.
    EXPECT_FLOAT_EQ (engine->getMicHighPassFrequency(), 250.0f);
    EXPECT_FLOAT_EQ (engine->hpfFreq.load(), 250.0f);
}

TEST_F (ExtInputPanelTest, SendSwitchesAndKnobsWriteTheSends)
{
    auto& p = makePanel();
    auto& delay = PanelTest::withTooltip<juce::Slider> (p, "Mic to main-delay send level.");
    auto& reverb = PanelTest::withTooltip<juce::Slider> (p, "Mic to reverb send level.");

    PanelTest::click (PanelTest::button (p, "DELAY"));
    PanelTest::click (PanelTest::button (p, "REVERB"));
    EXPECT_TRUE (engine->micDelaySendOn.load());
    EXPECT_TRUE (engine->micReverbSendOn.load());
    EXPECT_FALSE ((bool) delay.getProperties()["ringDimmed"]);

    PanelTest::drag (delay, -2000.0f);
    PanelTest::drag (reverb, -2000.0f);
    EXPECT_FLOAT_EQ (engine->micDelaySend.load(), 1.0f);
    EXPECT_FLOAT_EQ (engine->micReverbSend.load(), 1.0f);

    // The second click switches the send off and dims its dial. The level set above is separate
    // from the switch.
    PanelTest::click (PanelTest::button (p, "REVERB"));
    EXPECT_FALSE (engine->micReverbSendOn.load());
    EXPECT_TRUE ((bool) reverb.getProperties()["ringDimmed"]);
}

TEST_F (ExtInputPanelTest, LineGainDialCoversExactlyTheRangeTheEngineApplies)
{
    openCapture ("Eight In");
    auto& p = makePanel (2);
    auto& dial = PanelTest::withTooltip<juce::Slider> (p, "Line 1 input gain");
    ASSERT_TRUE (dial.isEnabled());

    // The dial ends where the engine's gain does. Were it to reach 4.0, for example, unity would
    // leave the middle and the upper half would change nothing audible.
    EXPECT_EQ (dial.getMaximum(), 2.0);
    EXPECT_NEAR (dial.valueToProportionOfLength (1.0), 0.5, 1.0e-9) << "unity at mid-travel: no dead half";

    PanelTest::drag (dial, -2000.0f);
    EXPECT_FLOAT_EQ (engine->lineGain.load(), 2.0f);
    EXPECT_EQ (dial.getTextFromValue (dial.getValue()), "2.00");

    dial.setValue (1.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine->lineGain.load(), 1.5f);

    auto& line2 = PanelTest::withTooltip<juce::Slider> (p, "Line 2 input gain");
    line2.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (engine->line2Gain.load(), 0.25f);
}

TEST_F (ExtInputPanelTest, ChannelSelectorsFollowTheCaptureDevicesChannelCount)
{
    auto& p = makePanel (2);
    auto& line1Left = PanelTest::withTooltip<juce::ComboBox> (p, "Line 1 LEFT");
    auto& line2Left = PanelTest::withTooltip<juce::ComboBox> (p, "Line 2 LEFT");
    auto& line2Right = PanelTest::withTooltip<juce::ComboBox> (p, "Line 2 RIGHT");
    auto& mic = PanelTest::withTooltip<juce::ComboBox> (p, "Select which hardware input channel");
    auto& line1On = PanelTest::button (p, "LINE 1 ON");
    auto& line2On = PanelTest::button (p, "LINE 2 ON");

    // No capture device open: everything line-related is off and says why.
    for (auto* box : { &line1Left, &line2Left, &mic })
    {
        // With no device there are no channels to offer, so the lists are empty instead of showing
        // numbers that may not exist on the next device.
        EXPECT_EQ (box->getNumItems(), 0);
        EXPECT_FALSE (box->isEnabled());
    }
    EXPECT_EQ (line1Left.getText(), "");
    EXPECT_FALSE (line1On.isEnabled());
    PanelTest::click (line1On);
    EXPECT_FALSE (engine->isLine1Enabled()) << "a disabled switch does nothing";
    EXPECT_EQ (noticesShown (p), juce::StringArray ({ "Choose an input device", "Choose an input device" }));

    openCapture ("Eight In");
    // Opening the device does not touch the panel by itself; the tick notices the new channel
    // count and rebuilds the selectors.
    p.timerCallback();
    EXPECT_EQ (line1Left.getNumItems(), 8);
    EXPECT_EQ (line1Left.getText(), "L Input 1");
    EXPECT_EQ (line2Left.getText(), "L Input 3");
    EXPECT_EQ (line2Right.getText(), "R Input 4");
    EXPECT_EQ (mic.getText(), "Input 1");
    EXPECT_TRUE (line1On.isEnabled());
    EXPECT_TRUE (line2On.isEnabled());
    EXPECT_EQ (noticesShown (p), juce::StringArray());

    // Ids are one above the engine's channel index, so id 6 stores 5 and id 8 stores 7.
    line2Left.setSelectedId (6, juce::sendNotificationSync);
    mic.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (engine->line2ChL.load(), 5);
    EXPECT_EQ (engine->micCh.load(), 7);

    PanelTest::click (line1On);
    EXPECT_TRUE (engine->isLine1Enabled());
    EXPECT_TRUE (line1On.getToggleState());

    // Two channels: line 2's pair is gone, its selectors show nothing and the engine keeps the
    // channels it had (the rebuild writes nothing back).
    deviceSelector (p).setSelectedId (2, juce::sendNotificationSync);
    p.timerCallback();
    EXPECT_EQ (line2Left.getNumItems(), 2);
    // The engine still asks for channel 5 but the list ends at 2. An empty selection is the honest
    // display, while the stored channel returns if a larger interface is chosen again.
    EXPECT_EQ (line2Left.getText(), "");
    EXPECT_EQ (line2Left.getTextWhenNothingSelected(), "L IN");
    EXPECT_EQ (mic.getText(), "");
    EXPECT_EQ (engine->line2ChL.load(), 5);
    EXPECT_EQ (engine->micCh.load(), 7);
    EXPECT_FALSE (line2On.isEnabled());
    EXPECT_TRUE (line1On.isEnabled());
    EXPECT_EQ (noticesShown (p), juce::StringArray ({ "Needs a 3+ channel interface" }));
}

TEST_F (ExtInputPanelTest, TheLineNoticesSayWhatKeepsTheLinesFromPlaying)
{
    auto& p = makePanel (2);

    // The page on screen opens the device the performer chose; one that will not open is to be
    // chosen again, and stays the choice.
    engine->inputDeviceName = "Broken";
    engine->showInputDevice (true);
    p.timerCallback();
    // A failed open must not clear the stored name, or a device that was only unplugged would be
    // forgotten.
    EXPECT_FALSE (engine->inputCapture.isOpen());
    EXPECT_EQ (engine->inputDeviceName, "Broken");
    EXPECT_EQ (noticesShown (p), juce::StringArray ({ "Choose an input device", "Choose an input device" }));

    // Without a choice, the system's default input: its channels show, with no input on.
    engine->inputDeviceName.clear();
    engine->showInputDevice (true);
    p.timerCallback();
    EXPECT_EQ (engine->inputCapture.deviceName, "Eight In");
    EXPECT_EQ (engine->inputDeviceName, "Eight In") << "what opened is what a session stores";
    EXPECT_FALSE (engine->micEnabled.load());
    EXPECT_EQ (deviceSelector (p).getText(), "Eight In");
    EXPECT_EQ (noticesShown (p), juce::StringArray());
    EXPECT_TRUE (PanelTest::button (p, "LINE 1 ON").isEnabled());

    // Channels the device does not have (a session's) are to be chosen.
    engine->lineChL = 9;
    p.timerCallback();
    EXPECT_EQ (noticesShown (p), juce::StringArray ({ "Choose the input channels" }));
    engine->lineChL = 0;

    // Another choice while the page shows reopens at once; the device closes with the page.
    deviceSelector (p).setSelectedId (2, juce::sendNotificationSync);
    p.timerCallback();
    EXPECT_EQ (engine->inputCapture.getNumActiveInputChannels(), 2);
    EXPECT_EQ (noticesShown (p), juce::StringArray ({ "Needs a 3+ channel interface" }));
    // No input is switched on, so the visible page was the only reason to keep the device open,
    // and hiding it closes capture.
    engine->showInputDevice (false);
    EXPECT_FALSE (engine->inputCapture.isOpen());
    EXPECT_FALSE (engine->captureActive.load());

    // No interface at all.
    auto bare = std::make_unique<AudioEngine>();
    useFakeDevices (bare->inputCapture.getDeviceManager(), {});
    {
        ExtInputPanel empty (*bare);
        empty.setSize (520, 820);
        empty.showSection (2);
        bare->showInputDevice (true);
        empty.timerCallback();
        EXPECT_EQ (noticesShown (empty), juce::StringArray ({ "No audio interface detected", "No audio interface detected" }));
    }
}

TEST_F (ExtInputPanelTest, ShowSectionChoosesTheCards)
{
    const struct { int section; bool mic, line1, line2; } cases[] {
        { 0, true, true, false }, { 1, true, false, false }, { 2, false, true, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.section);
        auto& p = makePanel (c.section, 1000);
        EXPECT_EQ (PanelTest::button (p, "GATE").isVisible(), c.mic);
        EXPECT_EQ (knobTitled (p, "TIME").isVisible(), c.mic);
        EXPECT_EQ (PanelTest::button (p, "LINE 1 ON").isVisible(), c.line1);
        EXPECT_EQ (PanelTest::button (p, "LINE 2 ON").isVisible(), c.line2);
        // No device is open here, so each visible line card carries one notice: one for section 0,
        // none for section 1 and two for section 2.
        EXPECT_EQ (noticesShown (p).size(), (c.line1 ? 1 : 0) + (c.line2 ? 1 : 0)) << "each line card says why it cannot play";
        EXPECT_TRUE (deviceSelector (p).isVisible());

        const auto gate = PanelTest::button (p, "GATE").getBounds();
        const auto line1 = PanelTest::button (p, "LINE 1 ON").getBounds();
        if (c.section == 0)
            EXPECT_LT (gate.getRight(), line1.getX()) << "the mic beside line 1";
    }
}

TEST_F (ExtInputPanelTest, DeviceSelectorNamesTheRunningDeviceAndFallsBackWhenAChoiceFails)
{
    openCapture ("Eight In");
    auto& p = makePanel();
    auto& selector = deviceSelector (p);
    EXPECT_EQ (selector.getText(), "Eight In") << "it follows the device in use";

    selector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (engine->inputCapture.deviceName, "Two In") << "a new choice reopens capture";
    EXPECT_EQ (engine->inputCapture.getNumActiveInputChannels(), 2);
    EXPECT_TRUE (engine->captureActive.load());
    EXPECT_TRUE (engine->micEnabled.load());
    EXPECT_EQ (selector.getText(), "Two In");

    // Id 3 is the device that refuses to open. Capture returns to "Two In", and the selector has
    // to drop the failed name at once, not only on the next tick.
    selector.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_TRUE (engine->inputCapture.isOpen()) << "the old device is reopened";
    EXPECT_EQ (engine->inputCapture.deviceName, "Two In");
    EXPECT_TRUE (engine->captureActive.load());
    EXPECT_EQ (selector.getText(), "Two In");
    p.timerCallback();
    EXPECT_EQ (selector.getText(), "Two In");

    // With every input off a choice only names the device the next input opens.
    PanelTest::click (PanelTest::button (p, "ON"));
    EXPECT_FALSE (engine->inputCapture.isOpen());
    selector.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (engine->inputCapture.isOpen());
    EXPECT_FALSE (engine->captureActive.load());
    EXPECT_EQ (selector.getText(), "Eight In");

    PanelTest::click (PanelTest::button (p, "ON"));
    EXPECT_TRUE (engine->micEnabled.load());
    EXPECT_EQ (engine->inputCapture.getNumActiveInputChannels(), 8);
    EXPECT_EQ (selector.getText(), "Eight In");
}

TEST_F (ExtInputPanelTest, MicOnThatCannotOpenTheDeviceStaysOff)
{
    engine->inputDeviceName = "Broken";
    auto& p = makePanel();
    auto& on = PanelTest::button (p, "ON");
    PanelTest::click (on);
    EXPECT_FALSE (engine->micEnabled.load());
    // The button must show whether the mic runs, not what was asked for, so a failed open leaves
    // it unlit.
    EXPECT_FALSE (on.getToggleState());
}

//==================================================================================================
/** Line validity against real capture devices: private JACK dummy servers with 2 and 4 channels.
    "Jack" in the name runs it one at a time with the other device tests, which keeps the servers
    from starting under a full machine. */
class ExtInputPanelJackCapture : public ::testing::TestWithParam<int>
{
};

TEST_P (ExtInputPanelJackCapture, LinePairsAreValidOnlyWhereTheDeviceHasTheChannels)
{
    const auto channels = GetParam();
    // Declared first and so destroyed last: the engine's JACK connection ends while the server is
    // still there. The ASSERT puts the server's log into the failure message.
    ScopedJackDummyServer server (channels);
    ASSERT_TRUE (server.isRunning()) << server.getLog();

    VavidAvizizaLookAndFeel lookAndFeel;
    ScopedDefaultLookAndFeel installed (lookAndFeel);
    auto engine = std::make_unique<AudioEngine>();
    ASSERT_TRUE (useJack (engine->inputCapture.getDeviceManager()));

    {
        ExtInputPanel panel (*engine);
        panel.setSize (520, 820);
        panel.showSection (2);

        auto& selector = deviceSelector (panel);
        ASSERT_GT (selector.getNumItems(), 0);
        // No input is on yet, so this only names the device. The click after it must have no
        // effect, because the channels are unknown until the device runs.
        selector.setSelectedId (1, juce::sendNotificationSync);
        PanelTest::click (PanelTest::button (panel, "LINE 1 ON"));
        EXPECT_FALSE (engine->isLine1Enabled()) << "disabled until the device shows the pair";

        engine->setMicEnabled (true);
        ASSERT_TRUE (engine->inputCapture.isRunning());
        // A busy server can show the last connections a cycle after the device opened.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return engine->inputCapture.getNumActiveInputChannels() == channels; }, 20000))
            << engine->inputCapture.getNumActiveInputChannels() << " of " << channels << " inputs";
        panel.timerCallback();

        EXPECT_TRUE (PanelTest::button (panel, "LINE 1 ON").isEnabled());
        EXPECT_EQ (PanelTest::button (panel, "LINE 2 ON").isEnabled(), channels >= 4);
        EXPECT_EQ (noticesShown (panel), channels < 4 ? juce::StringArray ({ "Needs a 3+ channel interface" }) : juce::StringArray());
        EXPECT_EQ (PanelTest::withTooltip<juce::ComboBox> (panel, "Line 2 LEFT").getNumItems(), channels);

        PanelTest::click (PanelTest::button (panel, "LINE 1 ON"));
        EXPECT_TRUE (engine->isLine1Enabled());
        // Both inputs are switched off before the panel and the engine go, so capture is not still
        // in use while they are torn down.
        engine->setMicEnabled (false);
        engine->setLine1Enabled (false);
    }

    engine.reset();
}

INSTANTIATE_TEST_SUITE_P (TwoAndFourChannels, ExtInputPanelJackCapture, ::testing::Values (2, 4));

//==================================================================================================
TEST_F (ExtInputPanelTest, Screenshot)
{
    openCapture ("Two In");
    engine->micLevel = 0.5f;
    engine->lineLevelL = 0.8f;
    engine->lineLevelR = 0.2f;
    engine->gateEnabled = true;
    engine->micDelaySendOn = true;
    engine->setLine1Enabled (true);

    // The mic page, the mic beside line 1, and the line page with line 2 lacking its channels.
    const struct { int section, width; const char* file; } pages[] {
        { 1, 520, "input-panel-mic.png" }, { 0, 1000, "input-panel-mic-and-line.png" }, { 2, 520, "input-panel-lines.png" },
    };

    for (auto& page : pages)
    {
        auto& p = makePanel (page.section, page.width);
        // With the tick in makePanel() this makes six before the picture is taken, so whatever the
        // timer moves has settled closer to the levels set above.
        for (int i = 0; i < 5; ++i)
            p.timerCallback();
        const auto file = PanelTest::saveScreenshot (renderComponent (p), page.file);
        // A rough guard against an empty picture: a flat area compresses to a very small PNG,
        // while a drawn panel takes far more.
        EXPECT_GT (file.getSize(), 20000) << page.file;
    }

    // No capture device: line 1 under its veil with its notice.
    engine->setLine1Enabled (false);
    engine->setMicEnabled (false);
    auto& p = makePanel (0, 1000);
    EXPECT_GT (PanelTest::saveScreenshot (renderComponent (p), "input-panel-no-device.png").getSize(), 20000);
}
