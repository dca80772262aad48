#include "engine/dsp/MasterLimiter.h"
#include "engine/dsp/ParameterWord.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float defaultCeiling = 0.977f;
    constexpr float defaultReleaseCoefficient = 0.999f;

    float usableCeiling (float value) noexcept
    {
        return std::isnan (value) ? defaultCeiling : std::max (0.0f, value);
    }

    float usableReleaseCoefficient (float value) noexcept
    {
        return std::isnan (value) ? defaultReleaseCoefficient : std::clamp (value, 0.0f, 1.0f);
    }

    /** An index in [0, 2 size) folded into [0, size): a division per sample costs more than the
        rest of the limiter's step. */
    int wrapOnce (int index, int size) noexcept
    {
        return index >= size ? index - size : index;
    }

    /** One step of the gain: down at once to a lower minimum, back up with the release. */
    float releasedGain (float smoothed, float minimum, float release) noexcept
    {
        return smoothed <= minimum ? (1.0f - release) * minimum + release * smoothed : minimum;
    }
}

void MasterLimiter::setReleaseMs (float milliseconds) noexcept
{
    if (std::isnan (milliseconds))
        return;

    const auto clamped = std::clamp (milliseconds, 10.0f, 1000.0f);
    releaseMs.store (clamped);
    releaseCoefficient.store ((float) coefficientFor (clamped, sampleRate.load()));
}

double MasterLimiter::coefficientFor (float releaseMilliseconds, double rate) noexcept
{
    return std::exp (-1.0 / ((double) releaseMilliseconds * rate * 0.001));
}

void MasterLimiter::prepare (double newSampleRate)
{
    if (! (newSampleRate > 0.0) || ! std::isfinite (newSampleRate))
        newSampleRate = 44100.0;

    sampleRate.store (newSampleRate);
    lookAhead = std::max (8, (int) std::ceil (newSampleRate * 0.003));

    delayLeft.assign ((size_t) lookAhead, 0.0f);
    delayRight.assign ((size_t) lookAhead, 0.0f);
    gainRing.assign ((size_t) lookAhead, 1.0f);
    windowValues.assign ((size_t) lookAhead + 1, 1.0f);
    windowStamps.assign ((size_t) lookAhead + 1, 0);

    writeIndex = 0;
    runningSum = 1.0;
    windowHead = 0;
    windowCount = 0;
    sampleCounter = 0;
    smoothedGain = 1.0f;
    attackWindow = 1;
    gainStateIsUnity = true;
    steadyGainPushes = lookAhead;
    inputSilence.markSilentFor (lookAhead);
    resting = false;
    releaseCoefficient.store ((float) coefficientFor (releaseMs.load(), newSampleRate));
}

int MasterLimiter::attackWindowFor (float attackMilliseconds) const noexcept
{
    const auto samples = sampleRate.load() * 0.001 * (double) attackMilliseconds;

    if (! (samples >= 1.0))
        return 1;

    if (samples >= (double) lookAhead)
        return lookAhead;

    return std::clamp ((int) std::lround (samples), 1, lookAhead);
}

void MasterLimiter::rebuildRunningSum() noexcept
{
    runningSum = 0.0;

    for (int back = 1; back <= attackWindow; ++back)
        runningSum += gainRing[(size_t) ((writeIndex - back + lookAhead) % lookAhead)];
}

void MasterLimiter::resetGainState() noexcept
{
    std::fill (gainRing.begin(), gainRing.end(), 1.0f);
    runningSum = (double) attackWindow;
    smoothedGain = 1.0f;
    windowHead = 0;
    windowCount = 0;
    gainStateIsUnity = true;
    steadyGainPushes = lookAhead;
}

float MasterLimiter::windowMinimumAfterPushing (float wantedGain) noexcept
{
    const auto capacity = lookAhead + 1;

    // The window spans L + 1 wanted gains, so the sample that leaves the delay line on this step
    // (pushed L steps ago) is still inside it. One gain shorter and a lone peak slips out at the
    // released gain instead of the reduced one.
    while (windowCount > 0 && windowStamps[(size_t) windowHead] < sampleCounter - lookAhead)
    {
        windowHead = wrapOnce (windowHead + 1, capacity);
        --windowCount;
    }

    // The window never holds more than its capacity, so head plus count stays below twice it.
    while (windowCount > 0 && windowValues[(size_t) wrapOnce (windowHead + windowCount - 1, capacity)] >= wantedGain)
        --windowCount;

    const auto tail = (size_t) wrapOnce (windowHead + windowCount, capacity);
    windowValues[tail] = wantedGain;
    windowStamps[tail] = sampleCounter;
    ++windowCount;
    ++sampleCounter;

    return windowValues[(size_t) windowHead];
}

bool MasterLimiter::gainHasSettled (float release) const noexcept
{
    // Silence wants a gain of 1 at every step. With the window holding just that 1, the gain at a
    // point the release no longer moves and the ring full of that gain, every step over silence
    // writes back exactly what it reads.
    return windowCount == 1 && windowValues[(size_t) windowHead] == 1.0f
        && steadyGainPushes >= lookAhead
        && releasedGain (smoothedGain, 1.0f, release) == smoothedGain;
}

void MasterLimiter::restThrough (int numSamples, bool limiting) noexcept
{
    writeIndex = (int) ((writeIndex + (std::int64_t) numSamples) % lookAhead);

    if (limiting)
    {
        // The one entry is the newest push, as the window would have it after the last silent step.
        sampleCounter += numSamples;
        windowStamps[(size_t) windowHead] = sampleCounter - 1;
    }

    inputPeak.store (0.0f);
    outputPeak.store (0.0f);
}

void MasterLimiter::processDelayOnly (float* left, float* right, int numSamples, bool delayStaysSilent) noexcept
{
    if (! gainStateIsUnity)
        resetGainState();

    resting = restAllowed && delayStaysSilent;

    if (resting)
    {
        restThrough (numSamples, false);
        gainReduction.store (0.0f);
        return;
    }

    float peakIn = 0.0f, peakOut = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto index = (size_t) writeIndex;
        const auto inLeft = ParameterWord::finiteOrSilent (left[i]);
        peakIn = std::max (peakIn, std::abs (inLeft));
        left[i] = delayLeft[index];
        delayLeft[index] = inLeft;
        peakOut = std::max (peakOut, std::abs (left[i]));

        if (right != nullptr)
        {
            const auto inRight = ParameterWord::finiteOrSilent (right[i]);
            peakIn = std::max (peakIn, std::abs (inRight));
            right[i] = delayRight[index];
            delayRight[index] = inRight;
            peakOut = std::max (peakOut, std::abs (right[i]));
        }

        writeIndex = wrapOnce (writeIndex + 1, lookAhead);
    }

    gainReduction.store (0.0f);
    inputPeak.store (peakIn);
    outputPeak.store (peakOut);
}

void MasterLimiter::process (float* left, float* right, int numSamples) noexcept
{
    resting = false;

    if (lookAhead < 1 || left == nullptr)
        return;

    // The delay line is all zeros before the block and stays so through it.
    const float* channels[] = { left, right };
    const auto silent = inputSilence.add (channels, 2, numSamples);
    const auto delayStaysSilent = silent && inputSilence.covers ((std::int64_t) lookAhead + numSamples);

    if (! enabled.load())
    {
        processDelayOnly (left, right, numSamples, delayStaysSilent);
        return;
    }

    const auto limit = usableCeiling (ceiling.load());
    const auto release = usableReleaseCoefficient (releaseCoefficient.load());
    const auto window = attackWindowFor (attackMs.load());

    if (window != attackWindow)
    {
        attackWindow = window;
        rebuildRunningSum();
    }

    gainStateIsUnity = false;

    if (restAllowed && delayStaysSilent && gainHasSettled (release))
    {
        resting = true;
        restThrough (numSamples, true);
        const auto gain = (float) std::clamp (runningSum / attackWindow, 0.0, 1.0);
        gainReduction.store (numSamples > 0 ? 1.0f - gain : 0.0f);
        return;
    }

    float peakIn = 0.0f, peakOut = 0.0f, largestReduction = 0.0f;
    auto steadyPushes = steadyGainPushes;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto inLeft = ParameterWord::finiteOrSilent (left[i]);
        const auto inRight = right != nullptr ? ParameterWord::finiteOrSilent (right[i]) : inLeft;
        const auto level = std::max (std::abs (inLeft), std::abs (inRight));
        peakIn = std::max (peakIn, level);

        const auto wanted = level > limit ? limit / level : 1.0f;
        const auto minimum = windowMinimumAfterPushing (wanted);

        const auto previousGain = smoothedGain;
        smoothedGain = releasedGain (smoothedGain, minimum, release);
        steadyPushes = smoothedGain == previousGain ? std::min (steadyPushes + 1, lookAhead) : 1;

        const auto index = (size_t) writeIndex;
        // The attack window never exceeds the look-ahead, so the sample leaving it is at most one
        // ring length back.
        runningSum += (double) smoothedGain
                    - (double) gainRing[(size_t) wrapOnce (lookAhead - attackWindow + writeIndex, lookAhead)];
        gainRing[index] = smoothedGain;
        const auto gain = (float) std::clamp (runningSum / attackWindow, 0.0, 1.0);

        // The window already holds the gain down for the leaving sample; the clamp only absorbs
        // float rounding of limit / level and of the running sum, and a peak that was already in
        // the delay line when the limiter was switched on.
        const auto outLeft = std::clamp (delayLeft[index] * gain, -limit, limit);
        delayLeft[index] = inLeft;
        left[i] = outLeft;
        peakOut = std::max (peakOut, std::abs (outLeft));

        if (right != nullptr)
        {
            const auto outRight = std::clamp (delayRight[index] * gain, -limit, limit);
            delayRight[index] = inRight;
            right[i] = outRight;
            peakOut = std::max (peakOut, std::abs (outRight));
        }

        writeIndex = wrapOnce (writeIndex + 1, lookAhead);
        largestReduction = std::max (largestReduction, 1.0f - gain);
    }

    steadyGainPushes = steadyPushes;
    gainReduction.store (largestReduction);
    inputPeak.store (peakIn);
    outputPeak.store (peakOut);
}
