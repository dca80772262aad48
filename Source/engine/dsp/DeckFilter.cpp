#include "engine/dsp/DeckFilter.h"
#include "engine/dsp/FastTanh.h"
#include "engine/dsp/ParameterWord.h"

#include <cmath>
#include <cstring>

namespace
{
    constexpr float pi = 3.1415927f;

    // The bilinear design blows up as the cutoff nears half the rate, and 20 kHz is already past
    // it at 40 kHz and below, so the designed cutoff stays just under Nyquist.
    constexpr double highestCutoffFraction = 0.49;

    float withoutNaN (float value, float replacement) noexcept
    {
        return std::isnan (value) ? replacement : value;
    }
}

void DeckFilter::setCutoff (float hz) noexcept
{
    const auto cutoff = ParameterWord::clamped (minCutoff, maxCutoff, hz);
    baseCutoff.store (cutoff);
    targetCutoff.store (cutoff);
    jumpRequest.store (true);
}

void DeckFilter::setResonance (float q) noexcept
{
    const auto limited = ParameterWord::clamped (minQ, maxQ, q);
    baseQ.store (limited);
    targetQ.store (limited);
}

void DeckFilter::setEnabled (bool shouldBeEnabled) noexcept
{
    const auto wasEnabled = enabled.exchange (shouldBeEnabled);

    if (shouldBeEnabled && ! wasEnabled)
    {
        jumpRequest.store (true);
        resetRequest.store (true);
    }
}

void DeckFilter::setHighPass (bool shouldBeHighPass) noexcept
{
    const auto wasHighPass = highPass.exchange (shouldBeHighPass);
    jumpRequest.store (true);

    if (wasHighPass != shouldBeHighPass)
        resetRequest.store (true);
}

void DeckFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    filter = {};
    design = {};
    liveCutoff = baseCutoff.load();
    liveQ = baseQ.load();
    computeCoefficients();
}

void DeckFilter::computeCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const auto highest = (float) (sampleRate * highestCutoffFraction);
    const auto cutoff = juce::jmin (ParameterWord::clamped (minCutoff, maxCutoff, liveCutoff), highest);
    const auto q = ParameterWord::clamped (minQ, maxQ, liveQ);
    const auto isHighPass = highPass.load (std::memory_order_relaxed);

    // A settled glide designs the same section chunk after chunk; the tan is the dearest step.
    if (cutoff == design.cutoff && q == design.q && isHighPass == design.highPass)
        return;

    design = { cutoff, q, isHighPass };

    const auto o = std::tan (pi * cutoff / (float) sampleRate);
    const auto m = 1.0f / q;
    float b0, b1, b2, a1, a2;

    if (isHighPass)
    {
        const auto t = 1.0f / (1.0f + o * m + o * o);
        b0 = t;
        b1 = -2.0f * t;
        b2 = t;
        a1 = 2.0f * t * (o * o - 1.0f);
        a2 = t * (1.0f - o * m + o * o);
    }
    else
    {
        const auto n = 1.0f / o;
        const auto t = 1.0f / (1.0f + n * m + n * n);
        b0 = t;
        b1 = 2.0f * t;
        b2 = t;
        a1 = 2.0f * t * (1.0f - n * n);
        a2 = t * (1.0f - n * m + n * n);
    }

    filter.setCoefficients (b0, b1, b2, a1, a2);
}

void DeckFilter::glideOneChunk (float cutoffTarget, float qTarget) noexcept
{
    const auto nextCutoff = stepped.load (std::memory_order_relaxed)
                                ? cutoffTarget
                                : liveCutoff + (cutoffTarget - liveCutoff) * 0.4f;
    liveCutoff = ParameterWord::clamped (minCutoff, maxCutoff, nextCutoff);
    liveQ = ParameterWord::clamped (minQ, maxQ, liveQ + (qTarget - liveQ) * 0.4f);
    computeCoefficients();
}

void DeckFilter::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! enabled.load())
        return;

    // Targets may lie outside the range (the glide is clamped instead), but a NaN would stick.
    const auto cutoffTarget = withoutNaN (targetCutoff.load(), minCutoff);
    const auto qTarget = withoutNaN (targetQ.load(), minQ);

    if (jumpRequest.exchange (false))
    {
        liveCutoff = cutoffTarget;
        liveQ = qTarget;
        computeCoefficients();
    }

    if (resetRequest.exchange (false))
    {
        filter.reset();
    }

    const auto numSamples = (int) block.getNumSamples();
    auto* left = block.getNumChannels() > 0 ? block.getChannelPointer (0) : nullptr;
    auto* right = block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr;

    if (left == nullptr)
        return;

    // The saturation lies outside the feedback, so it follows over the whole block, four samples
    // at a time.
    if (right != nullptr)
    {
        float* const channels[2] { left, right };
        filterChunks (channels, numSamples, cutoffTarget, qTarget);
        saturate (right, numSamples);
    }
    else
    {
        float* const channels[1] { left };
        filterChunks (channels, numSamples, cutoffTarget, qTarget);
    }

    saturate (left, numSamples);
}

float DeckFilter::driveForLiveQ() noexcept
{
    if (liveQ != driveQ)
    {
        driveQ = liveQ;
        drive = 1.0f / juce::jmax (std::sqrt (0.5f * liveQ), 1.0f);
    }

    return drive;
}

template <int numChannels>
void DeckFilter::filterChunks (float* const (&channels)[numChannels], int numSamples, float cutoffTarget, float qTarget) noexcept
{
    // StereoBiquad::process step for step, with the state in registers through the block: held
    // in the section, every write to the block could overwrite it, so it would go back to memory
    // and return at each sample. Both sides run in one loop: each side's feedback waits on
    // itself, and the other fills the gap.
    auto state = filter.state;

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto end = juce::jmin (numSamples, start + chunkLength);
        glideOneChunk (cutoffTarget, qTarget);
        const auto gain = driveForLiveQ();
        const auto [b0, b1, b2, a1, a2] = filter.coefficients;

        for (int i = start; i < end; ++i)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto& s = state[(size_t) ch];
                const auto input = channels[ch][i];
                const auto output = (input * b0) + s[0];
                s[0] = (input * b1) - (output * a1) + s[1];
                s[1] = (input * b2) - (output * a2);
                channels[ch][i] = output * gain;
            }
        }
    }

    filter.state = state;
}

void DeckFilter::saturate (float* samples, int count) noexcept
{
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        FloatLanes x[2];
        std::memcpy (x, samples + i, sizeof (x));
        fastTanh (x);
        std::memcpy (samples + i, x, sizeof (x));
    }

    for (; i + 4 <= count; i += 4)
    {
        FloatLanes x;
        std::memcpy (&x, samples + i, sizeof (x));
        x = fastTanh (x);
        std::memcpy (samples + i, &x, sizeof (x));
    }

    for (; i < count; ++i)
        samples[i] = fastTanh (samples[i]);
}
