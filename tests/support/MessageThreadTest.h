#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

/** How long a wait for something that must happen may last before the test gives up on it. It
    only keeps a fault from hanging the run: on a busy machine an event can come seconds late, so
    no test may rely on a shorter wait deciding whether it passes. */
constexpr int eventTimeoutMs = 30000;

/** Runs the message loop until the condition holds or the time-out passes; true if it held. */
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = eventTimeoutMs);

/** Runs the message loop for the given time. */
void pumpMessagesFor (int milliseconds);

/** Runs the message loop until everything posted so far has run: posted messages run in order,
    so one posted now runs after them. */
void drainMessages();

/** Runs the message loop until every delayed call due within `delayMs` from now has run. A
    delayed call never comes early, and the framework's timers fire in the order they fall due, so
    one of this function's own, due well after them, comes only once they have had their turn. */
bool waitOutDelayedCallsDueWithin (int delayMs);

/** Base of every test that needs JUCE's message thread (timers, async calls, components). */
class MessageThreadTest : public ::testing::Test
{
protected:
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = eventTimeoutMs)
    {
        return pumpMessagesUntil (condition, timeoutMs);
    }

    void pumpFor (int milliseconds) { pumpMessagesFor (milliseconds); }

private:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
