#include "engine/dsp/EchoEngine.h"

#include <benchmark/benchmark.h>

namespace
{
    juce::AudioBuffer<float> noiseBlock (int samples)
    {
        juce::Random random (1);
        juce::AudioBuffer<float> audio (2, samples);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < samples; ++i)
                audio.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
        return audio;
    }
}

/** The main echo with the tape moving (wow and flutter on): a filtered send and the render of one
    512-sample stereo block at 48 kHz. */
static void echoEngineBlockWithWowAndFlutter (benchmark::State& state)
{
    constexpr int blockSize = 512;
    EchoEngine echo;
    echo.setRandomSeed (1);
    echo.wowRate = 0.5f;
    echo.wowDepth = 0.4f;
    echo.flutterRate = 6.0f;
    echo.flutterDepth = 0.08f;
    echo.setFeedback (0.6f);
    echo.setDamping (0.3f);
    echo.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> block (2, blockSize);

    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        echo.addInput (juce::dsp::AudioBlock<const float> (input), 1.0f, true);
        echo.process (juce::dsp::AudioBlock<float> (block));
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (echoEngineBlockWithWowAndFlutter);

/** The mic echo's variant on the same block. */
static void echoEngineMicBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    EchoEngine echo;
    echo.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
    const auto input = noiseBlock (blockSize);
    juce::AudioBuffer<float> destination (2, blockSize);

    for (auto _ : state)
    {
        echo.processInto (input, destination, blockSize, 0.8f);
        benchmark::DoNotOptimize (destination.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (echoEngineMicBlock);
