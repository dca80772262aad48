/*
 * Turns the delay into a fixed due time, then re-arms a one-shot timer until the clock reaches it.
 */
#include "platform/DelayedCall.h"

#include <juce_events/juce_events.h>

#include <cmath>

void DelayedCall::after (int delayMs, std::function<void()> call)
{
    at (juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, delayMs), std::move (call));
}

void DelayedCall::at (double dueMs, std::function<void()> call)
{
    // Rounded up: 10.3 ms left, cut to 10, could fire early and cost another round.
    const auto waitMs = (int) std::ceil (dueMs - juce::Time::getMillisecondCounterHiRes());

    juce::Timer::callAfterDelay (juce::jmax (1, waitMs), [dueMs, call = std::move (call)]
    {
        if (juce::Time::getMillisecondCounterHiRes() < dueMs)
            at (dueMs, call);
        else
            call();
    });
}
