#include "engine/dsp/DeckPhaser.h"
#include "engine/dsp/FastTanh.h"
#include "engine/dsp/SineTable.h"

#include <cmath>
#include <cstring>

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

    /** Up to four sides' states, one side per lane, held in registers through a block. Each
        stage's input is the output of the stage before it, so only the first is kept: the chain
        then fits the registers. */
    struct LaneState
    {
        FloatLanes firstInput {};
        FloatLanes stageOutputs[DeckPhaser::numStages] {};
        FloatLanes feedbackState {}, previousChainOutput {}, highPassState {};
    };

    /** The sweep of up to four sides worked out a chunk ahead, one side per lane. */
    struct SweepLanes
    {
        static constexpr int maxLength = 64;

        FloatLanes coefficients[maxLength];
        FloatLanes feedback[maxLength];
        FloatLanes dryGain[maxLength];
        FloatLanes phasedGain[maxLength];
    };

    /** Templates, so that they take the phaser's state without naming its private type. */
    template <typename Sides>
    void loadLanes (LaneState& lanes, const Sides& sides, int firstLane) noexcept
    {
        for (int side = 0; side < 2; ++side)
        {
            const auto lane = firstLane + side;

            lanes.firstInput[lane] = sides.stageInputs[0][(size_t) side];

            for (size_t stage = 0; stage < (size_t) DeckPhaser::numStages; ++stage)
                lanes.stageOutputs[stage][lane] = sides.stageOutputs[stage][(size_t) side];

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

            sides.stageInputs[0][(size_t) side] = lanes.firstInput[lane];

            for (size_t stage = 0; stage < (size_t) DeckPhaser::numStages; ++stage)
            {
                sides.stageOutputs[stage][(size_t) side] = lanes.stageOutputs[stage][lane];

                if (stage + 1 < (size_t) DeckPhaser::numStages)
                    sides.stageInputs[stage + 1][(size_t) side] = lanes.stageOutputs[stage][lane];
            }

            sides.feedbackState[(size_t) side] = lanes.feedbackState[lane];
            sides.previousChainOutput[(size_t) side] = lanes.previousChainOutput[lane];
            sides.highPassState[(size_t) side] = lanes.highPassState[lane];
        }
    }

    /** DeckPhaser::processSample's steps for up to four sides at once, in the lanes of one
        register, up to the chain's output; each lane takes the scalar steps, so it gives the
        scalar result to the bit. */
    forcedinline FloatLanes phaseLanes (LaneState& state, FloatLanes x, FloatLanes a, FloatLanes feedback) noexcept
    {
        constexpr auto numStages = DeckPhaser::numStages;
        FloatLanes past[numStages];
        FloatLanes rest {};

        for (int stage = 0; stage < numStages; ++stage)
        {
            const auto input = stage == 0 ? state.firstInput : state.stageOutputs[stage - 1];
            past[stage] = input - a * state.stageOutputs[stage];
            rest = rest * a + past[stage];
        }

        const auto a2 = a * a;
        const auto a4 = a2 * a2;
        auto v = x + feedback * state.feedbackState;
        const auto chainOutput = a4 * a4 * v + rest;
        state.firstInput = v;

        for (int stage = 0; stage < numStages; ++stage)
        {
            v = a * v + past[stage];
            state.stageOutputs[stage] = v;
        }

        const auto highPass = chainOutput - state.previousChainOutput + 0.999f * state.highPassState;
        state.highPassState = highPass;
        state.previousChainOutput = chainOutput;
        state.feedbackState = fastTanh (highPass);

        return chainOutput;
    }

    /** A chunk of up to four sides' samples through the lanes, side s in lane s; lanes without a
        side run silent. Only the loop through the feedback runs sample by sample: the samples are
        gathered into lanes before it, and the dry and phased parts mixed after it. */
    template <int numSides>
    void phaseChunk (LaneState& lanes, const SweepLanes& sweep, float* const (&sides)[numSides], int length) noexcept
    {
        FloatLanes inputs[SweepLanes::maxLength], chainOutputs[SweepLanes::maxLength];

        for (int i = 0; i < length; ++i)
        {
            FloatLanes x {};

            for (int side = 0; side < numSides; ++side)
                x[side] = sides[side][i];

            inputs[i] = x;
        }

        auto state = lanes;

        for (int i = 0; i < length; ++i)
            chainOutputs[i] = phaseLanes (state, inputs[i], sweep.coefficients[i], sweep.feedback[i]);

        lanes = state;

        for (int i = 0; i < length; ++i)
        {
            const auto out = sweep.dryGain[i] * inputs[i] + sweep.phasedGain[i] * chainOutputs[i];

            for (int side = 0; side < numSides; ++side)
                sides[side][i] = out[side];
        }
    }

    FloatLanes wrapPhase (FloatLanes phase) noexcept
    {
        return phase >= 1.0f ? phase - 1.0f : phase;
    }

    FloatLanes limitCoefficient (FloatLanes a) noexcept
    {
        const auto limit = FloatLanes {} + 0.95f;
        return maxLanes (-limit, minLanes (limit, a));   // juce::jlimit (-0.95f, 0.95f, a), NaN too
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

template <typename Sweep>
void DeckPhaser::sweepAhead (DeckPhaser& first, const Pace& firstPace, DeckPhaser& second, const Pace& secondPace,
                             int numSamples, Sweep& sweep) noexcept
{
    // nextStep for both phasers and both sides at once: each step of the sweep in the lanes of
    // one register, the first phaser's in lanes 0 and 1, the second's in 2 and 3. The two table
    // readings run as passes of their own: one after the other in a sample they make a long chain
    // of loads, which keeps few samples in flight.
    FloatLanes lfos[Sweep::maxLength];
    const auto pair = [] (float one, float two) { return FloatLanes { one, one, two, two }; };
    const auto mixTarget = pair (firstPace.mixTarget, secondPace.mixTarget);
    const auto mixStep = pair (firstPace.mixStep, secondPace.mixStep);
    const auto lfoIncrement = pair (firstPace.lfoIncrement, secondPace.lfoIncrement);
    const WholeLanes rightSide { 0, -1, 0, -1 };
    auto mixes = pair (first.mix, second.mix);
    auto phases = pair (first.lfoPhase, second.lfoPhase);
    auto feedbacks = pair (first.feedback, second.feedback);

    const auto nextMix = [&] (FloatLanes m)
    {
        return m < mixTarget ? minLanes (m + mixStep, mixTarget)     // juce::jmin (mixTarget, m + mixStep)
                             : maxLanes (m - mixStep, mixTarget);    // juce::jmax (mixTarget, m - mixStep)
    };

    const auto nextFeedback = [] (FloatLanes f) { return f + (feedbackTarget - f) * 0.001f; };

    // Once the fade and the feedback have arrived they hold to the bit, and only the phase moves.
    const auto settled = (WholeLanes) (nextMix (mixes) == mixes) & (WholeLanes) (nextFeedback (feedbacks) == feedbacks);

    if (settled[0] & settled[1] & settled[2] & settled[3])
    {
        for (int i = 0; i < numSamples; ++i)
        {
            lfos[i] = rightSide ? wrapPhase (phases + 0.25f) : phases;
            phases = wrapPhase (phases + lfoIncrement);
            sweep.feedback[i] = feedbacks;
            sweep.dryGain[i] = 1.0f - phasedShare * mixes;
            sweep.phasedGain[i] = phasedShare * mixes;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            mixes = nextMix (mixes);
            lfos[i] = rightSide ? wrapPhase (phases + 0.25f) : phases;
            phases = wrapPhase (phases + lfoIncrement);
            feedbacks = nextFeedback (feedbacks);
            sweep.feedback[i] = feedbacks;
            sweep.dryGain[i] = 1.0f - phasedShare * mixes;
            sweep.phasedGain[i] = phasedShare * mixes;
        }
    }

    for (int i = 0; i < numSamples; ++i)
        lfos[i] = 0.5f + 0.5f * lfoSine (lfos[i]);

    for (int i = 0; i < numSamples; ++i)
        sweep.coefficients[i] = limitCoefficient (UnitTable::read (first.coefficientTable, second.coefficientTable, lfos[i]));

    first.mix = mixes[0];
    first.lfoPhase = phases[0];
    first.feedback = feedbacks[0];
    second.mix = mixes[2];
    second.lfoPhase = phases[2];
    second.feedback = feedbacks[2];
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

        // The lanes without a side sweep as a copy of this phaser and stay silent.
        for (int start = 0; start < numSamples; start += SweepLanes::maxLength)
        {
            const auto length = juce::jmin (SweepLanes::maxLength, numSamples - start);
            SweepLanes sweep;
            sweepAhead (*this, pace, *this, pace, length, sweep);
            float* const chunk[2] { left + start, right + start };
            phaseChunk (lanes, sweep, chunk, length);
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

    for (int start = 0; start < numSamples; start += SweepLanes::maxLength)
    {
        const auto length = juce::jmin (SweepLanes::maxLength, numSamples - start);
        SweepLanes sweep;
        sweepAhead (first, firstPace, second, secondPace, length, sweep);
        float* const chunk[4] { left1 + start, right1 + start, left2 + start, right2 + start };
        phaseChunk (lanes, sweep, chunk, length);
    }

    storeLanes (first.sides, lanes, 0);
    storeLanes (second.sides, lanes, 2);
}
