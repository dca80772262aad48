#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>

/** The display frames of the program's windows, counted only while a frame is wanted.

    X tells a program nothing of its display's frames, so the framework counts each window's
    frames with a timer of its own at the display's rate: the timer paints what was asked to be
    painted since the last frame, and calls the frame listeners (our FrameTimers). It runs for as
    long as the window lives, on the framework's timer thread, which then posts every frame to the
    message thread: at rest the console did little else than wake for frames with nothing to show.

    The program is linked with the framework's start and stop of a timer wrapped (see
    CMakeLists.txt: -Wl,--wrap=...), and the frame timers of the windows are handed here instead
    of to the timer thread. This clock takes its frames on the message thread from a timer of the
    kernel's, at the rate the framework asked for, and only while a frame is wanted:

    - while something on a window was asked to be painted, and a short while after (a paint waits
      while the server still shows the last one), with one frame more a few seconds later so that
      the framework can let go of its picture of the window;
    - when a client's next tick falls due (see Client), or that of one of the framework's timers
      that only look at the mouse over the windows (the tooltip's, the desktop's): between them it
      sleeps, on the frame grid, so that ticks of different periods share frames.

    When a timer handed to the wrapper is not a window's frame timer, or the framework no longer
    names it as this expects, it is started as it always was. */
class FrameClock
{
public:
    /** Something that wants the frames while it has a tick due: the clock wakes on the frame at
        or just before the time it gives (see FrameTimer, which takes the frame nearest its due
        time). Clients live on the message thread. */
    class Client
    {
    public:
        virtual ~Client();

        /** When, on juce::Time::getMillisecondCounter(), this client next wants a frame; nothing
            when it wants none. */
        virtual std::optional<juce::uint32> nextFrameWantedMs() const = 0;

        /** Asks the clock to read the client's due time again, after it changed outside a frame. */
        void frameWantedTimeChanged();
        void startWantingFrames();
        void stopWantingFrames();

    private:
        bool listed = false;
    };

    /** The wrapper's part: true when the clock takes the timer's frames over (a window's frame
        timer), false when the timer is to be started as usual. */
    static bool takeOver (juce::Timer& timer, int framesPerSecond);
    /** True when the timer was one of the clock's, now let go; false when it is to be stopped as usual. */
    static bool letGo (juce::Timer& timer);
    /** True when the timer is to tick on the frames while the clock counts them: one of the
        framework's timers that only look at the mouse over the windows (the tooltip's, the
        desktop's), which keep their period but wake nothing else. */
    static bool ride (juce::Timer& timer, int periodMs);

    /** The time between two frames while the clock counts a window's frames; 0 when it counts none. */
    static int frameIntervalMs();

    /** For tests: how many windows' frames the clock counts; how many frames it has taken; whether
        it sleeps with no frame due at all; a call after each frame (or nothing). */
    static int windowsCounted();
    static int timersRidden();
    static std::uint64_t framesTaken();
    static bool isAtRest();
    static void setFrameObserver (std::function<void()> observer);

    /** Something on a window is to be painted: frames are wanted for a while. */
    static void paintWanted();

private:
    class RepaintWatch;
    class State;
    static State& state();
};
