/*
 * Sets engine, recorder and radio fields by hand, calls the console's timerTick() and reads what
 * it put on the strips, the time label and the scope display. Nothing here waits for the real
 * timer, so each tick comes after the values it is to pick up. The later tests destroy the console
 * while a recording, a learn mode, a global mouse listener or an open question is still live, and
 * check what is left behind.
 */
#include "ConsoleFixture.h"
#include "AppTestSupport.h"

#include "lookandfeel/LearnHighlight.h"
#include "panels/deck/PlayerPanel.h"

class ConsoleTimerTest : public ConsoleFixture
{
protected:
    /** Pushes frames into a recorder in pieces its FIFO holds, and waits for them to be written. */
    void record (SessionRecorder& recorder, juce::int64 frames)
    {
        // With 50 frames a push, 5990 frames go in as 119 full pieces and a last one of 40.
        juce::AudioBuffer<float> piece (2, 50);
        piece.clear();
        const auto target = recorder.framesTotal() + frames;

        while (frames > 0)
        {
            const auto n = (int) std::min<juce::int64> (frames, piece.getNumSamples());
            // The count is taken before the push; waiting for it to grow by n drains the FIFO
            // before the next piece goes in.
            const auto before = recorder.framesTotal();
            recorder.pushAudio (piece.getArrayOfReadPointers(), n);
            frames -= n;
            // A failed ASSERT leaves only this helper, and the calling test goes on.
            ASSERT_TRUE (pumpUntil ([&] { return recorder.framesTotal() >= before + n; }));
        }

        ASSERT_EQ (recorder.framesTotal(), target);
    }
};

//==================================================================================================
TEST_F (ConsoleTimerTest, LimiterLampsLightAboveTheirThresholds)
{
    // The values sit on either side of two thresholds: 0.035 leaves the lamp dark and 0.036 lights
    // it, 0.11 is not yet hot and 0.111 is. The last 0.02 follows 0.5, so it also shows that both
    // flags go off again.
    const struct { float reduction; bool lit, hot; } cases[] {
        { 0.0f, false, false }, { 0.035f, false, false }, { 0.036f, true, false },
        { 0.11f, true, false }, { 0.111f, true, true }, { 0.5f, true, true }, { 0.02f, false, false },
    };

    for (const auto& k : cases)
    {
        c().engine.limiter.gainReduction = k.reduction;
        c().timerTick();

        EXPECT_EQ (c().limiterLampActive, k.lit) << k.reduction;
        EXPECT_EQ (c().limiterLampHot, k.hot) << k.reduction;

        for (auto* strip : { c().deck1Panel.get(), c().deck2Panel.get() })
        {
            EXPECT_EQ (strip->limiterActive, k.lit) << k.reduction;
            EXPECT_EQ (strip->limiterHot, k.hot) << k.reduction;
        }
    }
}

TEST_F (ConsoleTimerTest, RecordingTimeTextTruncatesToWholeSeconds)
{
    // Minutes are not folded into hours: 288000000 frames at 48000 are 6000 s and read 100:00. A
    // rate of zero or below gives 00:00 instead of a division.
    const struct { juce::int64 frames; double rate; const char* text; } cases[] {
        { 0, 48000.0, "00:00" }, { 2875200, 48000.0, "00:59" } /* 59.9 s */, { 2928000, 48000.0, "01:01" },
        { 172800000, 48000.0, "60:00" }, { 288000000, 48000.0, "100:00" }, { 48000, 0.0, "00:00" },
        { 48000, -1.0, "00:00" },
    };

    for (const auto& k : cases)
        EXPECT_EQ (MainComponent::recordingTimeText (k.frames, k.rate), k.text) << k.frames << " at " << k.rate;
}

TEST_F (ConsoleTimerTest, RecordingTimeShowsAndCountsForStereoAndMultitrack)
{
    // A low rate keeps the files small: 61 s are 6100 frames.
    constexpr double lowRate = 100.0;
    auto& label = c().recTimeLabel;

    ASSERT_TRUE (c().engine.sessionRecorder.start (folder.getChildFile ("stereo.wav"), lowRate));
    // 5990 frames at 100 a second are 59.9 s and must read 00:59; the 110 added later make exactly
    // 61 s.
    record (c().engine.sessionRecorder, 5990);

    // The recording dialog shows the label; its first text must also make room for it.
    label.setVisible (true);
    c().timerTick();
    EXPECT_EQ (label.getText(), "00:59");
    EXPECT_EQ (label.getWidth(), 52) << "the header was laid out again once the time had text";

    record (c().engine.sessionRecorder, 110);
    c().timerTick();
    EXPECT_EQ (label.getText(), "01:01");
    c().engine.sessionRecorder.stop();

    c().timerTick();
    EXPECT_EQ (label.getText(), "01:01") << "a stopped recorder leaves the time as it was";

    // Multitrack runs the stems, not the master recorder.
    label.setText ({}, juce::dontSendNotification);
    ASSERT_TRUE (c().engine.stemRecorder.start (folder.getChildFile ("multi.wav"), lowRate));
    record (c().engine.stemRecorder.master(), 6100);
    c().timerTick();
    // The label was emptied before this recording, so the text can only come from the tick and not
    // from the stereo half.
    EXPECT_EQ (label.getText(), "01:01");
    EXPECT_EQ (label.getWidth(), 52);
    c().engine.stemRecorder.stop();

    label.setVisible (false);
    c().timerTick();
    EXPECT_TRUE (label.getBounds().isEmpty()) << "a hidden time gives its room back";
}

TEST_F (ConsoleTimerTest, RadioScopeIsCopiedOldestFirstAndWaitsDuringAFailover)
{
    auto& strip = *c().deck1Panel;
    auto& display = *strip.waveform;
    c().radioMode = true;
    strip.setRadioMode (true, "Test Station", {}, {});

    for (int i = 0; i < 512; ++i)
        c().engine.scope[(size_t) i] = (float) i;
    c().engine.scopeIndex = 100;     // the next write goes here, so sample 100 is the oldest
    c().engine.radioDisplayLevel = 0.6f;
    // The display's index differs from the engine's, so the copy has to go by age and not by slot:
    // display slot 37 gets sample 100, and slot 36 gets sample 99, the newest.
    display.scopeWriteIndex = 37;

    c().timerTick();

    EXPECT_EQ (display.scopeWriteIndex, 37) << "the write index ends where it started";
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (display.scope[(size_t) ((37 + i) % 512)], (float) ((100 + i) % 512)) << i;
    EXPECT_FLOAT_EQ (strip.radioLevel, 0.6f);
    EXPECT_FLOAT_EQ (display.displayLevel, 0.6f);

    // While a failover change waits, the strip keeps what it shows.
    c().radioSwitchPending = true;
    strip.setRadioTitle ("Test Station is currently unavailable.");
    c().engine.radioDisplayLevel = 0.1f;
    // Sample 100 went to display slot 37, so a copy made during the wait would put -1 there.
    c().engine.scope[100] = -1.0f;
    c().timerTick();

    EXPECT_EQ (strip.radioTitle, "Test Station is currently unavailable.");
    EXPECT_FLOAT_EQ (strip.radioLevel, 0.6f);
    EXPECT_EQ (display.scope[37], 100.0f);

    // Out of radio mode the display is left alone.
    c().radioMode = false;
    // Cleared so that only the radio mode flag can hold back the 0.9.
    c().radioSwitchPending = false;
    c().engine.radioDisplayLevel = 0.9f;
    c().timerTick();
    EXPECT_FLOAT_EQ (strip.radioLevel, 0.6f);
}

//==================================================================================================
TEST_F (ConsoleTimerTest, ShutdownClosesARunningRecordingAndClearsTheLearnState)
{
    const auto file = folder.getChildFile ("running.wav");
    ASSERT_TRUE (c().engine.sessionRecorder.start (file, rate));
    juce::AudioBuffer<float> audio (2, 4800);
    audio.clear();
    // Nothing waits for these 4800 frames to be written, so some may still be in the FIFO when the
    // console goes.
    c().engine.sessionRecorder.pushAudio (audio.getArrayOfReadPointers(), audio.getNumSamples());

    midiLearnActive = true;
    keyAssignActive = true;
    juce::Label armed;
    // The label outlives the check below, so a null pointer there means that the shutdown cleared
    // it, not that the label died.
    armedLearnComponent = &armed;

    console.reset();

    EXPECT_FALSE (midiLearnActive);
    EXPECT_FALSE (keyAssignActive);
    EXPECT_EQ (armedLearnComponent.getComponent(), nullptr);

    double readRate = 0.0;
    const auto written = TestWav::read (file, &readRate);
    EXPECT_EQ (written.getNumSamples(), 4800) << "the file was closed with everything pushed before the quit";
    EXPECT_EQ (readRate, rate);
}

TEST_F (ConsoleTimerTest, NoPressReachesTheDesktopListenersOfAConsoleThatHasGone)
{
    // Counts into an int of the test, which can still be read once the console has deleted the
    // listener.
    struct CountingListener : juce::MouseListener
    {
        explicit CountingListener (int& n) : presses (n) {}
        void mouseDown (const juce::MouseEvent&) override { ++presses; }
        int& presses;
    };

    showOnDesktop();
    ASSERT_TRUE (pumpUntil ([&] { bool self = false, kids = false; c().getInterceptsMouseClicks (self, kids); return self; }));

    c().midiLearnButton.setToggleState (true, juce::dontSendNotification);
    c().setMidiLearnMode();
    ASSERT_TRUE (c().midiLearnMode);
    ASSERT_NE (c().learnMouseListener, nullptr);

    // A drawer registers its dismiss listener the same way.
    int drawerPresses = 0;
    c().drawerDismissListener = std::make_unique<CountingListener> (drawerPresses);
    // Desktop keeps global listeners as plain pointers, so the console has to remove this one
    // before its member is destroyed.
    juce::Desktop::getInstance().addGlobalMouseListener (c().drawerDismissListener.get());

    const auto pressAndRelease = [] (juce::Component& target)
    {
        const auto now = juce::Time::currentTimeMillis();
        AppTest::mouseEvent (target, { 5, 5 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), now);
        AppTest::mouseEvent (target, { 5, 5 }, {}, now + 1);
    };

    pressAndRelease (c());
    EXPECT_EQ (drawerPresses, 1);

    console.reset();
    EXPECT_FALSE (midiLearnActive);

    AppTest::Console elsewhere (200, 200);
    pressAndRelease (elsewhere);   // a deleted listener still registered would be called here
    EXPECT_EQ (drawerPresses, 1);
}

TEST_F (ConsoleTimerTest, AReplaceQuestionAnsweredAfterTheConsoleHasGoneDoesNothing)
{
    playOnDeck (0, wav ("playing.wav"));
    c().confirmAndLoadTrack (0, wav ("next.wav"));

    // A SafePointer turns null when its component is deleted, so the check after the reset never
    // touches freed memory.
    juce::Component::SafePointer<juce::Component> question;
    ASSERT_TRUE (pumpUntil ([&] { question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()); return question != nullptr; }));

    console.reset();
    ASSERT_NE (question, nullptr) << "the question has no owner and stays";
    question->exitModalState (1);   // "Replace"
    // Modal callbacks run from the message loop, so the answer is only delivered while this pumps.
    pumpFor (200);
}
