#include "engine/dsp/SpringReverb.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::AudioBuffer<float> benchNoise (int numSamples)
    {
        juce::Random random (42);
        juce::AudioBuffer<float> noise (2, numSamples);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numSamples; ++i)
                noise.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        return noise;
    }
}

/** One 512-sample stereo block at 48 kHz with a deck send and a queued send. */
static void springReverbStereoBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    SpringReverb reverb;
    reverb.send1.store (true);
    reverb.outputFilter.setEnabled (state.range (0) != 0);
    reverb.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

    const auto input = benchNoise (blockSize);
    auto block = input;
    int count = 0;

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);

        if (++count % 200 == 0)
            reverb.crash (1.0f);

        reverb.addSend (input, blockSize, 0.5f);
        reverb.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (springReverbStereoBlock)->ArgName ("outputFilter")->Arg (0)->Arg (1);

/** One 512-sample stereo block at 48 kHz of the console at rest: a deck send on over a silent mix,
    so the reverb rests (0), or the same silence with the rest switched off, the whole path (1). */
static void springReverbSilentBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    SpringReverb reverb;
    reverb.send1.store (true);
    reverb.restWhenSilent = state.range (0) == 0;
    reverb.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

    juce::AudioBuffer<float> block (2, blockSize);

    for (auto _ : state)
    {
        block.clear();
        block.setNotClear();
        reverb.process (block);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (springReverbSilentBlock)->ArgName ("fullPath")->Arg (0)->Arg (1);
