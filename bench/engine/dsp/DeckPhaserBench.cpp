#include "engine/dsp/DeckPhaser.h"

#include <benchmark/benchmark.h>

/** One 512-sample stereo block at 48 kHz while the phaser is on. */
static void deckPhaserStereoBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    DeckPhaser phaser;
    phaser.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
    phaser.setEnabled (true);
    phaser.setRate (1.0f);

    juce::AudioBuffer<float> input (2, blockSize);
    juce::Random random (9);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            input.setSample (channel, i, random.nextFloat() - 0.5f);

    auto block = input;

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);

        phaser.process (juce::dsp::AudioBlock<float> (block));
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (deckPhaserStereoBlock);
