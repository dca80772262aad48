#include "engine/dsp/SpringTank.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr float crashThreshold = 0.000001f;

    float onePoleStep (double frequency, double sampleRate)
    {
        return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
    }
}

void SpringTank::prepare (double sampleRate, double delaySeconds, int stagesToUse, std::uint32_t modulationSeed)
{
    const auto depthSeconds = 0.0003;
    baseDelay = (float) (sampleRate * delaySeconds);
    modulationDepth = (float) (sampleRate * depthSeconds);

    const auto lineLength = (int) std::ceil (4.0 * sampleRate * depthSeconds + sampleRate * delaySeconds) + 8;
    line.assign ((size_t) juce::jmax (4, lineLength), 0.0f);
    writePosition = 0;

    numStages = juce::jlimit (1, maxStages, stagesToUse);
    const auto allpassDelay = juce::jlimit (1, maxAllpassDelay, (int) std::lround (sampleRate / 5600.0));

    for (auto& stage : stages)
    {
        stage.inputs.fill (0.0f);
        stage.outputs.fill (0.0f);
        stage.length = allpassDelay;
        stage.position = 0;
    }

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

    inputLow = dampingLow = previousDampingLow = loopHighPass = modulation = 0.0f;
    bandPassState1 = bandPassState2 = crashHigh = crashLow = 0.0f;
    shortEnvelope = longEnvelope = crashAmplitude = 0.0f;
    modulationNoise.state = modulationSeed;
    crashNoise.state = crashSeed;
    feedbackSample = 0.0f;
}

void SpringTank::strike (float amplitude) noexcept
{
    shortEnvelope = 1.0f;
    longEnvelope = 1.0f;
    crashAmplitude = amplitude;
}

float SpringTank::crashSample() noexcept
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

float SpringTank::runAllpassChain (float v, float g) noexcept
{
    for (int i = 0; i < numStages; ++i)
    {
        auto& stage = stages[(size_t) i];
        const auto p = (size_t) stage.position;
        const auto out = g * v + stage.inputs[p] - g * stage.outputs[p];
        stage.inputs[p] = v;
        stage.outputs[p] = out;
        v = out;

        if (++stage.position >= stage.length)
            stage.position = 0;
    }

    return v;
}

float SpringTank::readModulatedDelay() noexcept
{
    const auto length = (int) line.size();
    modulation += (modulationNoise.next() - modulation) * modulationStep;

    const auto delay = juce::jlimit (1.0f, (float) (length - 2), baseDelay + modulation * modulationDepth);
    auto readPosition = (float) writePosition - delay;

    if (readPosition < 0.0f)
        readPosition += (float) length;

    const auto index = juce::jlimit (0, length - 1, (int) readPosition);
    const auto next = index + 1 >= length ? 0 : index + 1;
    const auto fraction = readPosition - (float) index;
    return line[(size_t) index] + (line[(size_t) next] - line[(size_t) index]) * fraction;
}

float SpringTank::processSample (float x, const Controls& controls) noexcept
{
    if (line.empty())
        return 0.0f;

    inputLow += (x - inputLow) * inputHighPassStep;
    x -= inputLow;
    // The drive moves only while the dwell glides, so its normaliser is kept until it changes.
    if (controls.drive != driveOfNormaliser)
    {
        driveOfNormaliser = controls.drive;
        driveNormaliser = std::tanh (controls.drive);
    }

    x = std::tanh (x * controls.drive) / driveNormaliser;

    auto v = x + crashSample() + feedbackSample;
    v = runAllpassChain (v, controls.allpassGain);

    dampingLow += (v - dampingLow) * controls.dampingCoefficient;
    loopHighPass = loopHighPass * loopHighPassPole + (dampingLow - previousDampingLow);
    previousDampingLow = dampingLow;

    line[(size_t) writePosition] = loopHighPass;

    if (++writePosition >= (int) line.size())
        writePosition = 0;

    const auto output = readModulatedDelay();
    feedbackSample = output * controls.feedbackGain;
    return output;
}
