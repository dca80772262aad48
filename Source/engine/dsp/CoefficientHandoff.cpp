#include "engine/dsp/CoefficientHandoff.h"

#include "platform/ThreadYield.h"

namespace HandoffLock
{
    bool tryAcquire (std::atomic<int32_t>& lock) noexcept
    {
        int32_t expected = 0;
        return lock.compare_exchange_strong (expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void acquire (std::atomic<int32_t>& lock) noexcept
    {
        // The audio thread holds the lock only for a short copy, so a few immediate retries
        // usually win; past those the writer gives its time slice away instead of burning it.
        constexpr int immediateRetries = 20;

        if (tryAcquire (lock))
            return;

        for (int i = 0; i < immediateRetries; ++i)
            if (tryAcquire (lock))
                return;

        while (! tryAcquire (lock))
            yieldThread();
    }

    void release (std::atomic<int32_t>& lock) noexcept
    {
        lock.exchange (0, std::memory_order_release);
    }
}
