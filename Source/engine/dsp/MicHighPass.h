#pragma once

#include "engine/dsp/BiquadCoefficients.h"
#include "engine/dsp/CoefficientHandoff.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <optional>

/** The microphone's rumble filter: a second-order Butterworth high-pass between 40 and 400 Hz.

    The message thread designs the coefficients and hands them over; the audio thread takes them
    with a single attempt at the hand-off's lock at the start of a block, and otherwise keeps
    filtering with the ones it has. */
class MicHighPass
{
public:
    /** Message thread: stores the cutoff limited to 40..400 Hz and hands its coefficients to the
        audio thread. Before the first prepare only the cutoff is stored. */
    void setFrequency (float hz);
    float getFrequency() const noexcept                  { return frequency.load(); }

    /** Installs the coefficients for the stored cutoff at once, dropping any waiting set. Only
        while no audio callback runs. */
    void prepare (double newSampleRate);

    /** Clears the filter's memory. Audio thread or while stopped. */
    void reset() noexcept                                { filter.reset(); }

    /** Audio thread: takes newly handed-over coefficients if the lock is free, then filters the
        mono mic signal in place; state below 1e-8 is set to zero after the block. */
    void process (float* samples, int numSamples) noexcept;

    /** The cutoff a request for hz gives. */
    static float limitFrequency (float hz) noexcept;

    /** The Butterworth high-pass at hz; none when the rate cannot carry it. */
    static std::optional<BiquadCoefficients> design (double sampleRate, float hz) noexcept;

    static constexpr float minimumFrequency = 40.0f;
    static constexpr float maximumFrequency = 400.0f;
    static constexpr float defaultFrequency = 120.0f;

private:
    std::atomic<float> frequency { defaultFrequency };
    std::atomic<double> sampleRate { 0.0 };
    CoefficientHandoff<BiquadCoefficients> handoff;
    juce::dsp::IIR::Filter<float> filter { BiquadCoefficients::makePassThroughObject() };
};
