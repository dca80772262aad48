#pragma once

#include <functional>

/** A call on the message thread after a delay, never before it.

    The framework charges a new one-shot timer with the time its timer thread has already slept
    since it last woke, so a plain delayed call can come tens of milliseconds early on a loaded
    machine. A call that finds itself early here waits out the rest. As with the framework's, a
    call still pending when the program ends is never freed, so tests wait for theirs to run. */
class DelayedCall
{
public:
    static void after (int delayMs, std::function<void()> call);

private:
    static void at (double dueMs, std::function<void()> call);
};
