#pragma once

#include "engine/dsp/StereoBiquad.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** A resonant second-order low-pass or high-pass filter followed by a tanh drive stage.

    Each deck runs one on its signal, and the spring reverb uses one as its output filter. The
    message thread sets it; the audio thread glides the cutoff and Q toward their targets in steps
    of 16 samples, unless the filter is stepped. */
class DeckFilter
{
public:
    static constexpr float minCutoff = 38.0f;
    static constexpr float maxCutoff = 20000.0f;
    static constexpr float minQ = 0.1f;
    static constexpr float maxQ = 10.0f;
    static constexpr int chunkLength = 16;

    DeckFilter() = default;

    /** Cutoff in Hz (38..20000); the next block takes it without gliding. */
    void setCutoff (float hz) noexcept;

    /** Resonance Q (0.1..10); the filter glides toward it. */
    void setResonance (float q) noexcept;

    /** Off leaves blocks untouched; switching on clears the filter and jumps to the targets. */
    void setEnabled (bool shouldBeEnabled) noexcept;

    /** High-pass instead of low-pass; a change of mode clears the filter. */
    void setHighPass (bool shouldBeHighPass) noexcept;

    float getCutoff() const noexcept     { return baseCutoff.load(); }
    float getResonance() const noexcept  { return baseQ.load(); }
    bool isEnabled() const noexcept      { return enabled.load(); }
    bool isHighPass() const noexcept     { return highPass.load(); }

    /** The cutoff and Q the coefficients were last designed for (audio-thread state). */
    float getLiveCutoff() const noexcept { return liveCutoff; }
    float getLiveQ() const noexcept      { return liveQ; }

    /** Glide targets. A cutoff written here without a jump is approached by 40 % of the remaining
        distance every 16 samples; values outside the range are held at its limits. */
    std::atomic<float> targetCutoff { maxCutoff };
    std::atomic<float> targetQ { 0.707f };

    /** While set the cutoff takes its target at every chunk instead of gliding. */
    std::atomic<bool> stepped { false };

    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Designs both sides from the live cutoff and Q; a design already in place for the same
        values is kept. */
    void computeCoefficients() noexcept;

    /** Filters and drives a block of one or two channels in place. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

private:
    /** What the coefficients in place were designed from. */
    struct Design
    {
        float cutoff = 0.0f, q = 0.0f;
        bool highPass = false;
    };

    void glideOneChunk (float cutoffTarget, float qTarget) noexcept;
    float driveForLiveQ() noexcept;
    template <int numChannels>
    void filterChunks (float* const (&channels)[numChannels], int numSamples, float cutoffTarget, float qTarget) noexcept;
    /** fastTanh in place; the four-lane form gives each lane the scalar result. */
    static void saturate (float* samples, int count) noexcept;

    StereoBiquad filter;
    Design design;            // cutoff 0: nothing designed yet
    float driveQ = 0.0f;      // the live Q the drive below is for
    float drive = 1.0f;
    std::atomic<float> baseCutoff { maxCutoff };
    std::atomic<float> baseQ { 0.707f };
    float liveCutoff = maxCutoff;
    float liveQ = 0.707f;
    double sampleRate = 44100.0;
    std::atomic<bool> enabled { false };
    std::atomic<bool> highPass { false };
    std::atomic<bool> jumpRequest { false };
    std::atomic<bool> resetRequest { false };
};
