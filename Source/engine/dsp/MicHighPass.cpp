/*
 * Runs a mono signal through one biquad while its cutoff may be changed from another thread.
 * setFrequency designs a set and publishes it, and process looks for a waiting set before it
 * filters a block.
 */
#include "engine/dsp/MicHighPass.h"

#include <cmath>

void MicHighPass::setFrequency (float hz)
{
    const auto limited = limitFrequency (hz);
    frequency.store (limited);

    if (const auto coefficients = design (sampleRate.load(), limited))
        handoff.publish (*coefficients);
}

void MicHighPass::prepare (double newSampleRate)
{
    sampleRate.store (newSampleRate);
    // Drops a set designed for the previous rate, which the next process would otherwise install
    // over the coefficients written below.
    handoff.takeWaiting ([] (int, BiquadCoefficients&) {});

    const auto coefficients = design (newSampleRate, frequency.load()).value_or (BiquadCoefficients::passThrough());
    coefficients.writeTo (*filter.coefficients);
    filter.reset();
}

void MicHighPass::process (float* samples, int numSamples) noexcept
{
    handoff.tryTake ([this] (int, BiquadCoefficients& coefficients) { coefficients.writeTo (*filter.coefficients); });

    for (int i = 0; i < numSamples; ++i)
        samples[i] = filter.processSample (samples[i]);

    // A quiet mic would otherwise leave the state decaying through tiny values for seconds.
    filter.snapToZero();
}

float MicHighPass::limitFrequency (float hz) noexcept
{
    // A session may carry anything here; NaN would pass every comparison and poison the filter.
    if (std::isnan (hz))
        return defaultFrequency;

    return juce::jlimit (minimumFrequency, maximumFrequency, hz);
}

std::optional<BiquadCoefficients> MicHighPass::design (double rate, float hz) noexcept
{
    // Negated comparisons also refuse a NaN. The rate is 0 until prepare, so setFrequency
    // publishes nothing before then; at a rate of 800, a cutoff of 400 reaches half of it and
    // gives none.
    if (! (rate > 0.0) || ! (hz > 0.0f) || (double) hz >= rate * 0.5)
        return std::nullopt;

    const auto butterworthQ = 1.0 / std::sqrt (2.0);
    return BiquadCoefficients::fromDesign (juce::dsp::IIR::ArrayCoefficients<double>::makeHighPass (rate, (double) hz, butterworthQ));
}
