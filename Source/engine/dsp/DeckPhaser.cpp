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

    /** Up to four sides' states, one side per lane, held in registers through a block. */
    struct LaneState
    {
        FloatLanes stageInputs[DeckPhaser::numStages] {};
        FloatLanes stageOutputs[DeckPhaser::numStages] {};
        FloatLanes feedbackState {}, previousChainOutput {}, highPassState {};
    };

    /** Templates, so that they take the phaser's state without naming its private type. */
    template <typename Sides>
    void loadLanes (LaneState& lanes, const Sides& sides, int firstLane) noexcept
    {
        for (int side = 0; side < 2; ++side)
        {
            const auto lane = firstLane + side;

            for (size_t stage = 0; stage < (size_t) DeckPhaser::numStages; ++stage)
            {
                lanes.stageInputs[stage][lane] = sides.stageInputs[stage][(size_t) side];
                lanes.stageOutputs[stage][lane] = sides.stageOutputs[stage][(size_t) side];
            }

            lanes.feedbackState[lane] = sides.feedbackState[(size_t) side];
            lanes.previousChainOutput[lane] = sides.previousChainOutput[(size_t) side];
            lanes.highPassState[lane] = sides.highPassState[(size_t) side];
        }
    }

    template <typename Sides>
    void storeLanes (Sides& sides, const LaneState& lanes, int firstLane) noexcept
    {
        for (int side = 0; side < 2; ++side)
        {
            const auto lane = firstLane + side;

            for (size_t stage = 0; stage < (size_t) DeckPhaser::numStages; ++stage)
            {
                sides.stageInputs[stage][(size_t) side] = lanes.stageInputs[stage][lane];
                sides.stageOutputs[stage][(size_t) side] = lanes.stageOutputs[stage][lane];
            }

            sides.feedbackState[(size_t) side] = lanes.feedbackState[lane];
            sides.previousChainOutput[(size_t) side] = lanes.previousChainOutput[lane];
            sides.highPassState[(size_t) side] = lanes.highPassState[lane];
        }
    }

    /** DeckPhaser::processSample's steps for up to four sides at once, in the lanes of one
        register; each lane takes the scalar steps, so it gives the scalar result to the bit. */
    forcedinline FloatLanes phaseLanes (LaneState& state, FloatLanes x, FloatLanes a, FloatLanes feedback,
                                        FloatLanes dryGain, FloatLanes phasedGain) noexcept
    {
        constexpr auto numStages = DeckPhaser::numStages;
        FloatLanes past[numStages];
        FloatLanes rest {};

        for (int stage = 0; stage < numStages; ++stage)
        {
            past[stage] = state.stageInputs[stage] - a * state.stageOutputs[stage];
            rest = rest * a + past[stage];
        }

        const auto a2 = a * a;
        const auto a4 = a2 * a2;
        auto v = x + feedback * state.feedbackState;
        const auto chainOutput = a4 * a4 * v + rest;

        for (int stage = 0; stage < numStages; ++stage)
        {
            const auto y = a * v + past[stage];
            state.stageInputs[stage] = v;
            state.stageOutputs[stage] = y;
            v = y;
        }

        const auto highPass = chainOutput - state.previousChainOutput + 0.999f * state.highPassState;
        state.highPassState = highPass;
        state.previousChainOutput = chainOutput;
        state.feedbackState = fastTanh (highPass);

        return dryGain * x + phasedGain * chainOutput;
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

bool DeckPhaser::isSilentlyOff (bool on) noexcept
{
    if (on || mix > 0.0001f)
        return false;

    mix = 0.0f;
    return true;
}

DeckPhaser::Pace DeckPhaser::paceForBlock (bool on) const noexcept
{
    return { (float) (limitRate (rate.load()) / sampleRate),
             (float) (1.0 / (sampleRate * fadeSeconds)),
             on ? 1.0f : 0.0f };
}

forcedinline DeckPhaser::Step DeckPhaser::nextStep (const Pace& pace) noexcept
{
    mix = mix < pace.mixTarget ? juce::jmin (pace.mixTarget, mix + pace.mixStep)
                               : juce::jmax (pace.mixTarget, mix - pace.mixStep);

    const auto leftLfo = 0.5f + 0.5f * lfoSine (lfoPhase);
    const auto rightLfo = 0.5f + 0.5f * lfoSine (wrapPhase (lfoPhase + 0.25f));
    lfoPhase = wrapPhase (lfoPhase + pace.lfoIncrement);

    feedback += (feedbackTarget - feedback) * 0.001f;

    return { allpassCoefficient (leftLfo), allpassCoefficient (rightLfo), feedback,
             1.0f - phasedShare * mix, phasedShare * mix };
}

void DeckPhaser::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto on = isOn();

    if (isSilentlyOff (on))
        return;

    const auto pace = paceForBlock (on);
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), 2);
    const auto numSamples = (int) block.getNumSamples();

    auto* left = numChannels > 0 ? block.getChannelPointer (0) : nullptr;
    auto* right = numChannels > 1 ? block.getChannelPointer (1) : nullptr;

    if (right != nullptr)
    {
        LaneState lanes;
        loadLanes (lanes, sides, 0);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto step = nextStep (pace);
            const auto out = phaseLanes (lanes, FloatLanes { left[i], right[i], 0.0f, 0.0f },
                                         FloatLanes { step.leftCoefficient, step.rightCoefficient, 0.0f, 0.0f },
                                         FloatLanes {} + step.feedback, FloatLanes {} + step.dryGain,
                                         FloatLanes {} + step.phasedGain);
            left[i] = out[0];
            right[i] = out[1];
        }

        storeLanes (sides, lanes, 0);
    }
    else if (left != nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto step = nextStep (pace);
            const float coefficients[2] { step.leftCoefficient, step.rightCoefficient };
            processSample<1> (left + i, coefficients);
        }
    }
}

void DeckPhaser::processPair (DeckPhaser& first, const juce::dsp::AudioBlock<float>& firstBlock,
                              DeckPhaser& second, const juce::dsp::AudioBlock<float>& secondBlock) noexcept
{
    const auto firstOn = first.isOn(), secondOn = second.isOn();
    const auto numSamples = (int) firstBlock.getNumSamples();

    if (firstBlock.getNumChannels() < 2 || secondBlock.getNumChannels() < 2
        || (int) secondBlock.getNumSamples() != numSamples
        || first.isSilentlyOff (firstOn) || second.isSilentlyOff (secondOn))
    {
        first.process (firstBlock);
        second.process (secondBlock);
        return;
    }

    const auto firstPace = first.paceForBlock (firstOn);
    const auto secondPace = second.paceForBlock (secondOn);
    auto* left1 = firstBlock.getChannelPointer (0);
    auto* right1 = firstBlock.getChannelPointer (1);
    auto* left2 = secondBlock.getChannelPointer (0);
    auto* right2 = secondBlock.getChannelPointer (1);

    LaneState lanes;
    loadLanes (lanes, first.sides, 0);
    loadLanes (lanes, second.sides, 2);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto one = first.nextStep (firstPace);
        const auto two = second.nextStep (secondPace);
        const auto out = phaseLanes (lanes, FloatLanes { left1[i], right1[i], left2[i], right2[i] },
                                     FloatLanes { one.leftCoefficient, one.rightCoefficient, two.leftCoefficient, two.rightCoefficient },
                                     FloatLanes { one.feedback, one.feedback, two.feedback, two.feedback },
                                     FloatLanes { one.dryGain, one.dryGain, two.dryGain, two.dryGain },
                                     FloatLanes { one.phasedGain, one.phasedGain, two.phasedGain, two.phasedGain });
        left1[i] = out[0];
        right1[i] = out[1];
        left2[i] = out[2];
        right2[i] = out[3];
    }

    storeLanes (first.sides, lanes, 0);
    storeLanes (second.sides, lanes, 2);
}
