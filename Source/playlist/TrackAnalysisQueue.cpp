#include "playlist/TrackAnalysisQueue.h"

#include "platform/AudioFormats.h"
#include "playlist/PlaylistPanel.h"
#include "playlist/PlaylistTrack.h"
#include "playlist/TrackAnalysis.h"

TrackAnalysisQueue::TrackAnalysisQueue (std::function<void (const Result&)> onResult,
                                        std::function<void()> onDeliveryDone)
    : juce::Thread ("TrackAnalysis"),
      shared (std::make_shared<Shared>())
{
    shared->onResult = std::move (onResult);
    shared->onDeliveryDone = std::move (onDeliveryDone);
    AudioFormats::registerAll (formatManager);
    startThread (juce::Thread::Priority::low);
}

TrackAnalysisQueue::~TrackAnalysisQueue()
{
    signalThreadShouldExit();
    jobsArrived.signal();
    stopThread (10000);
}

bool TrackAnalysisQueue::enqueue (const std::vector<Request>& requests)
{
    if (requests.empty())
        return false;

    {
        const juce::ScopedLock sl (lock);

        if (lengthJobs.size() + analysisJobs.size() + requests.size() > (size_t) maximumQueuedPaths)
            return false;

        for (const auto& request : requests)
            lengthJobs.push_back ({ request, queuedGeneration });
    }

    jobsArrived.signal();
    return true;
}

void TrackAnalysisQueue::cancelAll()
{
    {
        const juce::ScopedLock sl (lock);
        lengthJobs.clear();
        analysisJobs.clear();
        ++queuedGeneration;
    }

    ++shared->generation;
}

void TrackAnalysisQueue::run()
{
    while (! threadShouldExit())
    {
        Job job;
        bool isAnalysis = false;

        if (! takeNextJob (job, isAnalysis))
        {
            jobsArrived.wait (500);
            continue;
        }

        auto result = isAnalysis ? analyse (formatManager, job.request) : readLength (formatManager, job.request);

        if (threadShouldExit())
            break;

        if (! isAnalysis && result.readable && job.request.analyse)
        {
            const juce::ScopedLock sl (lock);

            // A cancel while the length was read leaves the analysis out too.
            if (job.generation == queuedGeneration)
                analysisJobs.push_back (job);
        }

        hand (job, std::move (result));
    }
}

bool TrackAnalysisQueue::takeNextJob (Job& job, bool& isAnalysis)
{
    const juce::ScopedLock sl (lock);

    // Every length before any analysis: a length takes a header read, an analysis 30 s of audio.
    for (auto* jobs : { &lengthJobs, &analysisJobs })
    {
        if (jobs->empty())
            continue;

        job = std::move (jobs->front());
        jobs->pop_front();
        isAnalysis = jobs == &analysisJobs;
        return true;
    }

    return false;
}

TrackAnalysisQueue::Result TrackAnalysisQueue::readLength (juce::AudioFormatManager& formats, const Request& request)
{
    Result result;
    result.request = request;
    result.kind = Result::Kind::length;

    const auto opened = AudioFormats::openFile (formats, juce::File (request.path));

    if (opened.reader != nullptr && TrackAnalysis::hasPlausibleFormat (*opened.reader))
    {
        result.readable = true;
        result.durationSeconds = (double) opened.reader->lengthInSamples / opened.reader->sampleRate;
    }

    return result;
}

TrackAnalysisQueue::Result TrackAnalysisQueue::analyse (juce::AudioFormatManager& formats, const Request& request)
{
    Result result;
    result.request = request;
    result.kind = Result::Kind::analysis;
    result.bpmText = "--";
    result.key = "--";

    const auto opened = AudioFormats::openFile (formats, juce::File (request.path));

    if (opened.reader == nullptr)
        return result;

    PlaylistTrack scratch;
    PlaylistPanel::analyseTrack (scratch, *opened.reader);

    result.readable = scratch.bpmText != "--";
    result.bpm = scratch.bpm;
    result.bpmText = scratch.bpmText;
    result.key = scratch.key;
    result.keyIndex = scratch.keyIndex;
    return result;
}

void TrackAnalysisQueue::hand (const Job& job, Result result)
{
    {
        const juce::ScopedLock sl (shared->lock);
        shared->ready.push_back ({ std::move (result), job.generation });

        // One delivery on its way takes everything that is ready by the time it runs.
        if (shared->deliveryPosted)
            return;

        shared->deliveryPosted = true;
    }

    std::weak_ptr<Shared> weak (shared);
    juce::MessageManager::callAsync ([weak] { deliver (weak); });
}

void TrackAnalysisQueue::deliver (const std::weak_ptr<Shared>& weak)
{
    const auto target = weak.lock();

    if (target == nullptr)
        return;

    std::vector<Delivered> batch;

    {
        const juce::ScopedLock sl (target->lock);
        batch.swap (target->ready);
        target->deliveryPosted = false;
    }

    bool any = false;

    for (const auto& delivered : batch)
    {
        if (delivered.generation != target->generation)
            continue;

        any = true;

        if (target->onResult)
            target->onResult (delivered.result);
    }

    if (any && target->onDeliveryDone)
        target->onDeliveryDone();
}
