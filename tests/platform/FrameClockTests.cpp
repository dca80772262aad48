/*
 * Checks on real desktop windows that FrameClock counts the frame timers of open windows, sleeps
 * when nothing is due, and wakes for a repaint, a timer tick or a tooltip. The tests pump the
 * message loop until a condition holds and compare the clock's counters with values read earlier,
 * so they depend on differences rather than absolute counts. PlainWindow supplies the paints and
 * Ticking the times of ticks. Where frames are to be counted from rest, the test first waits for
 * isAtRest(), or frames still owed to a new window would be mixed in.
 */
#include "platform/FrameClock.h"

#include "lookandfeel/FrameTimer.h"
#include "support/MessageThreadTest.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    /** A window filled with one colour, which counts its paints. */
    struct PlainWindow : juce::Component
    {
        PlainWindow()
        {
            setBounds (120, 140, 90, 70);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (colour);
            ++paints;

            // Asking again from inside paint() keeps one more frame pending until the count
            // reaches animateUntil. With the default of 0, the first paint already makes the count
            // 1 and the window falls quiet.
            if (paints < animateUntil)
                repaint();
        }

        juce::Colour colour { juce::Colours::black };
        int paints = 0;
        int animateUntil = 0;   ///< while below, each paint asks for the next, as an animation does
    };

    /** A frame timer that notes when each of its ticks came. */
    struct Ticking : juce::Component, FrameTimer
    {
        Ticking() : FrameTimer (this) { setSize (20, 20); }

        void timerCallback() override
        {
            tickTimes.push_back (juce::Time::getMillisecondCounterHiRes());
            framesAtTicks.push_back (FrameClock::framesTaken());
        }

        std::vector<double> tickTimes;
        std::vector<std::uint64_t> framesAtTicks;
    };

    // Reads the pixel from a grab of the screen, so it tells what the display server shows rather
    // than what paint() drew. A failed grab gives the transparent default colour, which differs
    // from the opaque colour waited for, so pumpUntil simply tries again.
    juce::Colour screenColourAt (juce::Point<int> onScreen)
    {
        const auto screen = WindowManager::grabScreen();
        return screen.isValid() ? screen.getPixelAt (onScreen.x, onScreen.y) : juce::Colour();
    }
}

using FrameClockTest = MessageThreadTest;

TEST_F (FrameClockTest, CountsTheFramesOfEveryWindowInPlaceOfTheFrameworksTimer)
{
    const auto before = FrameClock::windowsCounted();
    {
        PlainWindow window;
        ASSERT_EQ (FrameClock::windowsCounted(), before + 1)
            << "the framework's frame timer of a window is no longer found by its name";
        EXPECT_GT (FrameClock::frameIntervalMs(), 0);
        ASSERT_TRUE (pumpUntil ([&] { return window.paints > 0; })) << "a new window is painted on the clock's frames";

        PlainWindow menuLike;
        EXPECT_EQ (FrameClock::windowsCounted(), before + 2);
    }
    // Both windows were destroyed at the end of the scope above, so the count must fall by two,
    // back to the baseline.
    EXPECT_EQ (FrameClock::windowsCounted(), before) << "a closed window's frame timer is let go";
}

TEST_F (FrameClockTest, AtRestTakesNoFramesAndARepaintIsStillShownOnTheNextFrame)
{
    PlainWindow window;
    ASSERT_TRUE (pumpUntil ([] { return FrameClock::isAtRest(); })) << "with nothing to paint, the clock sleeps";

    const auto framesAtRest = FrameClock::framesTaken();
    // At 60 Hz a clock left running would take about 18 frames in this time, and a single one
    // makes the check below fail.
    pumpFor (300);
    EXPECT_EQ (FrameClock::framesTaken(), framesAtRest);
    EXPECT_TRUE (FrameClock::isAtRest());

    const auto paintsBefore = window.paints;
    window.colour = juce::Colour (0xff20c040);
    window.repaint();
    ASSERT_TRUE (pumpUntil ([&] { return window.paints > paintsBefore; }));
    EXPECT_GT (FrameClock::framesTaken(), framesAtRest);

    const auto centre = window.getScreenBounds().getCentre();
    // The paint count says only that paint() ran; the pixels can reach the screen later, hence a
    // second wait.
    EXPECT_TRUE (pumpUntil ([&] { return screenColourAt (centre) == window.colour; }))
        << "the server shows the repainted window";

    ASSERT_TRUE (pumpUntil ([] { return FrameClock::isAtRest(); })) << "and the clock sleeps again";

    // An animation paints on every frame, and the clock takes no more frames than the display has.
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    const auto framesBefore = FrameClock::framesTaken();
    window.animateUntil = window.paints + 30;
    window.repaint();
    ASSERT_TRUE (pumpUntil ([&] { return window.paints >= window.animateUntil; }));
    const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - startMs;
    // The bound is the elapsed time in frames plus two for the edges of the span: 500 ms at an
    // interval of 16.7 ms allows 31 frames for the 30 paints.
    EXPECT_LE ((double) (FrameClock::framesTaken() - framesBefore), elapsedMs / FrameClock::frameIntervalMs() + 2.0);
}

TEST_F (FrameClockTest, AFrameTimerKeepsItsPeriodOnAWindowAtRestWithoutWakingForEveryFrame)
{
    PlainWindow window;
    Ticking ticking;
    window.addAndMakeVisible (ticking);
    ASSERT_TRUE (pumpUntil ([] { return FrameClock::isAtRest(); }));

    constexpr int periodMs = 50;
    ticking.startTimer (periodMs);
    EXPECT_FALSE (FrameClock::isAtRest()) << "the clock wakes for the tick due";
    ASSERT_TRUE (pumpUntil ([&] { return ticking.tickTimes.size() >= 12; }));
    ticking.stopTimer();

    // A tick may come up to half a frame early, and is made good by the next; never earlier.
    const auto halfFrame = FrameClock::frameIntervalMs() / 2.0;

    // A gap may fall short by half a frame for each of its two ticks, plus 1 ms for measuring. At
    // a 16 ms interval, a 50 ms period must give gaps of at least 50 - 16 - 1 = 33 ms.
    for (size_t i = 1; i < ticking.tickTimes.size(); ++i)
        EXPECT_GE (ticking.tickTimes[i] - ticking.tickTimes[i - 1], periodMs - 2 * halfFrame - 1.0) << "tick " << i;

    // Between two ticks the clock takes the frame due and, at most, one just before it.
    const auto ticks = ticking.framesAtTicks.size() - 1;
    // Twelve ticks span eleven gaps, so at most 22 frames may lie between the first and the last.
    // A clock running freely at 60 Hz would take about 33 in those 550 ms.
    EXPECT_LE (ticking.framesAtTicks.back() - ticking.framesAtTicks.front(), 2 * ticks);

    ASSERT_TRUE (pumpUntil ([] { return FrameClock::isAtRest(); })) << "a stopped timer lets the clock sleep";
}

TEST_F (FrameClockTest, TheTooltipsAndMouseMovesTimersTickOnTheFramesAndATipStillShows)
{
    PlainWindow window;
    juce::TextButton button ("tipped");
    button.setTooltip ("a tip");
    button.setBounds (10, 10, 60, 40);
    window.addAndMakeVisible (button);

    // Tips show only while one of the program's windows has the keyboard.
    window.toFront (true);
    ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }));

    const auto riddenBefore = FrameClock::timersRidden();
    auto tooltip = std::make_unique<juce::TooltipWindow> (nullptr, 50);
    ASSERT_GE (FrameClock::timersRidden(), riddenBefore + 1)
        << "the framework's tooltip timer is no longer found by its name";

    ASSERT_TRUE (WindowManager::moveMouse (button.getScreenBounds().getCentre()));
    EXPECT_TRUE (pumpUntil ([&] { return tooltip->isVisible() && tooltip->getTipFor (button) == "a tip"; }))
        << "a tip shows under the mouse as it did on the framework's timer";

    tooltip.reset();
    EXPECT_EQ (FrameClock::timersRidden(), riddenBefore) << "a tooltip that goes takes its timer along";
    ASSERT_TRUE (pumpUntil ([] { return FrameClock::isAtRest(); })) << "with the tip gone, the clock sleeps again";
}
