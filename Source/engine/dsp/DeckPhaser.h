#pragma once

#include "engine/dsp/UnitTable.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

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
    /** nextStep of two phasers for a chunk of numSamples, the first's sides into lanes 0 and 1
        of the sweep, the second's into 2 and 3. */
    template <typename Sweep>
    static void sweepAhead (DeckPhaser& first, const Pace& firstPace, DeckPhaser& second, const Pace& secondPace,
                            int numSamples, Sweep& sweep) noexcept;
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
