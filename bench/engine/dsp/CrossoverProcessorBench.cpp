#include "engine/dsp/CrossoverProcessor.h"

#include <benchmark/benchmark.h>

// One 512-sample stereo block; argument 0 is the IIR split path (a band killed), 1 the FIR path.
static void crossoverBlock (benchmark::State& state)
{
    CrossoverProcessor crossover;
    crossover.firMode = state.range (0) == 1;
    const auto blockSize = (int) state.range (1);
    crossover.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });
    crossover.setKill (CrossoverProcessor::mid, true);

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::Random random (1);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                audio.setSample (ch, i, random.nextFloat() - 0.5f);

        crossover.process (juce::dsp::AudioBlock<float> (audio));
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }

    state.SetLabel (state.range (0) == 1 ? "FIR linear phase" : "IIR split path");
}
BENCHMARK (crossoverBlock)->Args ({ 0, 512 })->Args ({ 1, 512 })->Args ({ 1, 64 });

// One 512-sample silent stereo block in linear-phase mode, long after the sound stopped; argument 1
// lets the crossover rest, 0 keeps it on the full path.
static void crossoverSilentBlock (benchmark::State& state)
{
    constexpr int blockSize = 512;
    CrossoverProcessor crossover;
    crossover.setRestAllowed (state.range (0) == 1);
    crossover.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

    juce::AudioBuffer<float> audio (2, blockSize);
    audio.clear();

    for (int settle = 0; settle < 16; ++settle)
        crossover.process (juce::dsp::AudioBlock<float> (audio));

    for (auto _ : state)
    {
        crossover.process (juce::dsp::AudioBlock<float> (audio));
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }

    state.SetLabel (state.range (0) == 1 ? "resting" : "full path");
}
BENCHMARK (crossoverSilentBlock)->Arg (0)->Arg (1);
