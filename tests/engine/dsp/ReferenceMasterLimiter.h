#pragma once

#include "engine/dsp/ParameterWord.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

/** The master limiter's arithmetic as it was when its ring and window indices were folded with a
    division, kept unchanged as the reference the limiter is compared against bit for bit. */
namespace ReferenceLimiter
{
/** The look-ahead peak limiter: the mix delayed by about 3 ms, the smallest wanted gain over the
    look-ahead taken at once, released by a one-pole and smoothed by a moving average. */
class Limiter
{
public:
    /** Sets the release time, clamped to 10..1000 ms, and its coefficient at the current rate.
        Message thread. */
    void setReleaseMs (float milliseconds) noexcept;

    /** Sizes the look-ahead for the rate and clears all state. Not while process runs. */
    void prepare (double newSampleRate);

    /** Limits one block in place. `right` may be null for a one-channel mix. Audio thread. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** The look-ahead delay in samples, 0 before prepare. */
    int getLookAheadSamples() const noexcept { return lookAhead; }

    //==============================================================================================
    std::atomic<float> ceiling { 0.977f };          ///< linear peak ceiling
    std::atomic<bool> enabled { true };             ///< off: gain 1, the look-ahead delay stays
    std::atomic<float> attackMs { 0.5f };           ///< moving-average length; the panel offers 0.1..50
    std::atomic<float> releaseMs { 100.0f };        ///< 10..1000, set through setReleaseMs
    std::atomic<float> releaseCoefficient { 0.999f };
    std::atomic<double> sampleRate { 44100.0 };

    std::atomic<float> gainReduction { 0.0f };      ///< largest 1 - gain of the last block
    std::atomic<float> inputPeak { 0.0f };          ///< largest absolute sample of the last block, before
    std::atomic<float> outputPeak { 0.0f };         ///< ... and after limiting

private:
    static double coefficientFor (float releaseMilliseconds, double rate) noexcept;
    int attackWindowFor (float attackMilliseconds) const noexcept;
    void rebuildRunningSum() noexcept;
    void resetGainState() noexcept;
    float windowMinimumAfterPushing (float wantedGain) noexcept;
    void processDelayOnly (float* left, float* right, int numSamples) noexcept;

    int lookAhead = 0;
    int writeIndex = 0;
    int attackWindow = 1;
    double runningSum = 1.0;
    float smoothedGain = 1.0f;
    int windowHead = 0, windowCount = 0;
    std::int64_t sampleCounter = 0;
    bool gainStateIsUnity = true;

    std::vector<float> delayLeft, delayRight;
    std::vector<float> gainRing;
    std::vector<float> windowValues;
    std::vector<std::int64_t> windowStamps;
};

namespace detail
{
    constexpr float defaultCeiling = 0.977f;
    constexpr float defaultReleaseCoefficient = 0.999f;

    inline float usableCeiling (float value) noexcept
    {
        return std::isnan (value) ? defaultCeiling : std::max (0.0f, value);
    }

    inline float usableReleaseCoefficient (float value) noexcept
    {
        return std::isnan (value) ? defaultReleaseCoefficient : std::clamp (value, 0.0f, 1.0f);
    }
}

using namespace detail;

inline void Limiter::setReleaseMs (float milliseconds) noexcept
{
    if (std::isnan (milliseconds))
        return;

    const auto clamped = std::clamp (milliseconds, 10.0f, 1000.0f);
    releaseMs.store (clamped);
    releaseCoefficient.store ((float) coefficientFor (clamped, sampleRate.load()));
}

inline double Limiter::coefficientFor (float releaseMilliseconds, double rate) noexcept
{
    return std::exp (-1.0 / ((double) releaseMilliseconds * rate * 0.001));
}

inline void Limiter::prepare (double newSampleRate)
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
    releaseCoefficient.store ((float) coefficientFor (releaseMs.load(), newSampleRate));
}

inline int Limiter::attackWindowFor (float attackMilliseconds) const noexcept
{
    const auto samples = sampleRate.load() * 0.001 * (double) attackMilliseconds;

    if (! (samples >= 1.0))
        return 1;

    if (samples >= (double) lookAhead)
        return lookAhead;

    return std::clamp ((int) std::lround (samples), 1, lookAhead);
}

inline void Limiter::rebuildRunningSum() noexcept
{
    runningSum = 0.0;

    for (int back = 1; back <= attackWindow; ++back)
        runningSum += gainRing[(size_t) ((writeIndex - back + lookAhead) % lookAhead)];
}

inline void Limiter::resetGainState() noexcept
{
    std::fill (gainRing.begin(), gainRing.end(), 1.0f);
    runningSum = (double) attackWindow;
    smoothedGain = 1.0f;
    windowHead = 0;
    windowCount = 0;
    gainStateIsUnity = true;
}

inline float Limiter::windowMinimumAfterPushing (float wantedGain) noexcept
{
    const auto capacity = lookAhead + 1;

    // The window spans L + 1 wanted gains, so the sample that leaves the delay line on this step
    // (pushed L steps ago) is still inside it. One gain shorter and a lone peak slips out at the
    // released gain instead of the reduced one.
    while (windowCount > 0 && windowStamps[(size_t) windowHead] < sampleCounter - lookAhead)
    {
        windowHead = (windowHead + 1) % capacity;
        --windowCount;
    }

    while (windowCount > 0 && windowValues[(size_t) ((windowHead + windowCount - 1) % capacity)] >= wantedGain)
        --windowCount;

    const auto tail = (size_t) ((windowHead + windowCount) % capacity);
    windowValues[tail] = wantedGain;
    windowStamps[tail] = sampleCounter;
    ++windowCount;
    ++sampleCounter;

    return windowValues[(size_t) windowHead];
}

inline void Limiter::processDelayOnly (float* left, float* right, int numSamples) noexcept
{
    if (! gainStateIsUnity)
        resetGainState();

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

        writeIndex = (writeIndex + 1) % lookAhead;
    }

    gainReduction.store (0.0f);
    inputPeak.store (peakIn);
    outputPeak.store (peakOut);
}

inline void Limiter::process (float* left, float* right, int numSamples) noexcept
{
    if (lookAhead < 1 || left == nullptr)
        return;

    if (! enabled.load())
    {
        processDelayOnly (left, right, numSamples);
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
    float peakIn = 0.0f, peakOut = 0.0f, largestReduction = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto inLeft = ParameterWord::finiteOrSilent (left[i]);
        const auto inRight = right != nullptr ? ParameterWord::finiteOrSilent (right[i]) : inLeft;
        const auto level = std::max (std::abs (inLeft), std::abs (inRight));
        peakIn = std::max (peakIn, level);

        const auto wanted = level > limit ? limit / level : 1.0f;
        const auto minimum = windowMinimumAfterPushing (wanted);

        smoothedGain = smoothedGain <= minimum ? (1.0f - release) * minimum + release * smoothedGain
                                               : minimum;

        const auto index = (size_t) writeIndex;
        runningSum += (double) smoothedGain
                    - (double) gainRing[(size_t) ((2 * lookAhead - attackWindow + writeIndex) % lookAhead)];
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

        writeIndex = (writeIndex + 1) % lookAhead;
        largestReduction = std::max (largestReduction, 1.0f - gain);
    }

    gainReduction.store (largestReduction);
    inputPeak.store (peakIn);
    outputPeak.store (peakOut);
}

} // namespace ReferenceLimiter
