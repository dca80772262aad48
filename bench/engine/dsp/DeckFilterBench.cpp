#include "engine/dsp/DeckFilter.h"

#include <benchmark/benchmark.h>

namespace
{
    /** Filters a stereo block of noise at 48 kHz over and over; with `gliding` the cutoff target
        swings between two values every block, otherwise the filter sits at one cutoff, as a
        deck's filter does while nobody turns it. */
    void filterStereoBlocks (benchmark::State& state, int blockSize, float resonance, bool gliding)
    {
        DeckFilter filter;
        filter.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
        filter.setEnabled (true);
        filter.setCutoff (900.0f);
        filter.setResonance (resonance);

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

            if (gliding)
                filter.targetCutoff.store ((up = ! up) ? 8000.0f : 300.0f);

            filter.process (juce::dsp::AudioBlock<float> (block));
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }
}

/** One 512-sample stereo block at 48 kHz while the cutoff glides. */
static void deckFilterStereoBlock (benchmark::State& state)
{
    filterStereoBlocks (state, 512, 4.0f, true);
}
BENCHMARK (deckFilterStereoBlock);

/** The gliding filter at the console's smallest block. */
static void deckFilterStereoBlockOf64 (benchmark::State& state)
{
    filterStereoBlocks (state, 64, 4.0f, true);
}
BENCHMARK (deckFilterStereoBlockOf64);

/** A filter left at one cutoff, resonance 2, on 64-sample blocks: how the decks mostly run it. */
static void deckFilterSettledBlockOf64 (benchmark::State& state)
{
    filterStereoBlocks (state, 64, 2.0f, false);
}
BENCHMARK (deckFilterSettledBlockOf64);
