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

    The all-pass chains also run through time: every stage is as long as the others, so the
    samples of one stage's length never feed each other inside that stage, and a piece of them
    goes through the whole chain, held in registers from the first stage to the last. The loop's
    own feedback lies thousands of samples back, so within a piece it is already known. The
    driven input does not depend on the loop at all, so it is worked out a run at a time.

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

    /** numSamples inputs, each with its own controls, into both springs; lane 0 goes to left,
        lane 1 to right. The same arithmetic as processSample, sample for sample. */
    void processBlock (const float* input, const SpringTank::Controls* controls, int numSamples,
                       float* left, float* right) noexcept;

    int getNumStages() const noexcept { return numStages; }

    /** True when no state of either spring holds anything audible and no crash rings, so that
        once settled, silence in gives silence out and changes only what rest moves on. The lines
        and filters are watched as they are written; the all-pass chains are not watched inside
        their hot loop, so once everything else has decayed their rings are checked, at most once
        per line of silence. */
    bool confirmDecayed() noexcept;

    /** Clears every signal state of a decayed pair to exact zeros (what is left is inaudible,
        and a one-pole stuck above the flushed denormals would otherwise never let it rest). */
    void settle() noexcept;

    /** What numSamples of silence change in a settled pair, without running it: the loops'
        wander and every ring's position move on as processBlock would move them. */
    void rest (int numSamples) noexcept;

private:
    static constexpr int maxPieceLength = SpringTank::maxAllpassDelay;

    static constexpr int drivenRun = 64;

    void driveRun (const float* input, const SpringTank::Controls* controls, int numSamples) noexcept;
    void processPiece (const float* driven, const SpringTank::Controls* controls, int length,
                       float* left, float* right) noexcept;
    void runAllpassChains (int length) noexcept;
    void writeLoop (const SpringTank::Controls& controls, int sample) noexcept;

    // [stage][position][lane] of the all-pass chains' outputs: every stage has the same length, so
    // one position serves them all, and a piece of positions of one stage lies in one run. A
    // stage's past inputs are the past outputs of the stage before it, so only the first stage
    // keeps its own ([position][lane]).
    std::vector<float> allpassOutputs, chainInputs;
    int numStages = 64;
    int allpassLength = 1;
    int allpassPosition = 0;
    int longestPiece = 1;   // shorter than the stage and than the shortest loop delay

    // One piece on its way through the chains, lanes side by side.
    std::array<float, maxPieceLength * numLanes> chainSignal {}, chainGain {};

    SpringTank::Drive drive;

    // The driven input of one run: the saturator's arguments, their normalisers and the result.
    alignas (16) std::array<float, drivenRun> saturatorInputs {};
    alignas (16) std::array<float, drivenRun> saturated {};
    std::array<float, drivenRun> normalisers {}, drivenInputs {};

    std::array<SpringTank::Loop, numLanes> loops;
};
