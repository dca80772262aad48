/*
 * Both readings try one shared atomic function pointer first and use JUCE's counters while it is
 * null.
 */
#include "platform/MillisecondClock.h"

#include <juce_core/juce_core.h>

std::atomic<MillisecondClock::Source> MillisecondClock::source { nullptr };

std::uint32_t MillisecondClock::now() noexcept
{
    // Loaded once into a local, so a concurrent reset to nullptr cannot come between test and
    // call.
    if (auto replaced = source.load (std::memory_order_acquire))
        return replaced();

    return juce::Time::getMillisecondCounter();
}

double MillisecondClock::nowHiRes() noexcept
{
    if (auto replaced = source.load (std::memory_order_acquire))
        return (double) replaced();

    return juce::Time::getMillisecondCounterHiRes();
}

void MillisecondClock::setSource (Source newSource) noexcept
{
    source.store (newSource, std::memory_order_release);
}
