#include "engine/dsp/DeckPhaser.h"
#include "engine/dsp/FastTanh.h"
#include "engine/dsp/SineTable.h"

#include <cmath>

namespace
{
    constexpr float twoPi = 6.2832f;
    constexpr float pi = 3.1415927f;
    constexpr float phasedShare = 0.45f;
    constexpr float feedbackTarget = 0.72f;
    constexpr float fadeSeconds = 0.04f;

    /** A NaN rate, say from a broken session file, runs at the slowest rate instead of stalling
        the LFO on NaN for good. */
    float limitRate (float hz) noexcept
    {
        if (! (hz >= DeckPhaser::minRate)) return DeckPhaser::minRate;
        return hz > DeckPhaser::maxRate ? DeckPhaser::maxRate : hz;
    }

    const SineTable lfoSine { (double) twoPi };

    float wrapPhase (float phase) noexcept
    {
        return phase >= 1.0f ? phase - 1.0f : phase;
    }

    FloatLanes load (const std::array<float, 2>& sides) noexcept   { return FloatLanes { sides[0], sides[1], 0.0f, 0.0f }; }

    void store (std::array<float, 2>& sides, FloatLanes lanes) noexcept
    {
        sides[0] = lanes[0];
        sides[1] = lanes[1];
    }

    /** DeckPhaser::processSample's steps for both sides at once, in the lanes of one register.
        A template, so that it takes the phaser's state without naming its private type. */
    template <typename Sides>
    forcedinline void processBothSides (Sides& sides, float& left, float& right, float leftCoefficient,
                                        float rightCoefficient, float feedback, float mix) noexcept
    {
        constexpr auto numStages = DeckPhaser::numStages;
        const FloatLanes a { leftCoefficient, rightCoefficient, 0.0f, 0.0f };
        FloatLanes past[numStages];
        FloatLanes rest {};

        for (int stage = 0; stage < numStages; ++stage)
        {
            past[stage] = load (sides.stageInputs[(size_t) stage]) - a * load (sides.stageOutputs[(size_t) stage]);
            rest = rest * a + past[stage];
        }

        const auto a2 = a * a;
        const auto a4 = a2 * a2;
        auto v = FloatLanes { left, right, 0.0f, 0.0f } + feedback * load (sides.feedbackState);
        const auto chainOutput = a4 * a4 * v + rest;

        for (int stage = 0; stage < numStages; ++stage)
        {
            const auto y = a * v + past[stage];
            store (sides.stageInputs[(size_t) stage], v);
            store (sides.stageOutputs[(size_t) stage], y);
            v = y;
        }

        const auto highPass = chainOutput - load (sides.previousChainOutput) + 0.999f * load (sides.highPassState);
        store (sides.highPassState, highPass);
        store (sides.previousChainOutput, chainOutput);
        store (sides.feedbackState, fastTanh (highPass));

        const auto out = (1.0f - phasedShare * mix) * FloatLanes { left, right, 0.0f, 0.0f } + phasedShare * mix * chainOutput;
        left = out[0];
        right = out[1];
    }
}

DeckPhaser::DeckPhaser() noexcept
{
    coefficientTable.fill ([this] (float lfo) { return sweepCoefficient (lfo); });
}

void DeckPhaser::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    coefficientTable.fill ([this] (float lfo) { return sweepCoefficient (lfo); });
    reset();
}

void DeckPhaser::reset() noexcept
{
    lfoPhase = 0.0f;
    feedback = 0.0f;
    mix = 0.0f;
    sides = {};
}

float DeckPhaser::sweepCoefficient (float lfo) const noexcept
{
    const auto frequency = juce::jlimit (20.0f, 18000.0f, 200.0f * std::exp2 (4.13f * lfo));
    const auto t = std::tan (pi * frequency / (float) sampleRate);
    return (t - 1.0f) / (t + 1.0f);
}

float DeckPhaser::allpassCoefficient (float lfo) const noexcept
{
    // Limited after the table, which holds the smooth curve: a limit inside it would be a corner
    // that the interpolation rounds off.
    return juce::jlimit (-0.95f, 0.95f, coefficientTable (lfo));
}

template <int numSides>
forcedinline void DeckPhaser::processSample (float* x, const float* a) noexcept
{
    // Each stage gives y = a v + p, p = input - a output from its own past, so the chain's output
    // is a^8 v + rest, with rest summed from the stages' pasts alone. Only that product and sum lie
    // on the loop through the feedback; the stages' outputs, which the next sample needs, are
    // worked out beside it instead of in front of it.
    std::array<std::array<float, 2>, numStages> past;
    float rest[2] {}, v[2], chainOutput[2];

    for (int stage = 0; stage < numStages; ++stage)
        for (int side = 0; side < numSides; ++side)
        {
            past[(size_t) stage][(size_t) side] = sides.stageInputs[(size_t) stage][(size_t) side]
                                                - a[side] * sides.stageOutputs[(size_t) stage][(size_t) side];
            rest[side] = rest[side] * a[side] + past[(size_t) stage][(size_t) side];
        }

    for (int side = 0; side < numSides; ++side)
    {
        const auto a2 = a[side] * a[side];
        const auto a4 = a2 * a2;
        v[side] = x[side] + feedback * sides.feedbackState[(size_t) side];
        chainOutput[side] = a4 * a4 * v[side] + rest[side];
    }

    for (int stage = 0; stage < numStages; ++stage)
        for (int side = 0; side < numSides; ++side)
        {
            const auto y = a[side] * v[side] + past[(size_t) stage][(size_t) side];
            sides.stageInputs[(size_t) stage][(size_t) side] = v[side];
            sides.stageOutputs[(size_t) stage][(size_t) side] = y;
            v[side] = y;
        }

    for (int side = 0; side < numSides; ++side)
    {
        auto& highPass = sides.highPassState[(size_t) side];
        highPass = chainOutput[side] - sides.previousChainOutput[(size_t) side] + 0.999f * highPass;
        sides.previousChainOutput[(size_t) side] = chainOutput[side];
        sides.feedbackState[(size_t) side] = fastTanh (highPass);
        x[side] = (1.0f - phasedShare * mix) * x[side] + phasedShare * mix * chainOutput[side];
    }
}

void DeckPhaser::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto on = isOn();

    if (! on && mix <= 0.0001f)
    {
        mix = 0.0f;
        return;
    }

    const auto lfoIncrement = (float) (limitRate (rate.load()) / sampleRate);
    const auto mixStep = (float) (1.0 / (sampleRate * fadeSeconds));
    const auto mixTarget = on ? 1.0f : 0.0f;
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), 2);
    const auto numSamples = (int) block.getNumSamples();

    auto* left = numChannels > 0 ? block.getChannelPointer (0) : nullptr;
    auto* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        mix = mix < mixTarget ? juce::jmin (mixTarget, mix + mixStep)
                              : juce::jmax (mixTarget, mix - mixStep);

        const auto leftLfo = 0.5f + 0.5f * lfoSine (lfoPhase);
        const auto rightLfo = 0.5f + 0.5f * lfoSine (wrapPhase (lfoPhase + 0.25f));
        lfoPhase = wrapPhase (lfoPhase + lfoIncrement);

        feedback += (feedbackTarget - feedback) * 0.001f;

        const float coefficients[2] { allpassCoefficient (leftLfo), allpassCoefficient (rightLfo) };

        if (right != nullptr)
        {
            processBothSides (sides, left[i], right[i], coefficients[0], coefficients[1], feedback, mix);
        }
        else if (left != nullptr)
        {
            processSample<1> (left + i, coefficients);
        }
    }
}
