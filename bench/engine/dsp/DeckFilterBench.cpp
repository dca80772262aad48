#include "engine/dsp/DeckFilter.h"

#include <benchmark/benchmark.h>

/** One 512-sample stereo block at 48 kHz while the cutoff glides. */
static void deckFilterStereoBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    DeckFilter filter;
    filter.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
    filter.setEnabled (true);
    filter.setResonance (4.0f);

    juce::AudioBuffer<float> input (2, blockSize);
    juce::Random random (7);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (channel, i, random.nextFloat() - 0.5f);

    auto block = input;
    bool up = false;

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);

        filter.targetCutoff.store ((up = ! up) ? 8000.0f : 300.0f);
        filter.process (juce::dsp::AudioBlock<float> (block));
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (deckFilterStereoBlock);
