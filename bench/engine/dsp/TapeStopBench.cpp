#include "engine/dsp/TapeStop.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::AudioBuffer<float> makeTone (int blockSize)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, 0.5f * (float) std::sin (0.13 * i));
        return block;
    }

    /** Stereo blocks at 48 kHz while the brake runs (restarted whenever it stops). */
    void brakeBlocks (benchmark::State& state, int blockSize)
    {
        TapeStop tapeStop;
        tapeStop.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
        tapeStop.brakeRate = 1.0 / 0.9;

        auto block = makeTone (blockSize);

        for (auto _ : state)
        {
            if (! tapeStop.stopping.load())
            {
                tapeStop.speed = 1.0;
                tapeStop.stopping = true;
            }
            tapeStop.process (juce::dsp::AudioBlock<float> (block));
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        state.SetItemsProcessed (state.iterations() * blockSize);
    }
}

/** One 512-sample stereo block at 48 kHz while the brake runs (restarted whenever it stops). */
static void tapeStopBrakingBlock (benchmark::State& state)
{
    brakeBlocks (state, 512);
}
BENCHMARK (tapeStopBrakingBlock);

/** The brake at the console's smallest block. */
static void tapeStopBrakingBlockOf64 (benchmark::State& state)
{
    brakeBlocks (state, 64);
}
BENCHMARK (tapeStopBrakingBlockOf64);

/** One 64-sample stereo block at 48 kHz while no brake runs: the deck passes through. */
static void tapeStopNormalSpeedBlock (benchmark::State& state)
{
    constexpr int blockSize = 64;
    TapeStop tapeStop;
    tapeStop.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

    auto block = makeTone (blockSize);

    for (auto _ : state)
    {
        tapeStop.process (juce::dsp::AudioBlock<float> (block));
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (tapeStopNormalSpeedBlock);
