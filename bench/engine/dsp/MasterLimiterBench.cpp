/*
 * Times the limiter at its two extremes, loud noise and settled silence, on 512-sample stereo
 * blocks at 48 kHz. The noise run takes its attack time in milliseconds from the benchmark
 * argument, 1 or 50. The silent run uses its argument to choose between resting and the full path,
 * so the two results can be compared directly.
 */
#include "engine/dsp/MasterLimiter.h"

#include <juce_core/juce_core.h>
#include <benchmark/benchmark.h>

#include <vector>

/** One 512-sample stereo block of loud noise, so the gain is working all the time. */
static void masterLimiterStereoBlock512 (benchmark::State& state)
{
    constexpr int blockSize = 512;
    MasterLimiter limiter;
    limiter.prepare (48000.0);
    limiter.attackMs = (float) state.range (0);

    juce::Random random (1);
    // Holds the left channel in samples 0 to 511 and the right in 512 to 1023, with values from -2
    // up to 2.
    std::vector<float> source ((size_t) blockSize * 2);
    for (auto& s : source)
        s = (random.nextFloat() * 2.0f - 1.0f) * 2.0f;

    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);

    for (auto _ : state)
    {
        // The limiter works in place, so both channels are reloaded each pass; otherwise it would
        // be fed its own already limited output.
        std::copy (source.begin(), source.begin() + blockSize, left.begin());
        std::copy (source.begin() + blockSize, source.end(), right.begin());
        limiter.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (masterLimiterStereoBlock512)->Arg (1)->Arg (50);

/** One 512-sample silent stereo block after the gain has settled; argument 1 lets the limiter rest,
    0 keeps it on the full path. */
static void masterLimiterSilentBlock512 (benchmark::State& state)
{
    constexpr int blockSize = 512;
    MasterLimiter limiter;
    limiter.setRestAllowed (state.range (0) == 1);
    limiter.prepare (48000.0);

    std::vector<float> left ((size_t) blockSize, 0.0f), right ((size_t) blockSize, 0.0f);

    // Sixteen blocks are 8192 samples, about 171 ms at 48 kHz, run untimed so that start-up
    // behaviour stays out of the result.
    for (int settle = 0; settle < 16; ++settle)
        limiter.process (left.data(), right.data(), blockSize);

    for (auto _ : state)
    {
        limiter.process (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (state.range (0) == 1 ? "resting" : "full path");
}
BENCHMARK (masterLimiterSilentBlock512)->Arg (0)->Arg (1);
