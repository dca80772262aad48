#pragma once

#include "engine/dsp/SpringTank.h"

#include <array>
#include <cstdint>
#include <vector>

/** The reverb's two springs run side by side as two lanes of one loop.

    Both springs take the same input, controls and crash, so the input stage and the crash are
    worked out once; from the feedback on, every step is made for both lanes together, which lets
    the two all-pass chains overlap instead of waiting on each other. Lane for lane the arithmetic
    is SpringTank's, except that the input saturation uses fastTanh and each all-pass stage adds
    its past before its input (the same sum, rounded in another order).

    Everything here belongs to the audio thread; prepare sizes the delay lines. */
class SpringTankPair
{
public:
    static constexpr int numLanes = 2;

    /** Sizes each lane's delay line for its delay and clears every state. */
    void prepare (double sampleRate, const std::array<double, numLanes>& delaySeconds, int numStages,
                  const std::array<std::uint32_t, numLanes>& modulationSeeds);

    /** Starts the crash envelopes at full height with the given amplitude. */
    void strike (float amplitude) noexcept;

    /** One input sample into both springs; their outputs go to out[0] and out[1]. */
    void processSample (float x, const SpringTank::Controls& controls, float* out) noexcept;

    int getNumStages() const noexcept { return numStages; }

private:
    using Lanes = std::array<float, numLanes>;

    float crashSample() noexcept;
    void runAllpassChains (Lanes& v, float g) noexcept;
    float readModulatedDelay (int lane) noexcept;

    // [position][stage] of the all-pass chains: every stage has the same length, so one position
    // serves them all, and the states one sample needs lie next to each other.
    std::vector<Lanes> allpassInputs, allpassOutputs;
    int numStages = 64;
    int allpassLength = 1;
    int allpassPosition = 0;

    float driveOfNormaliser = std::numeric_limits<float>::quiet_NaN();
    float driveNormaliser = 1.0f;

    std::array<std::vector<float>, numLanes> lines;
    std::array<int, numLanes> writePositions {};
    Lanes baseDelay {}, modulation {}, dampingLow {}, previousDampingLow {}, loopHighPass {}, feedbackSample {};
    float modulationDepth = 0.0f;

    float inputHighPassStep = 0.0f, loopHighPassPole = 0.0f, modulationStep = 0.0f;
    float crashHighStep = 0.0f, crashLowStep = 0.0f, shortEnvelopeDecay = 0.0f, longEnvelopeDecay = 0.0f;
    float bandPassB0 = 0.0f, bandPassB2 = 0.0f, bandPassA1 = 0.0f, bandPassA2 = 0.0f;

    float inputLow = 0.0f;
    float bandPassState1 = 0.0f, bandPassState2 = 0.0f;
    float crashHigh = 0.0f, crashLow = 0.0f;
    float shortEnvelope = 0.0f, longEnvelope = 0.0f, crashAmplitude = 0.0f;
    std::array<std::uint32_t, numLanes> modulationNoise { 1, 1 };
    std::uint32_t crashNoise = SpringTank::crashSeed;
};
