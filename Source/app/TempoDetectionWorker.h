#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>

/** The console's master tempo detection: one worker thread, one detection at a time.

    A request while a detection runs waits in a single place, replacing any request already
    waiting there, and runs next. Only the newest request's result is handed to onResult, on the
    message thread: an older detection that finishes late can never overwrite a newer tempo, and
    nothing is handed over once this object is gone. Its destructor asks a running detection to
    stop and waits for the thread. Requests and onResult belong to the message thread. */
class TempoDetectionWorker : private juce::Thread
{
public:
    /** Returns the tempo of a file in BPM (0 when it cannot tell); runs on the worker thread. */
    using Detector = std::function<double (const juce::String& path)>;

    /** Without a detector the worker uses detectTrackBpm with format readers of its own. */
    explicit TempoDetectionWorker (Detector detector = {});
    ~TempoDetectionWorker() override;

    /** Detects the tempo of the file; only this request's result will be handed over, unless a
        newer request follows. */
    void request (const juce::String& path);

    /** The newest request's tempo, on the message thread. */
    std::function<void (double bpm)> onResult;

    /** A request has not had its result handed over yet. */
    bool isBusy() const noexcept { return delivered.load() != latestRequest.load(); }

private:
    void run() override;
    void deliver (juce::uint32 request, double bpm);

    Detector detector;
    juce::AudioFormatManager formats;   ///< read by the worker thread only

    juce::CriticalSection waitingLock;
    juce::String waitingPath;
    juce::uint32 waitingRequest = 0;
    bool hasWaiting = false;

    std::atomic<juce::uint32> latestRequest { 0 }, delivered { 0 };

    // Made on the message thread before the worker can copy it.
    juce::WeakReference<TempoDetectionWorker> self;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TempoDetectionWorker)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoDetectionWorker)
};
