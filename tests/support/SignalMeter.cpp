/*
 * Measures test signals: the level of one tone, RMS, peak, frequency from zero crossings, and
 * whether the samples are finite. Levels are linear, with decibels() to convert them against a
 * reference, and empty input measures as 0.
 */
#include "support/SignalMeter.h"

#include <cmath>

namespace SignalMeter
{
    // A Goertzel filter under a Hann window, which reduces leakage from other frequencies.
    // Doubling and dividing by the window's sum makes a sine of amplitude 0.5 read about 0.5
    // whatever its phase.
    double toneLevel (const float* samples, int numSamples, double frequency, double sampleRate)
    {
        if (numSamples < 2)
            return 0.0;

        const double omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
        const double coefficient = 2.0 * std::cos (omega);
        double s1 = 0.0, s2 = 0.0, windowSum = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (numSamples - 1));
            windowSum += window;
            const double s0 = window * samples[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }

        const double real = s1 - s2 * std::cos (omega);
        const double imag = s2 * std::sin (omega);
        return 2.0 * std::sqrt (real * real + imag * imag) / windowSum;
    }

    double rms (const float* samples, int numSamples)
    {
        if (numSamples <= 0)
            return 0.0;

        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += (double) samples[i] * samples[i];
        return std::sqrt (sum / numSamples);
    }

    double peak (const float* samples, int numSamples)
    {
        double result = 0.0;
        for (int i = 0; i < numSamples; ++i)
            result = std::max (result, (double) std::abs (samples[i]));
        return result;
    }

    double zeroCrossingFrequency (const float* samples, int numSamples, double sampleRate)
    {
        double first = -1.0, last = -1.0;
        int crossings = 0;

        for (int i = 1; i < numSamples; ++i)
        {
            // Only rising crossings count, and a sample of exactly zero counts once, because the
            // next pair does not start below zero.
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            {
                // Linear interpolation of the crossing point keeps sub-sample accuracy.
                const double where = (i - 1) + (double) -samples[i - 1] / ((double) samples[i] - samples[i - 1]);
                if (first < 0.0) first = where;
                last = where;
                ++crossings;
            }
        }

        if (crossings < 2)
            return 0.0;

        // Five crossings enclose four periods: with 400 samples from first to last at 48000 Hz,
        // they give 4 * 48000 / 400 = 480 Hz.
        return (crossings - 1) * sampleRate / (last - first);
    }

    bool allFinite (const juce::AudioBuffer<float>& audio)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! std::isfinite (audio.getSample (ch, i)))
                    return false;
        return true;
    }

    double decibels (double level, double reference)
    {
        // The floor keeps silence finite: a level of 0 against 1 gives -600 dB.
        return 20.0 * std::log10 (std::max (level, 1.0e-30) / reference);
    }
}
