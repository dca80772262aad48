#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

/** The lock word shared by every hand-off: 0 free, 1 held. */
namespace HandoffLock
{
    /** One attempt; never waits. The audio thread's only way in. */
    bool tryAcquire (std::atomic<int32_t>& lock) noexcept;

    /** Waits for the lock: one attempt, then twenty more in a row, then an attempt after every
        yield of the processor until it is taken. Control threads only. */
    void acquire (std::atomic<int32_t>& lock) noexcept;

    void release (std::atomic<int32_t>& lock) noexcept;
}

/** Passes values too big for one atomic word (filter coefficient sets, FIR kernels) from a control
    thread to the audio thread without ever making the audio thread wait.

    One spin lock guards a pending copy per slot and a waiting flag per slot:
    - Writer (message thread): compute the new set first, outside the lock, then `publish` it. The
      writer waits for the lock while the audio thread is copying; the lock is only held for a copy.
      A slot keeps the newest set published into it until the audio thread takes it.
    - Audio thread: call `tryTake` once per block. It does nothing when no set waits. Otherwise it
      makes a single attempt at the lock; when that fails it returns false at once, the filters keep
      the coefficients they have and the waiting sets stay queued for the next block. So no change
      is lost and the audio thread never retries or waits within a block.
    - `takeWaiting` is `tryTake` with the writer's waiting acquisition, for prepare() while no audio
      callback runs.

    Set may be any movable type. Taking hands the pending set to the caller by reference; a caller
    that moves out of it (kernel buffers) leaves an empty set behind, so the audio thread never
    frees memory: the writer does, when it next publishes into that slot. */
template <typename Set, int numSlots = 1>
class CoefficientHandoff
{
public:
    static_assert (numSlots > 0);

    CoefficientHandoff()
    {
        for (auto& flag : waiting)
            flag.store (0);
    }

    /** Writer side: stores the set as the slot's pending copy and marks it waiting. */
    template <typename NewSet>
    void publish (NewSet&& set, int slot = 0) noexcept
    {
        HandoffLock::acquire (lock);
        pending[(std::size_t) slot] = std::forward<NewSet> (set);
        HandoffLock::release (lock);
        waiting[(std::size_t) slot].exchange (1);
    }

    /** Audio thread, once per block: when the lock is free at the first attempt, calls
        apply (int slot, Set& set) for every waiting slot, clears its flag and returns true.
        Returns false, leaving everything queued, when nothing waits or the lock is busy. */
    template <typename Apply>
    bool tryTake (Apply&& apply) noexcept
    {
        if (! hasWaiting())
            return false;

        if (! HandoffLock::tryAcquire (lock))
            return false;

        applyWaiting (apply);
        HandoffLock::release (lock);
        return true;
    }

    /** Audio thread, single-slot form: copies the waiting set into `destination`. */
    bool tryTake (Set& destination) noexcept
    {
        return tryTake ([&destination] (int, Set& set) { destination = set; });
    }

    /** Like tryTake, but waits for the lock as a writer does. Only while no audio callback runs. */
    template <typename Apply>
    void takeWaiting (Apply&& apply) noexcept
    {
        if (! hasWaiting())
            return;

        HandoffLock::acquire (lock);
        applyWaiting (apply);
        HandoffLock::release (lock);
    }

    /** True while any published set has not been taken yet. */
    bool hasWaiting() const noexcept
    {
        for (auto& flag : waiting)
            if (flag.load() != 0)
                return true;

        return false;
    }

private:
    template <typename Apply>
    void applyWaiting (Apply& apply) noexcept
    {
        for (int slot = 0; slot < numSlots; ++slot)
            if (waiting[(std::size_t) slot].exchange (0) != 0)
                apply (slot, pending[(std::size_t) slot]);
    }

    std::atomic<int32_t> lock { 0 };
    std::array<Set, (std::size_t) numSlots> pending {};
    std::array<std::atomic<uint8_t>, (std::size_t) numSlots> waiting;
};
