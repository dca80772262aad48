/*
 * Runs the JUCE message loop in short slices until a condition holds or time runs out, and builds
 * two further waits on that by posting or scheduling a callback that sets a flag.
 */
#include "support/MessageThreadTest.h"

#include "platform/DelayedCall.h"

#include <atomic>
#include <memory>

bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return condition();

        messageManager->runDispatchLoopUntil (5);
    }

    return true;
}

void pumpMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

void drainMessages()
{
    // Shared with the callback, so one that runs after a time-out still writes to a live flag.
    auto done = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([done] { done->store (true); });
    pumpMessagesUntil ([done] { return done->load(); });
}

bool waitOutDelayedCallsDueWithin (int delayMs)
{
    // Past the framework's early firing of a new timer, which can reach the length of its timer
    // thread's sleep.
    constexpr int marginMs = 250;

    auto done = std::make_shared<bool> (false);
    // A delayMs of 100 schedules this for 350 ms.
    DelayedCall::after (delayMs + marginMs, [done] { *done = true; });
    return pumpMessagesUntil ([done] { return *done; });
}
