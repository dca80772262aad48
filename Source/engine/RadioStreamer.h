#pragma once

#include "platform/radio/NetAudioStream.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

/** Plays an internet radio station on deck 1.

    The "RadioStream" thread connects, decodes, converts the stream to the engine's rate and fills a
    lock-free stereo ring; the audio callback takes its blocks from the ring with pullAudio. The
    thread also publishes one display text: the connection status, the station's name or the
    current title.

    The ring has one producer (the thread) and one consumer (pullAudio), and each side moves only
    its own index. When the thread wants the ring emptied, at the first connection after a start, it
    publishes a flush point and the consumer moves its read index there at the start of its next
    pull. A reconnect to the same station keeps the ring: the deck plays on from it while the thread
    connects, and the new connection's audio joins after it. Only a ring that ran dry (the consumer
    then clears `buffered`) waits for the whole pre-buffer again. */
class RadioStreamer : public juce::Thread
{
public:
    RadioStreamer();
    ~RadioStreamer() override;

    /** Chooses the station of the next connection. */
    void setStation (const juce::String& newStreamUrl, const juce::String& newStationName,
                     const juce::String& newWebPageUrl);

    /** Network limits of the next connection. */
    void setStreamSettings (const NetAudioStream::Settings& newSettings);

    /** Called by the engine on every prepareToPlay: takes the engine's rate, and sets the stream
        layer up the first time (again later while that keeps failing). */
    void prepare (double sampleRate);

    /** Starts the thread on the chosen station, with cleared flags. */
    void start();

    /** Stops the thread, whatever it is waiting for, and clears the flags; the ring is emptied. */
    void stop();

    /** Audio thread: left into channel 0 and right into channel 1 of the destination from
        startSample, at 0.7 of the stream's level; silence until the pre-buffer is reached, and
        again from a pull that finds the ring dry until the pre-buffer is reached again. A one-channel destination gets the mean of both channels.
        Never blocks or allocates. */
    void pullAudio (juce::AudioBuffer<float>& destination, int startSample, int numSamples) noexcept;

    /** What the stream is doing. Only onAir means that its audio reaches the deck: a stream that is
        still buffering, or whose audio ran out before the next arrived, is not on air. */
    enum class Status { idle, connecting, buffering, retrying, onAir };

    Status getStatus() const noexcept;

    /** The words a display shows for a status: "Connecting...", "Buffering...", "Retrying...";
        empty while idle or on air. */
    static juce::String statusText (Status status);

    juce::String getDisplayText() const;
    juce::String getStationName() const;
    juce::String getWebPageUrl() const;
    juce::String getStreamUrl() const;

    bool isStreamLayerReady() const noexcept  { return streamLayerReady.load(); }
    double getOutputSampleRate() const noexcept { return outputSampleRate.load(); }

    /** Frames waiting in the ring for the consumer (a flush not yet taken counts as done). */
    int getBufferedFrames() const noexcept;

    static constexpr int ringCapacity = 2097152;
    static constexpr float outputGain = 0.7f;
    static constexpr int framesPerRead = 4096;

    /** How long stop() waits for a thread that ignores it before giving up on the thread. */
    static constexpr int stopWaitMs = 5000;

    std::atomic<bool> connected { false };       ///< a stream is open
    std::atomic<bool> connectFailed { false };   ///< the last connection failed, or dropped before it brought 3 s of audio
    std::atomic<bool> buffered { false };        ///< the pre-buffer was reached; audio flows
    std::atomic<float> peakLevel { 0.0f };       ///< smoothed peak of the pulled audio
    std::atomic<float> silenceSeconds { 0.0f };  ///< continuous near-silence in the pulled audio
    std::atomic<bool> starved { false };         ///< the last pull after the pre-buffer found less audio than it asked for
    std::atomic<double> heardSilenceSeconds { 0.0 };  ///< all silence pulled since the station was first on air, gaps included
    std::atomic<int> drops { 0 };                ///< connections lost since the start, stalls included

private:
    /** Catmull-Rom interpolation from the stream's rate to the engine's, one connection long. */
    class Resampler
    {
    public:
        void reset (double inputFramesPerOutputFrame) noexcept;

        /** Converts interleaved input frames (first two channels; mono feeds both) and returns the
            frames written, at most capacity. */
        int process (const float* input, int numFrames, int numChannels,
                     float* left, float* right, int capacity) noexcept;

    private:
        static float interpolate (const float* history, float t) noexcept;

        double ratio = 1.0;
        double position = 0.0;
        int framesSeen = 0;
        float historyLeft[4] {}, historyRight[4] {};
    };

    void run() override;
    bool shouldStop() const;
    void beginConnection (bool firstOfStart);
    bool droppedEarly (int framesPlayed) const;
    void waitBeforeRetry();
    int play (NetAudioStream& stream);
    void readIcyHeaders (const NetAudioStream& stream);
    void parseStreamTitle (const juce::String& metadata);
    void showStationNameIfStill (std::initializer_list<const char*> statusTexts);
    void setDisplayText (const juce::String& text);
    void setStatus (Status status) noexcept      { threadStatus.store (status); }

    // Producer side of the ring.
    void requestRingFlush() noexcept;
    int producerUsedFrames() const noexcept;
    int producerFreeFrames() const noexcept;
    void writeToRing (const float* left, const float* right, int numFrames) noexcept;

    // Consumer side of the ring.
    void takeRingFlush() noexcept;
    void copyFromRing (juce::AudioBuffer<float>& destination, int startSample, int numSamples) noexcept;
    void addHeardSilence (int numSamples) noexcept;

    static int framesBetween (int from, int to) noexcept
    {
        const auto difference = to - from;
        return difference < 0 ? difference + ringCapacity : difference;
    }

    juce::CriticalSection stationLock;   // the three station texts and the stream settings
    juce::String streamUrl, stationName, webPageUrl;
    NetAudioStream::Settings streamSettings;

    juce::CriticalSection textLock;      // displayText and icyName
    juce::String displayText, icyName;

    std::atomic<Status> threadStatus { Status::idle };   // onAir here: the pre-buffer was reached
    std::atomic<bool> streamLayerReady { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> wentOnAir { false };   // the pre-buffer was reached once since the start
    std::atomic<double> outputSampleRate { 48000.0 };

    std::array<float, ringCapacity> ringLeft {}, ringRight {};
    std::atomic<int> readIndex { 0 };    // moved only by the consumer
    std::atomic<int> writeIndex { 0 };   // moved only by the producer

    // Flush hand-off: the producer publishes (generation << 32 | write index at the request);
    // the consumer jumps its read index there and acknowledges the generation.
    std::atomic<std::uint64_t> flushRequest { 0 };
    std::atomic<std::uint32_t> flushTaken { 0 };
    std::uint32_t flushGeneration = 0;         // producer's own
    std::uint32_t consumerFlushGeneration = 0; // consumer's own
    std::atomic<bool> consumerPulling { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RadioStreamer)
};
