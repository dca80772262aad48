#pragma once

#include "engine/dsp/FastTanh.h"
#include "engine/dsp/ParameterWord.h"
#include "engine/dsp/SineTable.h"
#include "engine/dsp/StereoBiquad.h"
#include "engine/dsp/UnitTable.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

/** The deck effects' arithmetic as it was before their blocks were reworked for speed, kept
    unchanged as the references every sample is compared against. Each keeps the interface of the
    processor it stands for, in a namespace of its own, so that one test drives both with the same
    calls. */
namespace ReferenceDeckEffects
{
// ---- DeckPhaser
namespace DeckPhaserArithmetic
{
/** An eight-stage stereo phaser with feedback, one per deck.

    It fades in and out over 40 ms and passes blocks untouched while fully off. The right side
    sweeps a quarter of an LFO cycle ahead of the left. */
class DeckPhaser
{
public:
    DeckPhaser() noexcept;

    static constexpr int numStages = 8;
    static constexpr float minRate = 0.1f;
    static constexpr float maxRate = 3.0f;

    /** The PHASER toggle. */
    void setEnabled (bool shouldBeEnabled) noexcept { enabled.store (shouldBeEnabled); }

    /** Held while the deck's PHASE control is pressed; turns the phaser on like the toggle. */
    void setPhaseHeld (bool isHeld) noexcept        { phaseHeld.store (isHeld); }

    /** LFO rate in Hz; processed within 0.1..3. */
    void setRate (float hz) noexcept                { rate.store (hz); }

    bool isEnabled() const noexcept    { return enabled.load(); }
    bool isPhaseHeld() const noexcept  { return phaseHeld.load(); }
    float getRate() const noexcept     { return rate.load(); }

    /** The dry-to-phased fade, 0..1 (audio-thread state). */
    float getMix() const noexcept      { return mix; }

    /** Stores the sample rate and resets. */
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept;

    /** LFO, feedback and fade back to 0 and every stage cleared. */
    void reset() noexcept;

    /** Phases a block of one or two channels in place. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Phases two decks' blocks in place, each exactly as process would. While both are on with
        stereo blocks of one length, their four sides share the lanes of one register. */
    static void processPair (DeckPhaser& first, const juce::dsp::AudioBlock<float>& firstBlock,
                             DeckPhaser& second, const juce::dsp::AudioBlock<float>& secondBlock) noexcept;

private:
    /** The two sides' states side by side, so that one loop steps both: each side alone spends
        most of a sample waiting on its own feedback. */
    struct Sides
    {
        std::array<std::array<float, 2>, numStages> stageInputs {};
        std::array<std::array<float, 2>, numStages> stageOutputs {};
        std::array<float, 2> feedbackState {};
        std::array<float, 2> previousChainOutput {};
        std::array<float, 2> highPassState {};
    };

    /** What one sample of the sweep gives both sides. */
    struct Step
    {
        float leftCoefficient, rightCoefficient, feedback, dryGain, phasedGain;
    };

    /** The per-block rates of the sweep and the fade. */
    struct Pace
    {
        float lfoIncrement, mixStep, mixTarget;
    };

    bool isOn() const noexcept { return enabled.load() || phaseHeld.load(); }
    /** Off and faded out: nothing to do, and the fade is settled at 0. */
    bool isSilentlyOff (bool on) noexcept;
    Pace paceForBlock (bool on) const noexcept;
    Step nextStep (const Pace& pace) noexcept;
    float allpassCoefficient (float lfo) const noexcept;
    float sweepCoefficient (float lfo) const noexcept;
    template <int numSides>
    void processSample (float* x, const float* coefficients) noexcept;

    double sampleRate = 44100.0;
    UnitTable coefficientTable;   // sweepCoefficient at the current rate, made in prepare
    float lfoPhase = 0.0f;
    float feedback = 0.0f;
    float mix = 0.0f;
    Sides sides {};
    std::atomic<bool> enabled { false };
    std::atomic<bool> phaseHeld { false };
    std::atomic<float> rate { 0.2f };
};

namespace detail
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

    inline const SineTable lfoSine { (double) twoPi };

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

using namespace detail;

inline DeckPhaser::DeckPhaser() noexcept
{
    coefficientTable.fill ([this] (float lfo) { return sweepCoefficient (lfo); });
}

inline void DeckPhaser::prepare (const juce::dsp::ProcessSpec& spec) noexcept
{
    sampleRate = spec.sampleRate;
    coefficientTable.fill ([this] (float lfo) { return sweepCoefficient (lfo); });
    reset();
}

inline void DeckPhaser::reset() noexcept
{
    lfoPhase = 0.0f;
    feedback = 0.0f;
    mix = 0.0f;
    sides = {};
}

inline float DeckPhaser::sweepCoefficient (float lfo) const noexcept
{
    const auto frequency = juce::jlimit (20.0f, 18000.0f, 200.0f * std::exp2 (4.13f * lfo));
    const auto t = std::tan (pi * frequency / (float) sampleRate);
    return (t - 1.0f) / (t + 1.0f);
}

inline float DeckPhaser::allpassCoefficient (float lfo) const noexcept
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

inline bool DeckPhaser::isSilentlyOff (bool on) noexcept
{
    if (on || mix > 0.0001f)
        return false;

    mix = 0.0f;
    return true;
}

inline DeckPhaser::Pace DeckPhaser::paceForBlock (bool on) const noexcept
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

inline void DeckPhaser::process (const juce::dsp::AudioBlock<float>& block) noexcept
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

inline void DeckPhaser::processPair (DeckPhaser& first, const juce::dsp::AudioBlock<float>& firstBlock,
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
}

// ---- DeckFilter
namespace DeckFilterArithmetic
{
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

    /** Designs both sides from the live cutoff and Q. */
    void computeCoefficients() noexcept;

    /** Filters and drives a block of one or two channels in place. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

private:
    void glideOneChunk (float cutoffTarget, float qTarget) noexcept;
    /** fastTanh in place; the four-lane form gives each lane the scalar result. */
    static void saturate (float* samples, int count) noexcept;

    StereoBiquad filter;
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

namespace detail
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

using namespace detail;

inline void DeckFilter::setCutoff (float hz) noexcept
{
    const auto cutoff = ParameterWord::clamped (minCutoff, maxCutoff, hz);
    baseCutoff.store (cutoff);
    targetCutoff.store (cutoff);
    jumpRequest.store (true);
}

inline void DeckFilter::setResonance (float q) noexcept
{
    const auto limited = ParameterWord::clamped (minQ, maxQ, q);
    baseQ.store (limited);
    targetQ.store (limited);
}

inline void DeckFilter::setEnabled (bool shouldBeEnabled) noexcept
{
    const auto wasEnabled = enabled.exchange (shouldBeEnabled);

    if (shouldBeEnabled && ! wasEnabled)
    {
        jumpRequest.store (true);
        resetRequest.store (true);
    }
}

inline void DeckFilter::setHighPass (bool shouldBeHighPass) noexcept
{
    const auto wasHighPass = highPass.exchange (shouldBeHighPass);
    jumpRequest.store (true);

    if (wasHighPass != shouldBeHighPass)
        resetRequest.store (true);
}

inline void DeckFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    filter = {};
    liveCutoff = baseCutoff.load();
    liveQ = baseQ.load();
    computeCoefficients();
}

inline void DeckFilter::computeCoefficients() noexcept
{
    if (sampleRate <= 0.0)
        return;

    const auto highest = (float) (sampleRate * highestCutoffFraction);
    const auto cutoff = juce::jmin (ParameterWord::clamped (minCutoff, maxCutoff, liveCutoff), highest);
    const auto q = ParameterWord::clamped (minQ, maxQ, liveQ);

    const auto o = std::tan (pi * cutoff / (float) sampleRate);
    const auto m = 1.0f / q;
    float b0, b1, b2, a1, a2;

    if (highPass.load (std::memory_order_relaxed))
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

inline void DeckFilter::glideOneChunk (float cutoffTarget, float qTarget) noexcept
{
    const auto nextCutoff = stepped.load (std::memory_order_relaxed)
                                ? cutoffTarget
                                : liveCutoff + (cutoffTarget - liveCutoff) * 0.4f;
    liveCutoff = ParameterWord::clamped (minCutoff, maxCutoff, nextCutoff);
    liveQ = ParameterWord::clamped (minQ, maxQ, liveQ + (qTarget - liveQ) * 0.4f);
    computeCoefficients();
}

inline void DeckFilter::process (const juce::dsp::AudioBlock<float>& block) noexcept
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

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const auto end = juce::jmin (numSamples, start + chunkLength);
        glideOneChunk (cutoffTarget, qTarget);
        const auto drive = 1.0f / juce::jmax (std::sqrt (0.5f * liveQ), 1.0f);

        // Both sides in one loop: each side's feedback waits on itself, and the other fills the gap.
        // The saturation lies outside the feedback, so it follows over the whole chunk, four
        // samples at a time.
        if (right != nullptr)
        {
            for (int i = start; i < end; ++i)
            {
                left[i] = filter.process (0, left[i]) * drive;
                right[i] = filter.process (1, right[i]) * drive;
            }

            saturate (right + start, end - start);
        }
        else
        {
            for (int i = start; i < end; ++i)
                left[i] = filter.process (0, left[i]) * drive;
        }

        saturate (left + start, end - start);
    }
}

inline void DeckFilter::saturate (float* samples, int count) noexcept
{
    int i = 0;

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
}

// ---- TapeStop
namespace TapeStopArithmetic
{
/** The vinyl brake of a deck: plays the deck's recent audio back at a speed that falls to a
    standstill (or climbs back to normal), fading out near the stop. At speed 1 the deck passes
    unchanged.

    A brake is requested by writing stopping = true, starting = false and speed = max (0.01, speed);
    `done` reports that the brake reached a standstill. */
class TapeStop
{
public:
    /** Back to normal running: flags cleared at once, speed 1, history and heads cleared at the start
        of the next process call, so it is safe from any thread while the audio runs. */
    void reset() noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    std::atomic<double> speed { 1.0 };      ///< 1 = normal, 0 = standstill
    std::atomic<double> brakeRate { 1.0 };  ///< speed change per second
    std::atomic<bool> stopping { false };   ///< braking toward speed 0
    std::atomic<bool> starting { false };   ///< speeding up toward speed 1
    std::atomic<bool> done { false };       ///< the last brake reached speed 0
    std::atomic<bool> enabled { true };     ///< off: blocks pass untouched

private:
    void applyPendingReset() noexcept;
    void advanceSpeed (double step) noexcept;
    bool passAtNormalSpeed (const juce::dsp::AudioBlock<float>& block, int numChannels, int length) noexcept;
    static float levelAt (double speed) noexcept;

    juce::AudioBuffer<float> history;
    int writeIndex = 0;
    double readPosition = 0.0;
    double sampleRate = 44100.0;
    std::atomic<bool> resetPending { false };
};

namespace detail
{
    // The positions move by at most a few samples per step, so a wrap is nearly always a compare;
    // the divisions that stand in for it otherwise would be the dearest steps of a sample.
    int nextIndex (int index, int length) noexcept
    {
        return index + 1 >= length ? 0 : index + 1;
    }

    /** std::fmod (position, length), which is the position itself whenever it lies within one length. */
    double wrapped (double position, int length) noexcept
    {
        return std::abs (position) < (double) length ? position : std::fmod (position, (double) length);
    }
}

using namespace detail;

inline void TapeStop::reset() noexcept
{
    stopping.store (false);
    starting.store (false);
    done.store (false);
    resetPending.store (true);
}

inline void TapeStop::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    history.setSize ((int) spec.numChannels, juce::jmax (1, (int) (spec.sampleRate * 4.0)));
    history.clear();
    writeIndex = 0;
    readPosition = 0.0;
    speed.store (1.0);
    done.store (false);
    stopping.store (false);
    starting.store (false);
    resetPending.store (false);
}

inline void TapeStop::applyPendingReset() noexcept
{
    if (! resetPending.exchange (false))
        return;
    speed.store (1.0);
    history.clear();
    writeIndex = 0;
    readPosition = 0.0;
}

inline void TapeStop::advanceSpeed (double step) noexcept
{
    auto s = speed.load (std::memory_order_relaxed);
    if (stopping.load (std::memory_order_relaxed))
    {
        s -= step;
        if (s <= 0.0)
        {
            s = 0.0;
            stopping.store (false);
            done.store (true);
        }
    }
    else if (starting.load (std::memory_order_relaxed))
    {
        s += step;
        if (s >= 1.0)
        {
            s = 1.0;
            starting.store (false);
            done.store (false);
        }
    }
    else
    {
        return;
    }
    speed.store (s, std::memory_order_relaxed);
}

inline bool TapeStop::passAtNormalSpeed (const juce::dsp::AudioBlock<float>& block, int numChannels, int length) noexcept
{
    // Running at speed 1 on a whole frame, each sample is written and then the frame under the
    // head is read as it is: the loop below does that for a whole block in two plain passes, as
    // long as no read falls on a frame that a later sample of the block writes. The speed words
    // are then looked at once per block.
    if (stopping.load (std::memory_order_relaxed) || starting.load (std::memory_order_relaxed)
        || speed.load (std::memory_order_relaxed) != 1.0 || readPosition != std::floor (readPosition))
        return false;

    const auto numSamples = (int) block.getNumSamples();
    const auto read = (int) readPosition;
    const auto readAheadOfWrite = read >= writeIndex ? read - writeIndex : read - writeIndex + length;

    if (numSamples >= length || (readAheadOfWrite >= 1 && readAheadOfWrite < numSamples))
        return false;

    auto* const* channels = history.getArrayOfWritePointers();
    const auto level = levelAt (1.0);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = block.getChannelPointer ((size_t) ch);
        auto* h = channels[ch];

        for (int done = 0, index = writeIndex; done < numSamples;)
        {
            const auto run = juce::jmin (numSamples - done, length - index);
            std::copy_n (samples + done, run, h + index);
            done += run;
            index = index + run >= length ? 0 : index + run;
        }

        for (int done = 0, index = read; done < numSamples;)
        {
            const auto run = juce::jmin (numSamples - done, length - index);

            for (int k = 0; k < run; ++k)
                samples[done + k] = h[index + k] * level;

            done += run;
            index = index + run >= length ? 0 : index + run;
        }
    }

    writeIndex = (writeIndex + numSamples) % length;
    readPosition = (double) ((read + numSamples) % length);
    return true;
}

inline float TapeStop::levelAt (double currentSpeed) noexcept
{
    const auto s = std::abs (currentSpeed);
    if (s >= 0.15)
        return 1.0f;
    return (float) ((1.0 - std::cos (3.1415927 * s / 0.15)) * 0.5);
}

inline void TapeStop::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! enabled.load())
        return;

    applyPendingReset();
    const auto length = history.getNumSamples();
    const auto historyChannels = history.getNumChannels();
    if (historyChannels == 0 || length <= 0)
        return;

    const auto numChannels = juce::jmin ((int) block.getNumChannels(), historyChannels);
    auto step = brakeRate.load() / sampleRate;
    if (! (step >= 0.0) || ! std::isfinite (step))
        step = 0.0;
    auto* const* channels = history.getArrayOfWritePointers();

    if (passAtNormalSpeed (block, numChannels, length))
        return;

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][writeIndex] = block.getChannelPointer ((size_t) ch)[i];
        writeIndex = nextIndex (writeIndex, length);

        advanceSpeed (step);
        auto s = speed.load (std::memory_order_relaxed);
        if (! std::isfinite (s))
        {
            s = 0.0;
            speed.store (s, std::memory_order_relaxed);
        }

        const auto whole = std::floor (readPosition);
        auto index = (int) wrapped (whole, length);
        if (index < 0)
            index += length;
        const auto next = nextIndex (index, length);
        const auto fraction = (float) (readPosition - whole);
        const auto level = levelAt (s);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* h = channels[ch];
            // An exact read at normal speed passes the sample through bit for bit.
            const auto value = fraction == 0.0f ? h[index]
                                                : h[next] * fraction + h[index] * (1.0f - fraction);
            block.getChannelPointer ((size_t) ch)[i] = value * level;
        }

        readPosition = wrapped (readPosition + s, length);
        if (readPosition < 0.0)
            readPosition += length;
    }
}
}

// ---- SpinBack
namespace SpinBackArithmetic
{
/** The rewind effect of a deck: throws the deck's last 30 seconds backwards, starting at eight times
    normal speed and slowing down until it stops, then reports `done` so the deck can restart.
    The history is written every block; the playback replaces the deck's audio only while active. */
class SpinBack
{
public:
    /** Starts a spin-back from just behind the newest sample; does nothing while one runs. */
    void start() noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Keeps the deck's recent audio; call every block, before the deck effects. */
    void writeHistory (const juce::dsp::AudioBlock<const float>& block) noexcept;

    /** Replaces the block with the rewinding audio while a spin-back is active. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    std::atomic<double> speed { 1.0 };       ///< negative while spinning back
    std::atomic<double> startSpeed { 8.0 };  ///< the speed magnitude a spin-back starts with
    std::atomic<bool> released { false };    ///< the rewind control was let go: stop sooner
    std::atomic<int> active { 0 };           ///< 1 while spinning back
    std::atomic<bool> done { false };        ///< a spin-back has ended

private:
    float levelAt (double currentSpeed, double fullLevelSpeed) const noexcept;

    juce::AudioBuffer<float> history;
    int historyLength = 0;
    std::atomic<int> writeIndex { 0 };
    double readPosition = 0.0;   // handed over through `active`: start writes it only while idle
    double decay = 0.9999;
    double releaseDecay = 0.9999;
    double sampleRate = 44100.0;
};

namespace detail
{
    constexpr double endSpeed = 0.008;

    // The positions move by at most a few samples per step, so a wrap is nearly always a compare;
    // the divisions that stand in for it otherwise would be the dearest steps of a sample.
    int nextIndex (int index, int length) noexcept
    {
        return index + 1 >= length ? 0 : index + 1;
    }

    /** std::fmod (position, length), which is the position itself whenever it lies within one length. */
    double wrapped (double position, int length) noexcept
    {
        return std::abs (position) < (double) length ? position : std::fmod (position, (double) length);
    }
}

using namespace detail;

inline void SpinBack::start() noexcept
{
    if (active.load() != 0 || historyLength <= 0)
        return;

    const auto magnitude = startSpeed.load();
    speed.store (-(std::isfinite (magnitude) ? magnitude : 8.0));
    readPosition = (double) ((writeIndex.load() + historyLength - 2) % historyLength);
    released.store (false);
    done.store (false);
    active.store (1);  // last: the audio thread reads speed and position once it sees this
}

inline void SpinBack::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    historyLength = juce::jmax (1, (int) (spec.sampleRate * 30.0));
    history.setSize ((int) spec.numChannels, historyLength);
    history.clear();
    writeIndex.store (0);
    readPosition = 0.0;
    active.store (0);
    speed.store (1.0);
    decay = std::exp (-1.0 / (sampleRate * 0.32));
    releaseDecay = std::exp (-1.0 / (sampleRate * 0.08));
}

inline void SpinBack::writeHistory (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const auto numChannels = juce::jmin ((int) block.getNumChannels(), history.getNumChannels());
    if (numChannels == 0 || historyLength <= 0)
        return;

    // Copied in runs up to the ring's end, each a plain copy.
    auto* const* channels = history.getArrayOfWritePointers();
    auto index = writeIndex.load (std::memory_order_relaxed);
    const auto numSamples = (int) block.getNumSamples();

    for (int done = 0; done < numSamples;)
    {
        const auto run = juce::jmin (numSamples - done, historyLength - index);

        for (int ch = 0; ch < numChannels; ++ch)
            std::copy_n (block.getChannelPointer ((size_t) ch) + done, run, channels[ch] + index);

        done += run;
        index += run;
        if (index >= historyLength)
            index = 0;
    }

    writeIndex.store (index);
}

inline float SpinBack::levelAt (double currentSpeed, double fullLevelSpeed) const noexcept
{
    const auto s = std::abs (currentSpeed);
    if (s > fullLevelSpeed)
        return 1.0f;
    return (float) ((1.0 - std::cos (3.1415927 * s / fullLevelSpeed)) * 0.5);
}

inline void SpinBack::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (active.load() == 0)
        return;

    const auto historyChannels = history.getNumChannels();
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = block.getNumSamples();
    const auto fullLevelSpeed = startSpeed.load() * 0.08;
    const auto* const* channels = history.getArrayOfReadPointers();
    auto s = speed.load (std::memory_order_relaxed);

    for (size_t i = 0; i < numSamples; ++i)
    {
        s *= released.load (std::memory_order_relaxed) ? releaseDecay : decay;

        if (! (std::abs (s) >= endSpeed) || historyChannels == 0)
        {
            speed.store (0.0);
            active.store (0);
            done.store (true);
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear (block.getChannelPointer ((size_t) ch) + i, (int) (numSamples - i));
            return;
        }

        readPosition = wrapped (readPosition + s, historyLength);
        if (readPosition < 0.0)
            readPosition += historyLength;

        const auto whole = std::floor (readPosition);
        const auto index = juce::jlimit (0, historyLength - 1, (int) whole);
        const auto next = nextIndex (index, historyLength);
        const auto fraction = (float) (readPosition - whole);
        const auto level = levelAt (s, fullLevelSpeed);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* h = channels[juce::jmin (ch, historyChannels - 1)];
            block.getChannelPointer ((size_t) ch)[i] = (h[next] * fraction + h[index] * (1.0f - fraction)) * level;
        }
    }

    speed.store (s);
}
}
}
