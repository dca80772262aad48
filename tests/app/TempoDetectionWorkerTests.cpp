#include "app/TempoDetectionWorker.h"

#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

namespace
{
    /** Answers ten times the number in the path, slowly, and records how it was called. A test
        can hold every detection at its start until it lets go, and so decide what arrives first. */
    struct SlowDetector
    {
        SlowDetector() { gate.signal(); }

        std::mutex lock;
        std::vector<juce::String> paths;
        std::set<std::thread::id> threads;
        std::atomic<int> running { 0 }, mostAtOnce { 0 };
        juce::WaitableEvent gate { true };
        int delayMs = 60;

        double operator() (const juce::String& path)
        {
            const auto now = ++running;
            mostAtOnce = juce::jmax (mostAtOnce.load(), now);
            {
                const std::lock_guard<std::mutex> l (lock);
                paths.push_back (path);
                threads.insert (std::this_thread::get_id());
            }

            while (! gate.wait (5) && ! juce::Thread::currentThreadShouldExit()) {}

            for (int waited = 0; waited < delayMs && ! juce::Thread::currentThreadShouldExit(); waited += 5)
                juce::Thread::sleep (5);

            --running;
            return path.getIntValue() * 10.0;
        }
    };
}

class TempoDetectionWorkerTest : public MessageThreadTest {};

TEST_F (TempoDetectionWorkerTest, QuickRequestsRunOneAtATimeAndOnlyTheLastCounts)
{
    SlowDetector detector;
    TempoDetectionWorker worker ([&] (const juce::String& path) { return detector (path); });
    std::vector<double> results;
    worker.onResult = [&] (double bpm) { results.push_back (bpm); };

    detector.gate.reset();
    for (int i = 1; i <= 10; ++i)
        worker.request (juce::String (i));

    detector.gate.signal();
    ASSERT_TRUE (pumpUntil ([&] { return ! worker.isBusy(); }));
    pumpFor (150);   // a late result of an older request would arrive now

    EXPECT_EQ (results, std::vector<double> { 100.0 });
    EXPECT_EQ (detector.threads.size(), 1u) << "one worker";
    EXPECT_EQ (detector.mostAtOnce.load(), 1);
    ASSERT_FALSE (detector.paths.empty());
    EXPECT_EQ (detector.paths.back(), "10");
    EXPECT_LE (detector.paths.size(), 2u) << "requests that waited were replaced, not queued";

    // A result that arrives after a newer request is dropped; the newer one is handed over.
    detector.gate.reset();
    worker.request ("3");
    ASSERT_TRUE (pumpUntil ([&] { return detector.running.load() == 1; }));
    worker.request ("4");
    detector.gate.signal();
    ASSERT_TRUE (pumpUntil ([&] { return ! worker.isBusy(); }));
    pumpFor (150);
    EXPECT_EQ (results, (std::vector<double> { 100.0, 40.0 }));
}

TEST_F (TempoDetectionWorkerTest, GoingAwayMidDetectionHandsNothingOver)
{
    SlowDetector detector;
    detector.delayMs = 2000;
    bool called = false;

    {
        TempoDetectionWorker worker ([&] (const juce::String& path) { return detector (path); });
        worker.onResult = [&] (double) { called = true; };
        worker.request ("12");
        ASSERT_TRUE (pumpUntil ([&] { return detector.running.load() == 1; }));
    }

    EXPECT_EQ (detector.running.load(), 0) << "the destructor waited for the detection";
    pumpFor (200);
    EXPECT_FALSE (called);
}
