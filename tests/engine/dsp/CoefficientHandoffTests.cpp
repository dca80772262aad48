/*
 * Checks that coefficient sets pass from a publishing thread to an audio thread that gives up at
 * once when the lock is taken. One test freezes the writer in mid-copy to make that moment
 * repeatable, one races two threads over many slots and compares what arrived with what was sent,
 * and one covers the form without slots. Throughout, publish queues a set and tryTake hands over
 * what waits, returning false when it took nothing.
 */
#include "engine/dsp/CoefficientHandoff.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

namespace
{
    // A set whose copy can be told to stall, so that a writer can be caught holding the lock.
    struct StallingSet
    {
        // Static, because the copy to be held up happens inside the handoff, on objects the test
        // cannot reach. Atomic, as the test, the writer and the watchdog use them from different
        // threads.
        static inline std::atomic<bool> stallCopies { false };
        static inline std::atomic<bool> copyStalled { false };

        int value = 0;

        StallingSet() = default;
        explicit StallingSet (int v) : value (v) {}
        StallingSet (const StallingSet&) = default;

        // Assignment can stall, while copy construction stays plain. copyStalled goes up before
        // the spin, so whoever sees it knows that the writer is inside the copy with value not yet
        // replaced.
        StallingSet& operator= (const StallingSet& other)
        {
            if (stallCopies.load())
            {
                copyStalled.store (true);
                while (stallCopies.load())
                    std::this_thread::yield();
            }

            value = other.value;
            return *this;
        }
    };

    // Five equal values: a torn copy shows up as unequal ones.
    using Values = std::array<int, 5>;
}

TEST (CoefficientHandoff, AudioSideGivesUpAtOnceWhileTheWriterCopiesAndTakesTheSetsNextTime)
{
    CoefficientHandoff<StallingSet, 2> handoff;
    std::array<int, 2> applied { 0, 0 };
    const auto apply = [&] (int slot, const StallingSet& set) { applied[(size_t) slot] = set.value; };

    handoff.publish (StallingSet (1), 0);
    handoff.publish (StallingSet (1), 1);
    ASSERT_TRUE (handoff.tryTake (apply));
    EXPECT_EQ (applied, (std::array<int, 2> { 1, 1 }));
    EXPECT_FALSE (handoff.tryTake (apply)) << "nothing waits any more";

    // Slot 0 waits; the writer is then caught inside its copy into slot 1, holding the lock.
    handoff.publish (StallingSet (2), 0);
    // Cleared before the stall is armed and the writer starts; a leftover true would end the wait
    // below too early.
    StallingSet::copyStalled = false;
    StallingSet::stallCopies = true;
    std::thread writer ([&] { handoff.publish (StallingSet (3), 1); });

    while (! StallingSet::copyStalled.load())
        std::this_thread::yield();

    // A watchdog frees the writer late, so an audio side that waited would be caught, not hang.
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> watchdogFired { false };
    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> lock (mutex);

        // The predicate also catches a done that was set before this wait began. On a timeout the
        // flag is raised before the writer is freed, so a tryTake that had waited for the writer
        // finds watchdogFired already true.
        if (! finished.wait_for (lock, std::chrono::seconds (30), [&] { return done; }))
        {
            watchdogFired = true;
            StallingSet::stallCopies = false;
        }
    });

    const bool tookWhileBusy = handoff.tryTake (apply);
    const bool returnedBeforeRelease = ! watchdogFired.load();
    // Has to come before the join, since the writer spins until this flag falls.
    StallingSet::stallCopies = false;
    writer.join();
    {
        const std::lock_guard<std::mutex> lock (mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();

    EXPECT_FALSE (tookWhileBusy);
    EXPECT_TRUE (returnedBeforeRelease) << "the audio side waited for the writer";
    EXPECT_EQ (applied, (std::array<int, 2> { 1, 1 })) << "the old sets stay while the lock is busy";

    ASSERT_TRUE (handoff.tryTake (apply));
    EXPECT_EQ (applied, (std::array<int, 2> { 2, 3 })) << "both queued changes arrive with the next block";
    EXPECT_FALSE (handoff.hasWaiting());
}

TEST (CoefficientHandoff, StressedByAWriterAndAnAudioThreadThatHoldsTheLockAtRandomLosesNoChange)
{
    constexpr int numSlots = 39;
    constexpr int numChanges = 40000;
    CoefficientHandoff<Values, numSlots> handoff;
    std::array<int, numSlots> lastPublished {};
    std::atomic<bool> writerDone { false };

    std::thread writer ([&]
    {
        std::mt19937 random (1234);

        for (int change = 1; change <= numChanges; ++change)
        {
            // Change numbers rise, so within one slot a later set holds a higher value;
            // backwardSteps relies on that.
            const auto slot = (int) (random() % numSlots);
            Values v;
            v.fill (change);
            handoff.publish (v, slot);
            // A plain array will do, because the main thread reads it after the join.
            lastPublished[(size_t) slot] = change;
        }

        writerDone = true;
    });

    std::array<int, numSlots> seen {};
    int tornCopies = 0, backwardSteps = 0, busyBlocks = 0, blocks = 0;
    std::mt19937 random (99);

    const auto apply = [&] (int slot, const Values& v)
    {
        for (auto x : v)
            tornCopies += x != v[0] ? 1 : 0;

        backwardSteps += v[0] < seen[(size_t) slot] ? 1 : 0;
        seen[(size_t) slot] = v[0];

        // Now and then the audio side sits on the lock for a while, as a long copy would.
        if (random() % 8 == 0)
            for (volatile int spin = 0; spin < (int) (random() % 20000); ++spin) {}
    };

    const auto runBlock = [&]
    {
        ++blocks;
        // Asked before the take: a refusal although something waited is counted as a busy lock,
        // while a false with nothing waiting is the normal case.
        const bool waited = handoff.hasWaiting();

        if (! handoff.tryTake (apply) && waited)
            ++busyBlocks;
    };

    while (! writerDone.load())
        runBlock();

    writer.join();

    // Once the writer has stopped, the next block takes whatever still waits.
    runBlock();

    EXPECT_EQ (tornCopies, 0);
    EXPECT_EQ (backwardSteps, 0);
    EXPECT_FALSE (handoff.hasWaiting());
    EXPECT_EQ (seen, lastPublished) << "every slot ends with the newest change published into it";
    std::cout << blocks << " blocks, " << busyBlocks << " found the lock busy and kept their sets" << std::endl;
}

TEST (CoefficientHandoff, SingleSetFormHandsOverTheNewestSetOnce)
{
    CoefficientHandoff<Values> handoff;
    Values current;
    current.fill (0);
    EXPECT_FALSE (handoff.tryTake (current));

    // No take comes between the three publishes, so 1 and 2 are replaced and a single take yields
    // 3.
    for (int change = 1; change <= 3; ++change)
        handoff.publish (Values { change, change, change, change, change });

    ASSERT_TRUE (handoff.tryTake (current));
    EXPECT_EQ (current, (Values { 3, 3, 3, 3, 3 }));
    EXPECT_FALSE (handoff.tryTake (current));
}
