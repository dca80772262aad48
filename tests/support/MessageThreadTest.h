#pragma once

#include <functional>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

/** Runs the message loop until the condition holds or the time-out passes; true if it held. */
bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop for the given time. */
void pumpMessagesFor (int milliseconds);

/** Base of every test that needs JUCE's message thread (timers, async calls, components). */
class MessageThreadTest : public ::testing::Test
{
protected:
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
    {
        return pumpMessagesUntil (condition, timeoutMs);
    }

    void pumpFor (int milliseconds) { pumpMessagesFor (milliseconds); }

private:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
