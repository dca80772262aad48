#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

/** One spring of the spring reverb: a driven input, a chain of short allpass stages and a
    slowly modulated delay loop, with a crash excitation made of filtered noise bursts.

    The reverb runs its two springs as the lanes of SpringTankPair, which is built from the same
    Drive and Loop; this class is one spring alone, in the plain order of its steps.

    Everything here belongs to the audio thread; prepare sizes the delay line. */
class SpringTank
{
public:
    static constexpr int maxStages = 128;
    static constexpr int maxAllpassDelay = 24;
    static constexpr std::uint32_t crashSeed = 22222;

    /** Below this a value kept from sample to sample is taken as zero once a tail has died: far
        under anything heard (-600 dBFS), and far above the level where a one-pole written
        y += (x - y) * k freezes for good once its step flushes with the denormals. */
    static constexpr float inaudible = 1.0e-30f;

    static bool isInaudible (float value) noexcept              { return std::abs (value) < inaudible; }

    /** The smoothed controls, shared by both tanks for one sample. */
    struct Controls
    {
        float drive = 1.0f;              ///< input gain into the saturator, at least 1
        float feedbackGain = 0.55f;      ///< loop gain of the delay
        float allpassGain = 0.22f;       ///< coefficient of every allpass stage
        float dampingCoefficient = 0.3f; ///< one-pole low-pass step inside the loop
    };

    /** The number of allpass stages a spring runs for the number asked. */
    static int stagesFor (int stagesAsked) noexcept             { return juce::jlimit (1, maxStages, stagesAsked); }

    /** The length of every allpass stage at a sample rate. */
    static int allpassDelayFor (double sampleRate) noexcept
    {
        return juce::jlimit (1, maxAllpassDelay, (int) std::lround (sampleRate / 5600.0));
    }

    /** The xorshift noise of the crash and of the loop's modulation, -1..1. */
    struct Noise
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

    /** What drives a spring besides its own loop: the input through a 105 Hz high-pass into the
        dwell's saturation, and the crash, bursts of filtered noise. Both springs of the reverb
        take the same, so the pair works it out once. */
    class Drive
    {
    public:
        /** Fixes the coefficients for the rate and clears every state. */
        void prepare (double sampleRate) noexcept;

        /** Starts both crash envelopes at full height with the given amplitude. */
        void strike (float amplitude) noexcept;

        /** The input less its lowest content. */
        float highPassed (float x) noexcept
        {
            inputLow += (x - inputLow) * inputHighPassStep;
            return x - inputLow;
        }

        /** tanh (drive), which the saturated input is divided by. The drive moves only while the
            dwell glides, so the normaliser is kept until it changes. */
        float normaliserFor (float drive) noexcept
        {
            if (drive != driveOfNormaliser)
            {
                driveOfNormaliser = drive;
                driveNormaliser = std::tanh (drive);
            }

            return driveNormaliser;
        }

        /** The crash's next sample; nothing once both envelopes have died away. */
        float crashSample() noexcept;

        /** True when no crash rings and the input high-pass holds nothing audible, so that once
            settled, silence in gives silence out and leaves every state as it is (a spent
            crash's filters keep their last values, but nothing reads or moves them until the
            next strike). */
        bool hasDecayed() const noexcept
        {
            return isInaudible (inputLow) && shortEnvelope < crashThreshold && longEnvelope < crashThreshold;
        }

        /** Takes what is left in the input high-pass of a decayed drive as the zero it tends to. */
        void settle() noexcept                  { inputLow = 0.0f; }

    private:
        static constexpr float crashThreshold = 0.000001f;

        float inputHighPassStep = 0.0f;   // 105 Hz
        float inputLow = 0.0f;

        float driveOfNormaliser = std::numeric_limits<float>::quiet_NaN();  // none computed yet
        float driveNormaliser = 1.0f;

        float crashHighStep = 0.0f;       // 2400 Hz
        float crashLowStep = 0.0f;        // 180 Hz
        float shortEnvelopeDecay = 0.0f;  // 20 ms
        float longEnvelopeDecay = 0.0f;   // 70 ms
        float bandPassB0 = 0.0f, bandPassB2 = 0.0f, bandPassA1 = 0.0f, bandPassA2 = 0.0f;

        float bandPassState1 = 0.0f, bandPassState2 = 0.0f;
        float crashHigh = 0.0f, crashLow = 0.0f;
        float shortEnvelope = 0.0f;
        float longEnvelope = 0.0f;
        float crashAmplitude = 0.0f;
        Noise crashNoise { crashSeed };
    };

    /** A spring's loop after its allpass chain: the damping low-pass, an 8 Hz high-pass and the
        delay line, read with a slow random wander of its length, whose output feeds back. */
    class Loop
    {
    public:
        /** Sizes the line for the delay and clears every state. */
        void prepare (double sampleRate, double delaySeconds, std::uint32_t modulationSeed);

        /** Damps the chain's output, takes out its lowest content and writes it into the line. */
        void write (float chainOutput, float dampingCoefficient) noexcept
        {
            dampingLow += (chainOutput - dampingLow) * dampingCoefficient;
            loopHighPass = loopHighPass * loopHighPassPole + (dampingLow - previousDampingLow);
            previousDampingLow = dampingLow;
            line[(size_t) writePosition] = loopHighPass;
            silentWrites = isInaudible (loopHighPass) ? juce::jmin (silentWrites + 1, (int) line.size()) : 0;

            if (++writePosition >= (int) line.size())
                writePosition = 0;
        }

        /** The line's output as it will be once `samplesAhead` more samples are written (the
            delay is longer than that, so none of them is reached); the wander moves a step, and
            the output times the gain becomes the feedback. */
        float read (int samplesAhead, float feedbackGain) noexcept
        {
            const auto length = (int) line.size();
            advanceModulation();

            auto position = writePosition + samplesAhead;

            if (position >= length)
                position -= length;

            const auto delay = juce::jlimit (1.0f, (float) (length - 2), baseDelay + modulation * modulationDepth);
            auto readPosition = (float) position - delay;

            if (readPosition < 0.0f)
                readPosition += (float) length;

            const auto index = juce::jlimit (0, length - 1, (int) readPosition);
            const auto next = index + 1 >= length ? 0 : index + 1;
            const auto fraction = readPosition - (float) index;
            const auto output = line[(size_t) index] + (line[(size_t) next] - line[(size_t) index]) * fraction;
            feedback = output * feedbackGain;
            return output;
        }

        /** What the loop last returned into the spring's input. */
        float getFeedback() const noexcept      { return feedback; }

        /** True when the whole line has been written with nothing audible since it last held
            anything, and the filters and the feedback hold nothing audible either. */
        bool hasDecayed() const noexcept
        {
            return silentWrites >= (int) line.size() && isInaudible (dampingLow) && isInaudible (previousDampingLow)
                && isInaudible (loopHighPass) && isInaudible (feedback);
        }

        /** Makes the line count as written with something, so hasDecayed waits for a whole line
            of silence again. */
        void forgetSilence() noexcept           { silentWrites = 0; }

        /** Clears what a decayed loop still holds, the line and the filters, to exact zeros. */
        void settle() noexcept
        {
            std::fill (line.begin(), line.end(), 0.0f);
            dampingLow = previousDampingLow = loopHighPass = feedback = 0.0f;
        }

        /** What numSamples of silence through a silent loop change: the wander moves on and the
            write position goes round; the line and the filters stay zero. */
        void rest (int numSamples) noexcept
        {
            for (int i = 0; i < numSamples; ++i)
                advanceModulation();

            writePosition = (writePosition + numSamples) % (int) line.size();
        }

        bool isPrepared() const noexcept        { return ! line.empty(); }
        int getLineLength() const noexcept      { return (int) line.size(); }
        float getBaseDelay() const noexcept     { return baseDelay; }
        float getModulationDepth() const noexcept { return modulationDepth; }

    private:
        /** The wander's step for one sample; it moves whether or not the loop carries anything. */
        void advanceModulation() noexcept
        {
            modulation += (modulationNoise.next() - modulation) * modulationStep;
        }

        std::vector<float> line;
        int writePosition = 0;
        int silentWrites = 0;     // consecutive inaudible values written, up to the line's length
        float baseDelay = 0.0f;
        float modulationDepth = 0.0f;

        float loopHighPassPole = 0.0f;    // 8 Hz
        float modulationStep = 0.0f;      // 2 Hz

        float dampingLow = 0.0f;
        float previousDampingLow = 0.0f;
        float loopHighPass = 0.0f;
        float modulation = 0.0f;
        Noise modulationNoise;
        float feedback = 0.0f;
    };

    //==============================================================================================
    /** Sizes the delay line for `delaySeconds` and clears every state. */
    void prepare (double sampleRate, double delaySeconds, int numStages, std::uint32_t modulationSeed);

    /** Starts both crash envelopes at full height with the given amplitude. */
    void strike (float amplitude) noexcept     { drive.strike (amplitude); }

    float processSample (float x, const Controls& controls) noexcept;

    int getNumStages() const noexcept          { return numStages; }
    int getAllpassDelay() const noexcept       { return stages[0].length; }
    int getLineLength() const noexcept         { return loop.getLineLength(); }
    float getBaseDelay() const noexcept        { return loop.getBaseDelay(); }

private:
    struct AllpassStage
    {
        std::array<float, maxAllpassDelay> inputs {};
        std::array<float, maxAllpassDelay> outputs {};
        int length = 1;
        int position = 0;
    };

    float runAllpassChain (float v, float g) noexcept;

    std::array<AllpassStage, maxStages> stages {};
    int numStages = 64;
    Drive drive;
    Loop loop;
};

//==================================================================================================
inline float SpringTank::Drive::crashSample() noexcept
{
    if (shortEnvelope < crashThreshold && longEnvelope < crashThreshold)
        return 0.0f;

    const auto bandNoise = crashNoise.next();
    const auto hissNoise = crashNoise.next();

    const auto bandPassed = bandPassB0 * bandNoise + bandPassState1;
    bandPassState1 = -bandPassA1 * bandPassed + bandPassState2;
    bandPassState2 = bandPassB2 * bandNoise - bandPassA2 * bandPassed;

    crashHigh += (hissNoise - crashHigh) * crashHighStep;
    crashLow += (crashHigh - crashLow) * crashLowStep;

    const auto c = ((crashHigh - crashLow) * shortEnvelope * 0.6f
                    + longEnvelope * bandPassed * 3.0f * 0.8f) * crashAmplitude;

    longEnvelope *= longEnvelopeDecay;
    shortEnvelope *= shortEnvelopeDecay;
    return c;
}
