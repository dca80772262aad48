#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

/** One spring of the spring reverb: a driven input, a chain of short allpass stages and a
    slowly modulated delay loop, with a crash excitation made of filtered noise bursts.

    Everything here belongs to the audio thread; prepare sizes the delay line. */
class SpringTank
{
public:
    static constexpr int maxStages = 128;
    static constexpr int maxAllpassDelay = 24;
    static constexpr std::uint32_t crashSeed = 22222;

    /** The smoothed controls, shared by both tanks for one sample. */
    struct Controls
    {
        float drive = 1.0f;              ///< input gain into the saturator, at least 1
        float feedbackGain = 0.55f;      ///< loop gain of the delay
        float allpassGain = 0.22f;       ///< coefficient of every allpass stage
        float dampingCoefficient = 0.3f; ///< one-pole low-pass step inside the loop
    };

    /** Sizes the delay line for `delaySeconds` and clears every state. */
    void prepare (double sampleRate, double delaySeconds, int numStages, std::uint32_t modulationSeed);

    /** Starts both crash envelopes at full height with the given amplitude. */
    void strike (float amplitude) noexcept;

    float processSample (float x, const Controls& controls) noexcept;

    int getNumStages() const noexcept          { return numStages; }
    int getAllpassDelay() const noexcept       { return stages[0].length; }
    int getLineLength() const noexcept         { return (int) line.size(); }
    float getBaseDelay() const noexcept        { return baseDelay; }

private:
    struct AllpassStage
    {
        std::array<float, maxAllpassDelay> inputs {};
        std::array<float, maxAllpassDelay> outputs {};
        int length = 1;
        int position = 0;
    };

    struct NoiseGenerator
    {
        std::uint32_t state = 1;

        float next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (float) (state & 0xFFFFFFu) / 8388607.5f - 1.0f;
        }
    };

    float crashSample() noexcept;
    float runAllpassChain (float v, float g) noexcept;
    float readModulatedDelay() noexcept;

    std::array<AllpassStage, maxStages> stages {};
    int numStages = 64;

    float driveOfNormaliser = std::numeric_limits<float>::quiet_NaN();  // none computed yet
    float driveNormaliser = 1.0f;

    std::vector<float> line;
    int writePosition = 0;
    float baseDelay = 0.0f;
    float modulationDepth = 0.0f;

    // One-pole coefficients, fixed by the sample rate.
    float inputHighPassStep = 0.0f;   // 105 Hz
    float loopHighPassPole = 0.0f;    // 8 Hz
    float modulationStep = 0.0f;      // 2 Hz
    float crashHighStep = 0.0f;       // 2400 Hz
    float crashLowStep = 0.0f;        // 180 Hz
    float shortEnvelopeDecay = 0.0f;  // 20 ms
    float longEnvelopeDecay = 0.0f;   // 70 ms
    float bandPassB0 = 0.0f, bandPassB2 = 0.0f, bandPassA1 = 0.0f, bandPassA2 = 0.0f;

    float inputLow = 0.0f;
    float dampingLow = 0.0f;
    float previousDampingLow = 0.0f;
    float loopHighPass = 0.0f;
    float modulation = 0.0f;
    float bandPassState1 = 0.0f, bandPassState2 = 0.0f;
    float crashHigh = 0.0f, crashLow = 0.0f;
    float shortEnvelope = 0.0f;
    float longEnvelope = 0.0f;
    float crashAmplitude = 0.0f;
    NoiseGenerator modulationNoise;
    NoiseGenerator crashNoise { crashSeed };
    float feedbackSample = 0.0f;
};
