#include "platform/SaneSamples.h"

#include <juce_core/juce_core.h>
#include <benchmark/benchmark.h>

#include <limits>
#include <vector>

/** One 512-sample block cleaned in place, as a decoder or the capture device does with each block:
    mostly sound, with a damaged sample now and then so that nothing is predicted away. */
static void saneSamplesBlock512 (benchmark::State& state)
{
    constexpr int blockSize = 512;
    juce::Random random (1);
    std::vector<float> source ((size_t) blockSize);

    for (auto& s : source)
        s = random.nextFloat() * 2.0f - 1.0f;

    for (size_t i = 0; i < source.size(); i += 37)
        source[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : 3.4e38f;

    std::vector<float> block (source.size());

    for (auto _ : state)
    {
        std::copy (source.begin(), source.end(), block.begin());
        SaneSamples::clean (block.data(), blockSize);
        benchmark::DoNotOptimize (block.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (saneSamplesBlock512);
