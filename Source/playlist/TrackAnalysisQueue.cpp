#include "playlist/TrackAnalysisQueue.h"

#include "platform/audioformats/AudioFormats.h"
#include "playlist/PlaylistPanel.h"
#include "playlist/PlaylistTrack.h"
#include "playlist/TrackAnalysis.h"

#include <system_error>

TrackAnalysisQueue::TrackAnalysisQueue (std::function<void (const Result&)> onResult,
                                        std::function<void()> onDeliveryDone)
    : worker (std::make_shared<Worker>())
{
    worker->shared = std::make_shared<Shared>();
    worker->shared->onResult = std::move (onResult);
    worker->shared->onDeliveryDone = std::move (onDeliveryDone);
    AudioFormats::registerAll (worker->formatManager);

    try
    {
        thread = std::thread ([held = worker] { held->run(); });
    }
    catch (const std::system_error&)
    {
    }
}

TrackAnalysisQueue::~TrackAnalysisQueue()
{
    // Nothing of this queue is called from here on, whenever the worker ends.
    worker->shared->onResult = nullptr;
    worker->shared->onDeliveryDone = nullptr;
    ++worker->shared->generation;

    bool reading = false;

    {
        const juce::ScopedLock sl (worker->lock);
        worker->exiting = true;
        worker->lengthJobs.clear();
        worker->analysisJobs.clear();
        reading = worker->reading;
    }

    worker->jobsArrived.signal();

    if (! thread.joinable())
        return;

    // A file that is slow to open can hold the worker for minutes. Waiting for it would freeze
    // the console, and a thread ended by force inside a read takes the program down with it, so
    // the worker goes on alone, finds that it is to end, and ends.
    if (reading)
        thread.detach();
    else
        thread.join();
}

bool TrackAnalysisQueue::enqueue (const std::vector<Request>& requests)
{
    if (requests.empty() || ! thread.joinable())
        return false;

    {
        const juce::ScopedLock sl (worker->lock);

        if (worker->lengthJobs.size() + worker->analysisJobs.size() + requests.size() > (size_t) maximumQueuedPaths)
            return false;

        for (const auto& request : requests)
            worker->lengthJobs.push_back ({ request, worker->queuedGeneration });
    }

    worker->jobsArrived.signal();
    return true;
}

void TrackAnalysisQueue::cancelAll()
{
    {
        const juce::ScopedLock sl (worker->lock);
        worker->lengthJobs.clear();
        worker->analysisJobs.clear();
        ++worker->queuedGeneration;
    }

    ++worker->shared->generation;
}

void TrackAnalysisQueue::Worker::run()
{
    juce::Thread::setCurrentThreadName ("TrackAnalysis");

    for (;;)
    {
        Job job;
        bool isAnalysis = false;

        if (! takeNextJob (job, isAnalysis))
        {
            {
                const juce::ScopedLock sl (lock);

                if (exiting)
                    return;
            }

            jobsArrived.wait (500);
            continue;
        }

        // A read that is no longer wanted stops waiting for a length being measured.
        const auto unwanted = [this, generation = job.generation]
        {
            const juce::ScopedLock sl (lock);
            return exiting || generation != queuedGeneration;
        };

        auto result = isAnalysis ? analyse (formatManager, job.request) : readLength (formatManager, job.request, unwanted);

        {
            const juce::ScopedLock sl (lock);
            reading = false;

            if (exiting)
                return;

            // A cancel while the length was read leaves the analysis out too.
            if (! isAnalysis && result.readable && job.request.analyse && job.generation == queuedGeneration)
                analysisJobs.push_back (job);
        }

        hand (job, std::move (result));
    }
}

bool TrackAnalysisQueue::Worker::takeNextJob (Job& job, bool& isAnalysis)
{
    const juce::ScopedLock sl (lock);

    if (exiting)
        return false;

    // Every length before any analysis: a length takes a header read, an analysis 30 s of audio.
    for (auto* jobs : { &lengthJobs, &analysisJobs })
    {
        if (jobs->empty())
            continue;

        job = std::move (jobs->front());
        jobs->pop_front();
        isAnalysis = jobs == &analysisJobs;
        reading = true;
        return true;
    }

    return false;
}

namespace
{
    /** The length of a file cut short once its end is found, so that its row shows the length
        it plays rather than its header's claim. An MP3's frames are counted for a row only when
        it holds fewer bytes than its tag counts: a playlist opens many files for their lengths. */
    juce::int64 lengthToShow (juce::AudioFormatReader& reader, const std::function<bool()>& shouldStop)
    {
        constexpr int waitStepMs = 50;

        if (! AudioFormats::isSeekingItsEnd (reader))
            return reader.lengthInSamples;

        while (! AudioFormats::waitForFinalLength (reader, waitStepMs))
            if (shouldStop != nullptr && shouldStop())
                break;

        return AudioFormats::settleLength (reader);
    }
}

TrackAnalysisQueue::Result TrackAnalysisQueue::readLength (juce::AudioFormatManager& formats, const Request& request,
                                                          const std::function<bool()>& shouldStop)
{
    Result result;
    result.request = request;
    result.kind = Result::Kind::length;

    const auto opened = AudioFormats::openFile (formats, juce::File (request.path));

    if (opened.reader != nullptr && TrackAnalysis::hasPlausibleFormat (*opened.reader))
    {
        result.readable = true;
        result.durationSeconds = (double) lengthToShow (*opened.reader, shouldStop) / opened.reader->sampleRate;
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

void TrackAnalysisQueue::Worker::hand (const Job& job, Result result)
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
