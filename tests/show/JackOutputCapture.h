#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

/** A JACK client of its own on a test's server that listens to the program's output ports, as a
    recorder plugged into the console's outputs would. It keeps the last minute of audio. */
class JackOutputCapture
{
public:
    explicit JackOutputCapture (const juce::String& serverName);
    ~JackOutputCapture();

    bool isOpen() const noexcept                { return client != nullptr; }
    double getSampleRate() const noexcept       { return sampleRate; }

    /** Connects the first two output ports of every client but the server's own and this one's;
        true when at least one port was connected. */
    bool connectToProgramOutputs();

    /** The most recent audio, two channels. */
    juce::AudioBuffer<float> lastSeconds (double seconds) const;

    /** Frames captured so far. */
    juce::int64 framesCaptured() const noexcept { return written.load(); }

    /** Waits (without pumping messages) until this many more frames have arrived. */
    bool waitForFrames (juce::int64 frames, int timeoutMs) const;

private:
    static int process (unsigned int frames, void* self);

    void* client = nullptr;
    void* ports[2] {};
    double sampleRate = 0.0;
    std::vector<float> ring[2];
    std::atomic<juce::int64> written { 0 };
    juce::String ownName;
};
