#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <deque>
#include <functional>
#include <memory>

/** One background worker that analyses queued files one after the other and posts each result,
    and the end of each batch, back to the message thread. The posted calls hold only a weak
    reference to the queue's state, so they do nothing once the queue is gone, and a `cancelAll`
    drops everything queued or already posted. The destructor stops and joins the worker.

    Everything but the worker runs on the message thread. */
class TrackAnalysisQueue : private juce::Thread
{
public:
    struct Result
    {
        juce::String path;
        bool readable = false;   ///< false: no reader, damaged header or too short ("--")
        float bpm = 0.0f;
        juce::String bpmText;
        juce::String key;
        int keyIndex = 0;
    };

    /** More than this many waiting paths are refused: a bound on the queue's memory far above any
        real playlist. */
    static constexpr int maximumQueuedPaths = 100000;

    TrackAnalysisQueue (std::function<void (const Result&)> onResult, std::function<void()> onBatchDone);
    ~TrackAnalysisQueue() override;

    /** Queues a batch; false (and nothing queued) when it is empty or would pass the bound. */
    bool enqueue (const juce::StringArray& paths);

    /** Forgets every waiting path; results of the file being analysed now are dropped. */
    void cancelAll();

private:
    struct Job
    {
        juce::String path;
        juce::uint32 generation = 0;
        bool endsBatch = false;
    };

    /** What the posted calls reach through their weak reference. */
    struct Callbacks
    {
        std::function<void (const Result&)> onResult;
        std::function<void()> onBatchDone;
        juce::uint32 generation = 0;   ///< message thread only
    };

    void run() override;
    bool takeNextJob (Job& job);
    Result analyse (const juce::String& path);
    void post (const Job& job, const Result& result);

    std::shared_ptr<Callbacks> callbacks;
    juce::AudioFormatManager formatManager;   // worker thread only
    juce::CriticalSection lock;
    std::deque<Job> jobs;                     // guarded by lock
    juce::uint32 queuedGeneration = 0;        // guarded by lock
    juce::WaitableEvent jobsArrived;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackAnalysisQueue)
};
