#include "engine/dsp/SpinBack.h"

#include <benchmark/benchmark.h>

namespace
{
    /** Stereo blocks at 48 kHz while rewinding (restarted whenever it stops): history write and
        playback. */
    void rewindBlocks (benchmark::State& state, int blockSize)
    {
        SpinBack spinBack;
        spinBack.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

        juce::AudioBuffer<float> block (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, 0.5f * (float) std::sin (0.13 * i));

        for (auto _ : state)
        {
            if (spinBack.active.load() == 0)
                spinBack.start();
            juce::dsp::AudioBlock<float> audio (block);
            spinBack.writeHistory (audio);
            spinBack.process (audio);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        state.SetItemsProcessed (state.iterations() * blockSize);
    }
}

/** One 512-sample stereo block at 48 kHz while rewinding: history write and playback. */
static void spinBackRewindingBlock (benchmark::State& state)
{
    rewindBlocks (state, 512);
}
BENCHMARK (spinBackRewindingBlock);

/** The rewind at the console's smallest block. */
static void spinBackRewindingBlockOf64 (benchmark::State& state)
{
    rewindBlocks (state, 64);
}
BENCHMARK (spinBackRewindingBlockOf64);
