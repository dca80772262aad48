/*
 * Runs one spring sample by sample. The input is high-passed and saturated, then joined by the
 * crash noise and by what the loop returned one sample earlier. The sum passes through the allpass
 * chain and is written to the delay loop, whose read gives both the output and the next feedback.
 * Until prepare has sized the loop's line, the output is silence.
 */
#include "engine/dsp/SpringTank.h"

#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586;

    float onePoleStep (double frequency, double sampleRate)
    {
        // The step k in y += (x - y) * k; 105 Hz at 48 kHz gives about 0.0137.
        return (float) (1.0 - std::exp (-twoPi * frequency / sampleRate));
    }
}

//==================================================================================================
void SpringTank::Drive::prepare (double sampleRate) noexcept
{
    inputHighPassStep = onePoleStep (105.0, sampleRate);
    crashHighStep = onePoleStep (2400.0, sampleRate);
    crashLowStep = onePoleStep (180.0, sampleRate);
    shortEnvelopeDecay = (float) std::exp (-1.0 / (0.02 * sampleRate));
    longEnvelopeDecay = (float) std::exp (-1.0 / (0.07 * sampleRate));

    // Band-pass around 240 Hz with a Q of 1.1 and unity gain at its centre; its middle
    // feed-forward coefficient is zero, so none is stored.
    const auto omega = twoPi * 240.0 / sampleRate;
    const auto alpha = std::sin (omega) / 2.2;
    bandPassB0 = (float) (alpha / (1.0 + alpha));
    bandPassB2 = -bandPassB0;
    bandPassA1 = (float) (-2.0 * std::cos (omega) / (1.0 + alpha));
    bandPassA2 = (float) ((1.0 - alpha) / (1.0 + alpha));

    inputLow = 0.0f;
    bandPassState1 = bandPassState2 = crashHigh = crashLow = 0.0f;
    shortEnvelope = longEnvelope = crashAmplitude = 0.0f;
    crashNoise.state = crashSeed;
}

void SpringTank::Drive::strike (float amplitude) noexcept
{
    shortEnvelope = 1.0f;
    longEnvelope = 1.0f;
    crashAmplitude = amplitude;
}

//==================================================================================================
void SpringTank::Loop::prepare (double sampleRate, double delaySeconds, std::uint32_t modulationSeed)
{
    const auto depthSeconds = 0.0003;
    baseDelay = (float) (sampleRate * delaySeconds);
    modulationDepth = (float) (sampleRate * depthSeconds);

    // Leaves room for the wander: at 48 kHz a 50 ms delay gives 2458 + 8 = 2466 samples, while the
    // longest read reaches back about 2414.
    const auto lineLength = (int) std::ceil (4.0 * sampleRate * depthSeconds + sampleRate * delaySeconds) + 8;
    line.assign ((size_t) juce::jmax (4, lineLength), 0.0f);
    writePosition = 0;
    // A freshly zeroed line already counts as a whole line of silence.
    silentWrites = (int) line.size();

    loopHighPassPole = (float) std::exp (-twoPi * 8.0 / sampleRate);
    modulationStep = onePoleStep (2.0, sampleRate);

    dampingLow = previousDampingLow = loopHighPass = modulation = feedback = 0.0f;
    modulationNoise.state = modulationSeed;
}

//==================================================================================================
void SpringTank::prepare (double sampleRate, double delaySeconds, int stagesToUse, std::uint32_t modulationSeed)
{
    loop.prepare (sampleRate, delaySeconds, modulationSeed);
    drive.prepare (sampleRate);

    numStages = stagesFor (stagesToUse);
    const auto allpassDelay = allpassDelayFor (sampleRate);

    for (auto& stage : stages)
    {
        stage.inputs.fill (0.0f);
        stage.outputs.fill (0.0f);
        stage.length = allpassDelay;
        stage.position = 0;
    }
}

float SpringTank::runAllpassChain (float v, float g) noexcept
{
    for (int i = 0; i < numStages; ++i)
    {
        auto& stage = stages[(size_t) i];
        const auto p = (size_t) stage.position;
        // Slot p still holds the values from `length` samples ago, so it must be read before it is
        // overwritten. With g = 0.22, an impulse of 1 gives 0.22 now and 1 - 0.22 * 0.22 = 0.9516
        // one length later.
        const auto out = g * v + stage.inputs[p] - g * stage.outputs[p];
        stage.inputs[p] = v;
        stage.outputs[p] = out;
        v = out;

        if (++stage.position >= stage.length)
            stage.position = 0;
    }

    return v;
}

float SpringTank::processSample (float x, const Controls& controls) noexcept
{
    if (! loop.isPrepared())
        return 0.0f;

    x = drive.highPassed (x);
    const auto normaliser = drive.normaliserFor (controls.drive);
    // Dividing by tanh (drive) keeps an input of 1 at 1 for any drive.
    x = std::tanh (x * controls.drive) / normaliser;

    auto v = x + drive.crashSample() + loop.getFeedback();
    v = runAllpassChain (v, controls.allpassGain);

    loop.write (v, controls.dampingCoefficient);
    return loop.read (0, controls.feedbackGain);
}
