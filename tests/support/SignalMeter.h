#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Measurements of rendered signals. */
namespace SignalMeter
{
    /** Amplitude of the sinusoid at `frequency`, by a Hann-windowed Goertzel over the whole span. */
    double toneLevel (const float* samples, int numSamples, double frequency, double sampleRate);

    double rms (const float* samples, int numSamples);
    double peak (const float* samples, int numSamples);

    /** Frequency from the spacing of rising zero crossings (first to last). 0 when fewer than two. */
    double zeroCrossingFrequency (const float* samples, int numSamples, double sampleRate);

    /** True when every sample of every channel is finite. */
    bool allFinite (const juce::AudioBuffer<float>& audio);

    /** Gain in decibels of `level` against `reference`. */
    double decibels (double level, double reference = 1.0);

    inline double toneLevel (const juce::AudioBuffer<float>& audio, int channel, double frequency, double sampleRate,
                             int start = 0, int count = -1)
    {
        if (count < 0) count = audio.getNumSamples() - start;
        return toneLevel (audio.getReadPointer (channel, start), count, frequency, sampleRate);
    }
}
