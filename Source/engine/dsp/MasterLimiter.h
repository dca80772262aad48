#pragma once

#include "engine/dsp/SilenceRun.h"

#include <atomic>
#include <cstdint>
#include <vector>

/** The look-ahead peak limiter at the end of the master path.

    The mix is delayed by a fixed look-ahead of about 3 ms. For every sample the gain that keeps it
    under the ceiling is worked out; the smallest of those gains over the look-ahead window is
    taken at once, recovers with a one-pole release and is smoothed by a moving average over the
    attack time, so the gain is fully down by the time a peak leaves the delay line.

    Once the delay line holds only silence and the gain has settled where silence leaves it, a
    silent block would come out silent with nothing but the counters moving: the limiter then
    rests, leaving the block as it is.

    Settings are single words written by the message thread and read once per block by the audio
    thread; the meters are written once per block by the audio thread. */
class MasterLimiter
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

    /** Whether the last block was passed over as silence. Audio thread, or after it. */
    bool isResting() const noexcept { return resting; }

    /** Off: every block takes the full path, for comparing the two. Not while process runs. */
    void setRestAllowed (bool shouldRest) noexcept { restAllowed = shouldRest; }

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
    void processDelayOnly (float* left, float* right, int numSamples, bool delayStaysSilent) noexcept;
    bool gainHasSettled (float release) const noexcept;
    void restThrough (int numSamples, bool limiting) noexcept;

    int lookAhead = 0;
    int writeIndex = 0;
    int attackWindow = 1;
    double runningSum = 1.0;
    float smoothedGain = 1.0f;
    int windowHead = 0, windowCount = 0;
    std::int64_t sampleCounter = 0;
    bool gainStateIsUnity = true;
    int steadyGainPushes = 0;   // the newest pushes into gainRing that equal the newest, up to its length
    SilenceRun inputSilence;
    bool restAllowed = true, resting = false;

    std::vector<float> delayLeft, delayRight;
    std::vector<float> gainRing;
    std::vector<float> windowValues;
    std::vector<std::int64_t> windowStamps;
};
