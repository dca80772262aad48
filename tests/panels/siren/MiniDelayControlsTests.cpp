/*
 * Drives a MiniDelayControls strip together with the EchoEngine it is bound to and checks both
 * directions. Knob moves, division picks and button clicks must land in the engine's fields, while
 * values written straight to the engine must reach the strip through its message-loop polling or
 * refreshFromEngine(). The time knob holds a division number while SYNC is on and milliseconds
 * while it is off, so what a setValue call means depends on the mode set before it.
 */
#include "panels/siren/MiniDelayControls.h"
#include "panels/siren/SirenTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    class MiniDelayControlsTest : public MessageThreadTest
    {
    protected:
        MiniDelayControlsTest()
        {
            echo.prepare ({ 48000.0, 512, 2 });
            strip.setSize (104, 164);
        }

        juce::Slider& time()      { return strip.timeKnob->getSlider(); }
        juce::String timeText()   { return strip.timeKnob->valueLabel.getText(); }

        // Declared before the strip, which is constructed from it, so that it is also destroyed
        // after the strip.
        EchoEngine echo;
        MiniDelayControls strip { echo, "DELAY" };
    };
}

TEST_F (MiniDelayControlsTest, SyncDivisionsAreTimedAtAFixed120Bpm)
{
    SirenTest::Window window (strip, 104, 164);
    SirenTest::click (strip.modeSwitch);
    ASSERT_TRUE (strip.isSyncMode());
    EXPECT_EQ (timeText(), "1/8 D");
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 375.0f) << "switching SYNC on stores the selected division";

    // At 120 BPM a beat lasts 500 ms: 1/4 is 500, 1/1 is four beats or 2000, 1/16 is a quarter of
    // a beat or 125, and its dotted form is 1.5 times that, 187.5.
    const struct { int division; const char* text; float ms; } cases[] {
        { 1, "1/1", 2000.0f }, { 8, "1/16", 125.0f }, { 9, "1/16 D", 187.5f }, { 4, "1/4", 500.0f },
    };

    for (auto& c : cases)
    {
        time().setValue (c.division, juce::sendNotificationSync);
        EXPECT_EQ (timeText(), c.text);
        EXPECT_FLOAT_EQ (echo.delayMs.load(), c.ms) << c.text;
        EXPECT_EQ (strip.divisionList.getSelectedId(), c.division);
    }

    // The other direction: a pick in the list moves the knob to the same number.
    strip.divisionList.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (time().getValue(), 7.0);
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 375.0f);
}

TEST_F (MiniDelayControlsTest, LeavingSyncShowsTheEchoTimeAndMillisecondTexts)
{
    time().setValue (640.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 640.0f);

    strip.setSyncMode (true);
    time().setValue (8, juce::sendNotificationSync);
    strip.setSyncMode (false);
    EXPECT_NEAR (time().getValue(), 125.0, 1e-3) << "the knob follows the engine, not its last millisecond position";
    EXPECT_EQ (timeText(), "125 ms");

    // Below a second the text cuts the fraction off, so 999.9 reads 999 ms instead of rounding up
    // to 1000 ms.
    for (auto [ms, text] : { std::pair { 1250.0, "1.25 s" }, std::pair { 999.9, "999 ms" }, std::pair { 20.0, "20 ms" } })
    {
        time().setValue (ms, juce::sendNotificationSync);
        EXPECT_EQ (timeText(), text);
    }

    // The 20 ms expected here is what the last row of the table left in the engine.
    strip.divisionList.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 20.0f) << "a division picked outside SYNC stores nothing";
}

TEST_F (MiniDelayControlsTest, FeedbackThrowGlidesBackToTheKnob)
{
    strip.feedbackKnob->getSlider().setValue (0.95, juce::sendNotificationSync);
    EXPECT_EQ (strip.feedbackKnob->valueLabel.getText(), "95%");
    strip.feedbackKnob->getSlider().setValue (0.35, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (echo.feedback.load(), 0.35f);

    // A throw writes its target and its glide together: 1.1 reached in 0.05 s, then the knob's own
    // 0.35 over a slower 1.6 s.
    strip.setFeedbackThrow (true);
    EXPECT_FLOAT_EQ (echo.feedback.load(), 1.1f);
    EXPECT_FLOAT_EQ (echo.feedbackGlideSeconds.load(), 0.05f);

    strip.setFeedbackThrow (false);
    EXPECT_FLOAT_EQ (echo.feedback.load(), 0.35f);
    EXPECT_FLOAT_EQ (echo.feedbackGlideSeconds.load(), 1.6f);
}

TEST_F (MiniDelayControlsTest, InfHoldsAndReleasesWithItsGlides)
{
    SirenTest::Window window (strip, 104, 164);
    // 0.7 differs from the glide a release writes, so finding 2.2 afterwards proves that the
    // second click wrote it.
    echo.feedbackGlideSeconds = 0.7f;
    strip.infButton.setToggleState (false, juce::sendNotification);
    SirenTest::click (strip.infButton);
    SirenTest::click (strip.infButton);
    EXPECT_FALSE (echo.hold.load());
    EXPECT_FLOAT_EQ (echo.feedbackGlideSeconds.load(), 2.2f) << "releasing a hold glides back over 2.2 s";

    echo.feedbackGlideSeconds = 0.7f;
    // Lit without a notification, the button shows INF while the engine's hold stays off, so the
    // click has no hold to release.
    strip.infButton.setToggleState (true, juce::dontSendNotification);
    SirenTest::click (strip.infButton);
    EXPECT_FLOAT_EQ (echo.feedbackGlideSeconds.load(), 0.7f) << "INF off when the hold was never on leaves the glide";
}

TEST_F (MiniDelayControlsTest, ButtonsFollowTheEngineWithinATimerTick)
{
    SirenTest::Window window (strip, 104, 164);
    SirenTest::click (strip.onButton);
    EXPECT_FALSE (echo.enabled.load());

    echo.enabled = true;
    echo.hold = true;
    EXPECT_TRUE (pumpUntil ([&] { return strip.onButton.getToggleState() && strip.infButton.getToggleState(); }));
}

TEST_F (MiniDelayControlsTest, RefreshShowsTimesAndFeedbackSetBehindItsBack)
{
    // In SYNC, a time that is the division's keeps SYNC; any other leaves it for milliseconds.
    strip.setSyncMode (true);
    echo.setFeedback (0.66f);
    strip.refreshFromEngine();
    EXPECT_TRUE (strip.isSyncMode());
    EXPECT_NEAR (strip.feedbackKnob->getSlider().getValue(), 0.66, 1.0e-6);

    echo.setDelayTimeMs (1500.0f);
    strip.refreshFromEngine();
    EXPECT_FALSE (strip.isSyncMode());
    EXPECT_NEAR (time().getValue(), 1500.0, 1.0e-3);
    EXPECT_EQ (timeText(), "1.50 s");
    EXPECT_FLOAT_EQ (echo.delayMs.load(), 1500.0f) << "nothing is written back";
    EXPECT_FLOAT_EQ (echo.feedback.load(), 0.66f);
}
