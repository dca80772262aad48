#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

/** A stereo stand-in for a dub track: a decaying kick every half second, a noisy hi-hat on the
    off-beats and a swelling organ chord, so that a waveform shows its bass, mid and treble. */
inline juce::AudioBuffer<float> makeDubGroove (double seconds, double sampleRate)
{
    const auto numSamples = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, numSamples);
    juce::Random random (2024);
    float previousNoise = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = i / sampleRate;
        const auto beat = std::fmod (t, 0.5);
        const auto offBeat = std::fmod (t + 0.25, 0.5);
        const auto bar = std::fmod (t, 8.0) / 8.0;

        const auto kick = 0.8 * std::exp (-beat * 9.0) * std::sin (juce::MathConstants<double>::twoPi * 55.0 * beat);

        const auto noise = 2.0f * random.nextFloat() - 1.0f;
        const auto hat = 0.5 * std::exp (-offBeat * 40.0) * (noise - previousNoise);
        previousNoise = noise;

        const auto swell = 0.25 * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * bar));
        const auto organ = swell * (std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)
                                    + 0.6 * std::sin (juce::MathConstants<double>::twoPi * 659.26 * t));

        audio.setSample (0, i, (float) (kick + hat + organ));
        audio.setSample (1, i, (float) (kick + 0.8 * hat + organ));
    }

    return audio;
}
