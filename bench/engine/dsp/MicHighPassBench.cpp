#include "engine/dsp/MicHighPass.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

/** One 512-sample mono mic block at 48 kHz, with a new cutoff handed over every block. */
static void micHighPassBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    MicHighPass filter;
    filter.prepare (48000.0);

    std::vector<float> block (blockSize);
    for (int i = 0; i < blockSize; ++i)
        block[(size_t) i] = 0.5f * (float) std::sin (0.05 * i);

    float cutoff = 40.0f;
    for (auto _ : state)
    {
        filter.setFrequency (cutoff);
        cutoff = cutoff >= 400.0f ? 40.0f : cutoff + 1.0f;
        filter.process (block.data(), blockSize);
        benchmark::DoNotOptimize (block.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (micHighPassBlock);
