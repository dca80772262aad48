/*
 * Times the phaser on stereo noise at 48 kHz, one deck at a time or two decks through a single
 * paired call. Each benchmark picks a block size and hands over to a shared loop, which prepares
 * the phasers and the noise before timing starts. Inside the loop, fresh input is copied in,
 * processed in place and kept alive against the optimiser.
 */
#include "engine/dsp/DeckPhaser.h"

#include <benchmark/benchmark.h>

namespace
{
    // Samples lie from -0.5 up to but not including 0.5; a draw of 0.75 becomes 0.25. Each channel
    // takes further draws from the same generator, so left and right differ.
    void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, random.nextFloat() - 0.5f);
    }

    DeckPhaser& preparePhaser (DeckPhaser& phaser, int blockSize)
    {
        phaser.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
        phaser.setEnabled (true);
        phaser.setRate (1.0f);
        return phaser;
    }

    void phaseStereoBlocks (benchmark::State& state, int blockSize)
    {
        DeckPhaser phaser;
        preparePhaser (phaser, blockSize);

        juce::AudioBuffer<float> input (2, blockSize);
        juce::Random random (9);
        fillWithNoise (input, random);
        auto block = input;

        for (auto _ : state)
        {
            // Processing overwrites the block, so without this copy each pass would phase the
            // previous pass's output. The copy is part of the measured time.
            block.makeCopyOf (input, true);

            phaser.process (juce::dsp::AudioBlock<float> (block));
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }

        state.SetItemsProcessed (state.iterations() * blockSize);
    }

    void phasePairBlocks (benchmark::State& state, int blockSize)
    {
        DeckPhaser phasers[2];
        juce::AudioBuffer<float> inputs[2] { { 2, blockSize }, { 2, blockSize } };
        juce::Random random (9);

        for (auto& phaser : phasers)
            preparePhaser (phaser, blockSize);

        // One generator fills both inputs in turn, so the decks get different noise, and the fixed
        // seed repeats it on every run.
        for (auto& input : inputs)
            fillWithNoise (input, random);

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

        // Items are sample frames per deck: a pass at 512 counts 512, though two stereo blocks
        // were processed.
        state.SetItemsProcessed (state.iterations() * blockSize);
    }
}

/** One 512-sample stereo block at 48 kHz while the phaser is on. */
static void deckPhaserStereoBlock (benchmark::State& state)
{
    phaseStereoBlocks (state, 512);
}
BENCHMARK (deckPhaserStereoBlock);

/** The same at the console's smallest block, where the costs of each block weigh the most. */
static void deckPhaserStereoBlockOf64 (benchmark::State& state)
{
    phaseStereoBlocks (state, 64);
}
BENCHMARK (deckPhaserStereoBlockOf64);

/** Both decks' phasers on one 512-sample stereo block each, at 48 kHz, as the engine runs them. */
static void deckPhaserPairBlocks (benchmark::State& state)
{
    phasePairBlocks (state, 512);
}
BENCHMARK (deckPhaserPairBlocks);

/** The pair at the console's smallest block. */
static void deckPhaserPairBlocksOf64 (benchmark::State& state)
{
    phasePairBlocks (state, 64);
}
BENCHMARK (deckPhaserPairBlocksOf64);
