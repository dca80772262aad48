/*
 * Runs tempo detection on one background thread and hands the answer back on the message thread.
 * request() numbers a path and leaves it under waitingLock; run() takes it, detects with the lock
 * released and posts the number with the tempo. deliver() compares that number with latestRequest,
 * which decides whether the result still counts.
 */
#include "app/TempoDetectionWorker.h"

#include "platform/audioformats/AudioFormats.h"
#include "playlist/TrackAnalysis.h"

#include <juce_events/juce_events.h>

TempoDetectionWorker::TempoDetectionWorker (Detector d)
    : juce::Thread ("Tempo detection"), detector (std::move (d))
{
    if (detector == nullptr)
    {
        AudioFormats::registerAll (formats);
        detector = [this] (const juce::String& path) { return detectTrackBpm (path, formats); };
    }

    self = this;
}

TempoDetectionWorker::~TempoDetectionWorker()
{
    // The detection reads in chunks and gives up once asked, so this wait is short.
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void TempoDetectionWorker::request (const juce::String& path)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto id = latestRequest.load() + 1;
    latestRequest.store (id);

    {
        const juce::ScopedLock sl (waitingLock);
        waitingPath = path;
        waitingRequest = id;
        hasWaiting = true;
    }

    if (! isThreadRunning())
        startThread();

    notify();
}

void TempoDetectionWorker::run()
{
    while (! threadShouldExit())
    {
        juce::String path;
        juce::uint32 id = 0;

        {
            const juce::ScopedLock sl (waitingLock);
            if (hasWaiting)
            {
                path = waitingPath;
                id = waitingRequest;
                hasWaiting = false;
            }
        }

        // Request numbers begin at 1, so 0 means nothing was waiting.
        if (id == 0)
        {
            // A notify() sent just before this wait is remembered, so a request that arrives after
            // the check still wakes the thread.
            wait (-1);
            continue;
        }

        const auto bpm = detector (path);

        if (threadShouldExit())
            return;

        juce::MessageManager::callAsync ([owner = self, id, bpm]
        {
            if (auto* worker = owner.get())
                worker->deliver (id, bpm);
        });
    }
}

void TempoDetectionWorker::deliver (juce::uint32 id, double bpm)
{
    if (id != latestRequest.load())
        return;

    // Stored before the callback, so isBusy() is already false inside onResult.
    delivered.store (id);

    if (onResult)
        onResult (bpm);
}
