#include "playlist/TrackAnalysisQueue.h"

#include "platform/AudioFormats.h"
#include "playlist/PlaylistTrack.h"
#include "playlist/PlaylistPanel.h"

TrackAnalysisQueue::TrackAnalysisQueue (std::function<void (const Result&)> onResult,
                                        std::function<void()> onBatchDone)
    : juce::Thread ("TrackAnalysis"),
      callbacks (std::make_shared<Callbacks> (Callbacks { std::move (onResult), std::move (onBatchDone), 0 }))
{
    AudioFormats::registerAll (formatManager);
    startThread (juce::Thread::Priority::low);
}

TrackAnalysisQueue::~TrackAnalysisQueue()
{
    signalThreadShouldExit();
    jobsArrived.signal();
    stopThread (10000);
}

bool TrackAnalysisQueue::enqueue (const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return false;

    {
        const juce::ScopedLock sl (lock);

        if ((int) jobs.size() + paths.size() > maximumQueuedPaths)
            return false;

        for (int i = 0; i < paths.size(); ++i)
            jobs.push_back ({ paths[i], queuedGeneration, i == paths.size() - 1 });
    }

    jobsArrived.signal();
    return true;
}

void TrackAnalysisQueue::cancelAll()
{
    {
        const juce::ScopedLock sl (lock);
        jobs.clear();
        ++queuedGeneration;
    }

    ++callbacks->generation;
}

void TrackAnalysisQueue::run()
{
    while (! threadShouldExit())
    {
        Job job;

        if (! takeNextJob (job))
        {
            jobsArrived.wait (500);
            continue;
        }

        const auto result = analyse (job.path);

        if (! threadShouldExit())
            post (job, result);
    }
}

bool TrackAnalysisQueue::takeNextJob (Job& job)
{
    const juce::ScopedLock sl (lock);

    if (jobs.empty())
        return false;

    job = std::move (jobs.front());
    jobs.pop_front();
    return true;
}

TrackAnalysisQueue::Result TrackAnalysisQueue::analyse (const juce::String& path)
{
    Result result;
    result.path = path;
    result.bpmText = "--";
    result.key = "--";

    const auto reader = AudioFormats::openFile (formatManager, juce::File (path)).reader;

    if (reader == nullptr)
        return result;

    PlaylistTrack scratch;
    PlaylistPanel::analyseTrack (scratch, *reader);

    result.readable = scratch.bpmText != "--";
    result.bpm = scratch.bpm;
    result.bpmText = scratch.bpmText;
    result.key = scratch.key;
    result.keyIndex = scratch.keyIndex;
    return result;
}

void TrackAnalysisQueue::post (const Job& job, const Result& result)
{
    std::weak_ptr<Callbacks> weak (callbacks);
    const auto generation = job.generation;
    const auto endsBatch = job.endsBatch;

    juce::MessageManager::callAsync ([weak, generation, endsBatch, result]
    {
        const auto target = weak.lock();

        if (target == nullptr || target->generation != generation)
            return;

        if (target->onResult)
            target->onResult (result);

        if (endsBatch && target->onBatchDone)
            target->onBatchDone();
    });
}
