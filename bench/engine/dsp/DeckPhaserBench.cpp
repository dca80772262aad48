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

/** Both decks' phasers on one 512-sample stereo block each, at 48 kHz, as the engine runs them. */
static void deckPhaserPairBlocks (benchmark::State& state)
{
    constexpr int blockSize = 512;
    DeckPhaser phasers[2];
    juce::AudioBuffer<float> inputs[2] { { 2, blockSize }, { 2, blockSize } };
    juce::Random random (9);

    for (auto& phaser : phasers)
    {
        phaser.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
        phaser.setEnabled (true);
        phaser.setRate (1.0f);
    }

    for (auto& input : inputs)
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (channel, i, random.nextFloat() - 0.5f);

    juce::AudioBuffer<float> blocks[2] { inputs[0], inputs[1] };

    for (auto _ : state)
    {
        blocks[0].makeCopyOf (inputs[0], true);
        blocks[1].makeCopyOf (inputs[1], true);

        DeckPhaser::processPair (phasers[0], juce::dsp::AudioBlock<float> (blocks[0]),
                                 phasers[1], juce::dsp::AudioBlock<float> (blocks[1]));
        benchmark::DoNotOptimize (blocks[0].getReadPointer (0));
        benchmark::DoNotOptimize (blocks[1].getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (deckPhaserPairBlocks);
