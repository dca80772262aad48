#pragma once

#include "platform/FrameClock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** A panel's timer that, while its component is on a window, ticks on the window's display
    frames instead of waking the framework's timer thread on its own.

    The framework already wakes for every frame of every window it shows; a timer of its own
    wakes it once more for every tick that falls between two frames, and at rest those wakes are
    most of what an idle console costs. Ticks fall due a period apart and each is taken on the
    frame nearest its due time, so on average they keep the period (and on a display slower than
    the period, every frame ticks: nothing could show more often). Off a window (a panel built alone, or while its window is being
    made again) it ticks on a plain timer of that period.

    It hears of a window through the component's hierarchy: a window whose peer is made again
    (a new frame, always on top) is followed at once, but a window taken off the desktop for good
    leaves the timer waiting until the component is placed again.

    While the window has nothing else to show, its frames are counted only for the ticks due (see
    FrameClock): the timer tells the clock when its next one falls due.

    It offers the calls of juce::Timer that the panels use, so a panel takes it in that one's place. */
class FrameTimer : private juce::Timer,
                   private juce::ComponentListener,
                   private FrameClock::Client
{
public:
    explicit FrameTimer (juce::Component* owner);
    ~FrameTimer() override;

    virtual void timerCallback() override = 0;

    void startTimer (int intervalMs);
    void startTimerHz (int timesPerSecond) { startTimer (timesPerSecond > 0 ? 1000 / timesPerSecond : 0); }
    void stopTimer();
    bool isTimerRunning() const noexcept { return running; }
    int getTimerInterval() const noexcept { return periodMs; }

private:
    void componentParentHierarchyChanged (juce::Component&) override { followWindow(); }
    void componentBeingDeleted (juce::Component&) override;

    /** Ticks on the window's frames while there is one, on the plain timer otherwise. */
    void followWindow();
    void frameShown();
    std::optional<juce::uint32> nextFrameWantedMs() const override;
    void stopFrames();

    juce::Component* owner;
    std::unique_ptr<juce::VBlankAttachment> frames;
    int periodMs = 0;
    bool running = false;
    juce::uint32 nextDueMs = 0, lastFrameMs = 0;
    int frameMs = 0;   ///< the time between the last two frames

    JUCE_DECLARE_NON_COPYABLE (FrameTimer)
};
