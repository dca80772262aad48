#include "lookandfeel/FrameTimer.h"

#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

namespace
{
    /** A component with a frame timer that counts its ticks and tells which road brought them. */
    struct Ticking : juce::Component, FrameTimer
    {
        Ticking() : FrameTimer (this) { setSize (40, 20); }

        void timerCallback() override
        {
            ++ticks;
            onWindow = getPeer() != nullptr;
        }

        int ticks = 0;
        bool onWindow = false;
    };
}

using FrameTimerTest = MessageThreadTest;

TEST_F (FrameTimerTest, TicksOffAWindowOnItsFramesAfterLeavingItAndOnAWindowMadeAgain)
{
    Ticking c;
    c.startTimer (20);
    EXPECT_TRUE (c.isTimerRunning());
    EXPECT_EQ (c.getTimerInterval(), 20);
    ASSERT_TRUE (pumpUntil ([&] { return c.ticks >= 3; })) << "off a window, a plain timer";
    EXPECT_FALSE (c.onWindow);

    juce::Component window;
    window.setSize (80, 40);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    window.addAndMakeVisible (c);
    auto from = c.ticks;
    ASSERT_TRUE (pumpUntil ([&] { return c.ticks >= from + 3 && c.onWindow; })) << "on the window's frames";

    window.removeChildComponent (&c);
    from = c.ticks;
    ASSERT_TRUE (pumpUntil ([&] { return c.ticks >= from + 3; })) << "taken off the window, a plain timer again";
    EXPECT_FALSE (c.onWindow);

    // As the main window's peer is made again when its frame changes.
    window.addAndMakeVisible (c);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    from = c.ticks;
    ASSERT_TRUE (pumpUntil ([&] { return c.ticks >= from + 3 && c.onWindow; })) << "on the new window's frames";
    window.removeChildComponent (&c);
}

TEST_F (FrameTimerTest, AStoppedTimerTicksOnNeitherRoad)
{
    Ticking c;
    c.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    c.setVisible (true);
    c.startTimer (16);
    ASSERT_TRUE (pumpUntil ([&] { return c.ticks >= 2; }));

    c.stopTimer();
    EXPECT_FALSE (c.isTimerRunning());
    const auto stoppedAt = c.ticks;

    // Once another frame timer of that period, started after the stop, has ticked a few times,
    // the stopped one has had its chances.
    Ticking other;
    other.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    other.setVisible (true);
    other.startTimer (16);
    ASSERT_TRUE (pumpUntil ([&] { return other.ticks >= 5; }));
    EXPECT_EQ (c.ticks, stoppedAt);

    c.removeFromDesktop();
    other.stopTimer();
    waitOutDelayedCallsDueWithin (50);
    EXPECT_EQ (c.ticks, stoppedAt) << "nor on a plain timer once off the window";
}
