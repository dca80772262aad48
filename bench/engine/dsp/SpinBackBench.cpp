#include "engine/dsp/SpinBack.h"

#include <benchmark/benchmark.h>

/** One 512-sample stereo block at 48 kHz while rewinding: history write and playback. */
static void spinBackRewindingBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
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
BENCHMARK (spinBackRewindingBlock);
