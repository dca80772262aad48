#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

/** One background worker that opens the playlist's files: first the length of every queued file,
    then the tempo and key of those that asked for them, so a long list shows its lengths and
    totals long before its analysis is through. No file is opened on the message thread: a file
    that is slow to open, or huge, holds up only the worker.

    Results are handed to the message thread in batches: the worker gathers them while a delivery
    is already on its way, so ten thousand rows cost a few deliveries, not ten thousand. The posted
    deliveries hold only a weak reference to the queue's state, so they do nothing once the queue
    is gone, and `cancelAll` drops everything queued, in flight or already posted.

    The destructor joins an idle worker, but never waits on a file: a worker still inside a read
    is left to finish it on its own, holding what it needs, and then ends.

    Everything but the worker runs on the message thread. */
class TrackAnalysisQueue
{
public:
    struct Request
    {
        juce::String path;
        bool analyse = true;            ///< tempo and key wanted after the length
        bool fromPlaylistFile = false;  ///< handed back as given: how an unreadable row reads
    };

    struct Result
    {
        enum class Kind { length, analysis };

        Request request;
        Kind kind = Kind::length;

        /** false: no reader, a damaged header, or (analysis) too short to analyse. */
        bool readable = false;

        double durationSeconds = 0.0;   // length
        float bpm = 0.0f;               // analysis
        juce::String bpmText;
        juce::String key;
        int keyIndex = 0;

        /** Nothing more comes for this request. */
        bool finishesRequest() const { return kind == Kind::analysis || ! readable || ! request.analyse; }
    };

    /** More than this many waiting requests are refused: a bound on the queue's memory far above
        any real playlist. */
    static constexpr int maximumQueuedPaths = 100000;

    /** `onResult` is called for each result of a delivery, `onDeliveryDone` once after them. */
    TrackAnalysisQueue (std::function<void (const Result&)> onResult, std::function<void()> onDeliveryDone);
    ~TrackAnalysisQueue();

    /** Queues the requests in their order; false (and nothing queued) when there are none or they
        would pass the bound. */
    bool enqueue (const std::vector<Request>& requests);

    /** Forgets every waiting request; results of the file being read now are dropped. */
    void cancelAll();

    /** The worker's two steps on one file, opened through the program's one road for audio files:
        its length, then its tempo and key. Blocking; any thread. The end of a file cut short is
        waited for until shouldStop says so. */
    static Result readLength (juce::AudioFormatManager& formats, const Request& request,
                              const std::function<bool()>& shouldStop = {});
    static Result analyse (juce::AudioFormatManager& formats, const Request& request);

private:
    struct Job
    {
        Request request;
        juce::uint32 generation = 0;
    };

    struct Delivered
    {
        Result result;
        juce::uint32 generation = 0;
    };

    /** What the worker and the posted deliveries share; deliveries reach it through a weak
        reference. */
    struct Shared
    {
        std::function<void (const Result&)> onResult;
        std::function<void()> onDeliveryDone;
        juce::uint32 generation = 0;          // message thread only

        juce::CriticalSection lock;
        std::vector<Delivered> ready;         // guarded by lock
        bool deliveryPosted = false;          // guarded by lock
    };

    /** What the worker touches, held by the worker as well as by the queue: a file that keeps the
        worker waiting can keep it past the queue's end. */
    struct Worker
    {
        std::shared_ptr<Shared> shared;
        juce::AudioFormatManager formatManager;   // worker thread only
        juce::CriticalSection lock;
        std::deque<Job> lengthJobs;               // guarded by lock
        std::deque<Job> analysisJobs;             // guarded by lock
        juce::uint32 queuedGeneration = 0;        // guarded by lock
        bool exiting = false;                     // guarded by lock
        bool reading = false;                     // guarded by lock: inside a file's step
        juce::WaitableEvent jobsArrived;

        void run();
        bool takeNextJob (Job& job, bool& isAnalysis);
        void hand (const Job& job, Result result);
    };

    static void deliver (const std::weak_ptr<Shared>& weak);

    std::shared_ptr<Worker> worker;
    std::thread thread;   // empty when no thread could be started: nothing is queued then

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackAnalysisQueue)
};
