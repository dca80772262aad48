#include "engine/dsp/SpringTankPair.h"
#include "engine/dsp/FastTanh.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr float crashThreshold = 0.000001f;

    float onePoleStep (double frequency, double sampleRate)
    {
        return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
    }

    /** The same xorshift noise as a single spring's. */
    float nextNoise (std::uint32_t& state) noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state & 0xFFFFFFu) / 8388607.5f - 1.0f;
    }
}

void SpringTankPair::prepare (double sampleRate, const std::array<double, numLanes>& delaySeconds, int stagesToUse,
                              const std::array<std::uint32_t, numLanes>& modulationSeeds)
{
    const auto depthSeconds = 0.0003;
    modulationDepth = (float) (sampleRate * depthSeconds);

    for (int lane = 0; lane < numLanes; ++lane)
    {
        baseDelay[(size_t) lane] = (float) (sampleRate * delaySeconds[(size_t) lane]);
        const auto lineLength = (int) std::ceil (4.0 * sampleRate * depthSeconds + sampleRate * delaySeconds[(size_t) lane]) + 8;
        lines[(size_t) lane].assign ((size_t) juce::jmax (4, lineLength), 0.0f);
        writePositions[(size_t) lane] = 0;
        modulationNoise[(size_t) lane] = modulationSeeds[(size_t) lane];
    }

    numStages = juce::jlimit (1, SpringTank::maxStages, stagesToUse);
    allpassLength = juce::jlimit (1, SpringTank::maxAllpassDelay, (int) std::lround (sampleRate / 5600.0));
    allpassPosition = 0;
    allpassInputs.assign ((size_t) (allpassLength * numStages), Lanes {});
    allpassOutputs.assign ((size_t) (allpassLength * numStages), Lanes {});

    inputHighPassStep = onePoleStep (105.0, sampleRate);
    loopHighPassPole = (float) std::exp (-twoPi * 8.0 / sampleRate);
    modulationStep = onePoleStep (2.0, sampleRate);
    crashHighStep = onePoleStep (2400.0, sampleRate);
    crashLowStep = onePoleStep (180.0, sampleRate);
    shortEnvelopeDecay = (float) std::exp (-1.0 / (0.02 * sampleRate));
    longEnvelopeDecay = (float) std::exp (-1.0 / (0.07 * sampleRate));

    const auto omega = twoPi * 240.0 / sampleRate;
    const auto alpha = std::sin (omega) / 2.2;
    bandPassB0 = (float) (alpha / (1.0 + alpha));
    bandPassB2 = -bandPassB0;
    bandPassA1 = (float) (-2.0 * std::cos (omega) / (1.0 + alpha));
    bandPassA2 = (float) ((1.0 - alpha) / (1.0 + alpha));

    inputLow = 0.0f;
    modulation = dampingLow = previousDampingLow = loopHighPass = feedbackSample = Lanes {};
    bandPassState1 = bandPassState2 = crashHigh = crashLow = 0.0f;
    shortEnvelope = longEnvelope = crashAmplitude = 0.0f;
    crashNoise = SpringTank::crashSeed;
}

void SpringTankPair::strike (float amplitude) noexcept
{
    shortEnvelope = 1.0f;
    longEnvelope = 1.0f;
    crashAmplitude = amplitude;
}

float SpringTankPair::crashSample() noexcept
{
    if (shortEnvelope < crashThreshold && longEnvelope < crashThreshold)
        return 0.0f;

    const auto bandNoise = nextNoise (crashNoise);
    const auto hissNoise = nextNoise (crashNoise);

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

void SpringTankPair::runAllpassChains (Lanes& v, float g) noexcept
{
    auto* inputs = allpassInputs.data() + allpassPosition * numStages;
    auto* outputs = allpassOutputs.data() + allpassPosition * numStages;
    auto v0 = v[0], v1 = v[1];

    for (int i = 0; i < numStages; ++i)
    {
        auto& in = inputs[i];
        auto& out = outputs[i];
        // The part from the stage's past is summed first, off the path from stage to stage.
        const auto out0 = g * v0 + (in[0] - g * out[0]);
        const auto out1 = g * v1 + (in[1] - g * out[1]);
        in[0] = v0;
        in[1] = v1;
        out[0] = out0;
        out[1] = out1;
        v0 = out0;
        v1 = out1;
    }

    if (++allpassPosition >= allpassLength)
        allpassPosition = 0;

    v = { v0, v1 };
}

float SpringTankPair::readModulatedDelay (int lane) noexcept
{
    const auto& line = lines[(size_t) lane];
    const auto length = (int) line.size();
    auto& mod = modulation[(size_t) lane];
    mod += (nextNoise (modulationNoise[(size_t) lane]) - mod) * modulationStep;

    const auto delay = juce::jlimit (1.0f, (float) (length - 2), baseDelay[(size_t) lane] + mod * modulationDepth);
    auto readPosition = (float) writePositions[(size_t) lane] - delay;

    if (readPosition < 0.0f)
        readPosition += (float) length;

    const auto index = juce::jlimit (0, length - 1, (int) readPosition);
    const auto next = index + 1 >= length ? 0 : index + 1;
    const auto fraction = readPosition - (float) index;
    return line[(size_t) index] + (line[(size_t) next] - line[(size_t) index]) * fraction;
}

void SpringTankPair::processSample (float x, const SpringTank::Controls& controls, float* out) noexcept
{
    if (lines[0].empty())
    {
        out[0] = out[1] = 0.0f;
        return;
    }

    inputLow += (x - inputLow) * inputHighPassStep;
    x -= inputLow;

    if (controls.drive != driveOfNormaliser)
    {
        driveOfNormaliser = controls.drive;
        driveNormaliser = std::tanh (controls.drive);
    }

    x = fastTanh (x * controls.drive) / driveNormaliser;

    const auto driven = x + crashSample();
    Lanes v { driven + feedbackSample[0], driven + feedbackSample[1] };
    runAllpassChains (v, controls.allpassGain);

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto k = (size_t) lane;
        dampingLow[k] += (v[k] - dampingLow[k]) * controls.dampingCoefficient;
        loopHighPass[k] = loopHighPass[k] * loopHighPassPole + (dampingLow[k] - previousDampingLow[k]);
        previousDampingLow[k] = dampingLow[k];

        auto& line = lines[k];
        line[(size_t) writePositions[k]] = loopHighPass[k];

        if (++writePositions[k] >= (int) line.size())
            writePositions[k] = 0;

        const auto output = readModulatedDelay (lane);
        feedbackSample[k] = output * controls.feedbackGain;
        out[lane] = output;
    }
}
