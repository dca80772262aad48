#include "engine/dsp/SirenEngine.h"

#include <benchmark/benchmark.h>

/** One 512-sample stereo block of a held siren; the argument picks the engine (0 "ZB 2", 1 "ZB 1"). */
static void sirenBlock (benchmark::State& state)
{
    SirenEngine siren;
    siren.setEngineType ((int) state.range (0));
    siren.prepare (48000.0);
    siren.lfo2Depth = 2.0f;
    siren.setGate (true);

    juce::AudioBuffer<float> out (2, 512);
    juce::dsp::AudioBlock<float> block (out);

    for (auto _ : state)
    {
        out.clear();
        siren.renderBlock (block);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (sirenBlock)->ArgName ("engine")->Arg (0)->Arg (1);
