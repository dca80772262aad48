#pragma once

#include "engine/dsp/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** Automatic feedback suppression for the microphone.

    Every 256 samples the last 1024 mic samples are analysed; a narrow spectral peak that stands
    far above the average for several analyses in a row gets one of six narrow notches, which fades
    in quickly and fades out slowly once the peak stops coming back. A peak limiter follows.

    `enabled` and `sensitivity` are single words written by the message thread and read by the
    audio thread each block; everything else belongs to the audio thread. */
class FeedbackKiller
{
public:
    static constexpr int fftOrder = 10;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = 256;
    static constexpr int numNotches = 6;

    /** One notch of the bank; free while its depth is below 0.001. */
    struct Notch
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
        float frequency = 0.0f;
        float active = 0.0f;    ///< 1 while held, 0 once released
        float depth = 0.0f;     ///< 0..1, how much of the notched signal replaces the input
        int holdCounter = 0;    ///< samples since the peak was last confirmed
        double sampleRate = 48000.0;
    };

    /** Sets up the analysis and clears every notch. Not while process runs. */
    void prepare (double newSampleRate);

    /** Suppresses feedback in place on the mono mic signal. Audio thread. */
    void process (float* samples, int numSamples) noexcept;

    /** The detection threshold (peak power over mean power) and output ceiling of a sensitivity. */
    static float thresholdFor (int sensitivityLevel) noexcept;
    static float ceilingFor (int sensitivityLevel) noexcept;

    const Notch& getNotch (int index) const noexcept   { return notches[(size_t) index]; }

    /** How persistently a spectrum bin has stood out: up one per analysis where it does, down one
        where it does not, 0..16. */
    int getPeakCounter (int bin) const noexcept        { return peakCounters.empty() ? 0 : peakCounters[(size_t) bin]; }

    //==============================================================================================
    std::atomic<bool> enabled { false };
    std::atomic<int> sensitivity { 1 };                ///< 0 low, 1 medium, 2 high
    std::atomic<float> lastDetectedFrequency { 0.0f }; ///< Hz, the frequency most recently given a notch

private:
    void analyse (float threshold) noexcept;
    void placeNotchAt (float frequency) noexcept;
    void setNotch (Notch& notch, float frequency) noexcept;
    float applyNotches (float sample) noexcept;
    float limit (float sample, float ceiling) noexcept;
    void advanceHoldCounters() noexcept;

    double sampleRate = 48000.0;
    float binWidth = 46.875f;
    std::unique_ptr<RealFft> fft;
    std::vector<float> inputRing;
    std::vector<float> powerSpectrum;
    std::vector<float> window;
    std::vector<int> peakCounters;
    int ringPosition = 0;
    int hopCounter = 0;
    std::array<Notch, numNotches> notches {};
    float envelope = 0.0f;
};
