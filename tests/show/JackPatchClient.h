#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

/** A JACK client of its own on a test's server, patched to the program as a recorder on the
    console's outputs and a microphone on its inputs would be: it keeps the last two minutes of
    what the program plays, and plays a sine into the program's capture ports. */
class JackPatchClient
{
public:
    explicit JackPatchClient (const juce::String& serverName);
    ~JackPatchClient();

    bool isOpen() const noexcept                { return client != nullptr; }
    double getSampleRate() const noexcept       { return sampleRate; }

    /** Connects the first two output ports of every client but the server's own and this one's;
        true when at least one port was connected. */
    bool connectToProgramOutputs();

    /** Connects the tone output to every input port of the program (the capture device's). */
    bool connectToProgramInputs();

    /** The sine played into the program's inputs; amplitude 0 is silence. */
    void setTone (double frequency, float amplitude) noexcept;

    /** The most recent audio, two channels. */
    juce::AudioBuffer<float> lastSeconds (double seconds) const;

    /** The frames from this output frame on, two channels; fewer when they are not all captured
        yet, none when they have left the last two minutes. */
    juce::AudioBuffer<float> framesFrom (juce::int64 firstFrame, int count) const;

    /** Frames captured so far. */
    juce::int64 framesCaptured() const noexcept { return written.load(); }

    /** Whether a NaN or an infinity was ever heard. */
    bool heardNonFinite() const noexcept        { return nonFinite.load(); }

    /** The largest absolute finite sample heard since the client opened, and when (seconds of
        captured time), leaving out the stretches around cycles the server reported late: when a
        client misses its cycle the server may read the program's port while its block is still
        being rendered, before the limiter has run, so what it reads then is not what was played. */
    struct Peak { float level; double atSeconds; };
    Peak peakOutsideLateCycles() const;

    /** Cycles the server reported late so far, as far as their places are kept. */
    int lateCycles() const noexcept             { return juce::jmin (xruns.load(), maxLateCycles); }
    /** Every cycle the server reported late so far. */
    int lateCyclesReported() const noexcept     { return xruns.load(); }
    double lateCycleAtSeconds (int index) const { return (double) lateCycleFrames[index].load() / sampleRate; }

    /** Frames of the server's cycles this client missed under load (they are not in the ring). */
    juce::int64 missedFrames() const noexcept  { return missed.load(); }

    /** Waits (without pumping messages) until this many more frames have arrived. */
    bool waitForFrames (juce::int64 frames, int timeoutMs) const;

private:
    static int process (unsigned int frames, void* self);
    static int xrun (void* self);

    void* client = nullptr;
    void* ports[2] {};
    void* tonePort = nullptr;
    std::atomic<double> toneFrequency { 0.0 };
    std::atomic<float> toneAmplitude { 0.0f };
    double tonePhase = 0.0;
    double sampleRate = 0.0;
    std::vector<float> ring[2];
    std::atomic<juce::int64> written { 0 };
    std::atomic<bool> nonFinite { false };
    std::atomic<juce::int64> missed { 0 };
    juce::uint32 nextCycleStart = 0;
    juce::int64 cyclesSeen = 0;

    // Peaks per tenth of a second of captured time, for the whole of a show.
    static constexpr int peakWindowsPerSecond = 10, maxPeakWindows = 20 * 60 * peakWindowsPerSecond;
    std::unique_ptr<std::atomic<float>[]> windowPeaks { new std::atomic<float>[maxPeakWindows] {} };
    static constexpr int maxLateCycles = 256;
    std::atomic<juce::int64> lateCycleFrames[maxLateCycles] {};
    std::atomic<int> xruns { 0 };
    juce::String ownName;
};
