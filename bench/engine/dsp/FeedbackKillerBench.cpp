#include "engine/dsp/FeedbackKiller.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

/** One 512-sample mic block: two FFT analyses, and all six notches running once they are set. */
static void feedbackKillerBlock512 (benchmark::State& state)
{
    constexpr int blockSize = 512;
    constexpr double rate = 48000.0;
    FeedbackKiller killer;
    killer.prepare (rate);
    killer.enabled = true;
    killer.sensitivity = 2;

    // Six howling frequencies, each far enough from the others to take a notch of its own.
    const double bins[] = { 12, 20, 31, 47, 70, 105 };
    std::vector<float> source ((size_t) blockSize * 64);
    for (size_t n = 0; n < source.size(); ++n)
    {
        double sum = 0.0;
        for (auto bin : bins)
            sum += std::sin (juce::MathConstants<double>::twoPi * bin * rate / 1024.0 / rate * (double) n);
        source[n] = (float) (0.15 * sum);
    }

    std::vector<float> block ((size_t) blockSize);
    size_t offset = 0;

    for (auto _ : state)
    {
        std::copy (source.begin() + (long) offset, source.begin() + (long) offset + blockSize, block.begin());
        killer.process (block.data(), blockSize);
        benchmark::DoNotOptimize (block.data());
        offset = (offset + blockSize) % source.size();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (feedbackKillerBlock512);
