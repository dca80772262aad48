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
    stereo block at 48 kHz, with the sample-and-hold jumps on or off (the console runs them on). */
static void echoEngineBlockWithWowAndFlutter (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    EchoEngine echo;
    echo.sandHOn = state.range (1) != 0;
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
BENCHMARK (echoEngineBlockWithWowAndFlutter)
    ->Args ({ 64, 1 })->Args ({ 128, 1 })->Args ({ 512, 1 })->Args ({ 64, 0 })->Args ({ 512, 0 });

/** The mic echo's variant on the same block. */
static void echoEngineMicBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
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
BENCHMARK (echoEngineMicBlock)->Arg (64)->Arg (128)->Arg (512);

/** A block of silence into an echo whose ring holds nothing, taking the short way over it or, for
    comparison, the whole signal path: what each of the console's four echoes costs at idle. */
static void echoEngineSilentBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    EchoEngine echo;
    echo.restsWhenSilent = state.range (0) != 0;
    echo.sandHOn = state.range (1) != 0;
    echo.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
    juce::AudioBuffer<float> silence (2, blockSize), block (2, blockSize);
    silence.clear();
    block.clear();

    for (auto _ : state)
    {
        echo.addInput (juce::dsp::AudioBlock<const float> (silence), 1.0f, true);
        echo.process (juce::dsp::AudioBlock<float> (block));
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.SetLabel (echo.isResting() ? "resting" : "full path");
}
BENCHMARK (echoEngineSilentBlock)->Args ({ 1, 0 })->Args ({ 0, 0 })->Args ({ 1, 1 })->Args ({ 0, 1 });
