#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Known signals for tests, rendered into buffers or written as WAV fixtures. */
namespace TestWav
{
    enum class Shape { sine, dc, impulseTrain, silence };

    struct Signal
    {
        Shape shape = Shape::sine;
        double frequency = 1000.0;  ///< sine frequency in Hz
        float amplitude = 0.5f;     ///< peak value (DC value, impulse height)
        int impulseSpacing = 4800;  ///< samples between impulses, the first at sample 0
    };

    /** The signal on every channel, starting at phase 0. */
    juce::AudioBuffer<float> render (const Signal& signal, int numChannels, int numSamples, double sampleRate);

    /** Writes a WAV file, replacing any file there. 32 bits writes floats, so the round trip is exact. */
    bool write (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                int bitsPerSample = 32);

    /** Renders and writes in one step; returns the file. */
    juce::File write (const juce::File& file, const Signal& signal, int numChannels, double seconds,
                      double sampleRate, int bitsPerSample = 32);

    /** Reads a whole audio file of any registered format; an empty buffer when unreadable. */
    juce::AudioBuffer<float> read (const juce::File& file, double* sampleRate = nullptr);
}
