#include "engine/dsp/SpringTankPair.h"
#include "engine/dsp/FastTanh.h"

#include <algorithm>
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
    allpassInputs.assign ((size_t) (allpassLength * numStages * numLanes), 0.0f);
    allpassOutputs.assign ((size_t) (allpassLength * numStages * numLanes), 0.0f);

    // The modulation moves the delay by at most its depth; a sample more for the interpolation's
    // second point and one for rounding keep every read of a piece behind its writes.
    const auto shortestDelay = std::floor (juce::jmin (baseDelay[0], baseDelay[1]) - modulationDepth);
    longestPiece = juce::jlimit (1, juce::jmin (allpassLength, maxPieceLength), (int) shortestDelay - 3);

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

void SpringTankPair::runAllpassChains (int length) noexcept
{
    const auto runLength = length * numLanes;
    const auto stride = allpassLength * numLanes;
    auto* __restrict inputs = allpassInputs.data() + allpassPosition * numLanes;
    auto* __restrict outputs = allpassOutputs.data() + allpassPosition * numLanes;
    auto* __restrict v = chainSignal.data();
    const auto* __restrict g = chainGain.data();

    for (int stage = 0; stage < numStages; ++stage, inputs += stride, outputs += stride)
    {
        // No sample of the run depends on another here, so the loop becomes vector sums.
        for (int i = 0; i < runLength; ++i)
        {
            // The part from the stage's past is summed first, off the path from stage to stage.
            const auto out = g[i] * v[i] + (inputs[i] - g[i] * outputs[i]);
            inputs[i] = v[i];
            outputs[i] = out;
            v[i] = out;
        }
    }

    allpassPosition += length;

    if (allpassPosition >= allpassLength)
        allpassPosition = 0;
}

float SpringTankPair::readModulatedDelay (int lane, int samplesAhead) noexcept
{
    const auto& line = lines[(size_t) lane];
    const auto length = (int) line.size();
    auto& mod = modulation[(size_t) lane];
    mod += (nextNoise (modulationNoise[(size_t) lane]) - mod) * modulationStep;

    // Read as it would be once the next samplesAhead samples are written: the delay is longer
    // than a piece, so none of them is reached.
    auto writePosition = writePositions[(size_t) lane] + samplesAhead;

    if (writePosition >= length)
        writePosition -= length;

    const auto delay = juce::jlimit (1.0f, (float) (length - 2), baseDelay[(size_t) lane] + mod * modulationDepth);
    auto readPosition = (float) writePosition - delay;

    if (readPosition < 0.0f)
        readPosition += (float) length;

    const auto index = juce::jlimit (0, length - 1, (int) readPosition);
    const auto next = index + 1 >= length ? 0 : index + 1;
    const auto fraction = readPosition - (float) index;
    return line[(size_t) index] + (line[(size_t) next] - line[(size_t) index]) * fraction;
}

float SpringTankPair::drivenInput (float x, const SpringTank::Controls& controls) noexcept
{
    inputLow += (x - inputLow) * inputHighPassStep;
    x -= inputLow;

    if (controls.drive != driveOfNormaliser)
    {
        driveOfNormaliser = controls.drive;
        driveNormaliser = std::tanh (controls.drive);
    }

    x = fastTanh (x * controls.drive) / driveNormaliser;
    return x + crashSample();
}

void SpringTankPair::writeLoop (const SpringTank::Controls& controls, int sample) noexcept
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto k = (size_t) lane;
        const auto v = chainSignal[(size_t) (sample * numLanes + lane)];
        dampingLow[k] += (v - dampingLow[k]) * controls.dampingCoefficient;
        loopHighPass[k] = loopHighPass[k] * loopHighPassPole + (dampingLow[k] - previousDampingLow[k]);
        previousDampingLow[k] = dampingLow[k];

        auto& line = lines[k];
        line[(size_t) writePositions[k]] = loopHighPass[k];

        if (++writePositions[k] >= (int) line.size())
            writePositions[k] = 0;
    }
}

void SpringTankPair::processPiece (const float* input, const SpringTank::Controls* controls, int length,
                                   float* left, float* right) noexcept
{
    if (length == 1)
    {
        // One sample in the plain order, which also holds for a loop delay of a sample or two.
        const auto driven = drivenInput (input[0], controls[0]);

        for (int lane = 0; lane < numLanes; ++lane)
        {
            chainSignal[(size_t) lane] = driven + feedbackSample[(size_t) lane];
            chainGain[(size_t) lane] = controls[0].allpassGain;
        }

        runAllpassChains (1);
        writeLoop (controls[0], 0);

        for (int lane = 0; lane < numLanes; ++lane)
        {
            const auto output = readModulatedDelay (lane, 0);
            feedbackSample[(size_t) lane] = output * controls[0].feedbackGain;
            (lane == 0 ? left : right)[0] = output;
        }

        return;
    }

    for (int i = 0; i < length; ++i)
    {
        const auto driven = drivenInput (input[i], controls[i]);

        for (int lane = 0; lane < numLanes; ++lane)
        {
            const auto k = (size_t) lane;
            chainSignal[(size_t) (i * numLanes + lane)] = driven + feedbackSample[k];
            chainGain[(size_t) (i * numLanes + lane)] = controls[i].allpassGain;

            // What the loop returns after this sample is written; it feeds the next sample.
            const auto output = readModulatedDelay (lane, i + 1);
            feedbackSample[k] = output * controls[i].feedbackGain;
            (lane == 0 ? left : right)[i] = output;
        }
    }

    runAllpassChains (length);

    for (int i = 0; i < length; ++i)
        writeLoop (controls[i], i);
}

void SpringTankPair::processBlock (const float* input, const SpringTank::Controls* controls, int numSamples,
                                   float* left, float* right) noexcept
{
    if (lines[0].empty())
    {
        std::fill (left, left + numSamples, 0.0f);
        std::fill (right, right + numSamples, 0.0f);
        return;
    }

    for (int start = 0; start < numSamples;)
    {
        // A piece never runs over the end of the stages' ring, so each stage's part is one run.
        const auto length = juce::jmin (numSamples - start, longestPiece, allpassLength - allpassPosition);
        processPiece (input + start, controls + start, length, left + start, right + start);
        start += length;
    }
}

void SpringTankPair::processSample (float x, const SpringTank::Controls& controls, float* out) noexcept
{
    processBlock (&x, &controls, 1, out, out + 1);
}
