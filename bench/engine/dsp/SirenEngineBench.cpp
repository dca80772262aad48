#include "engine/dsp/SirenEngine.h"

#include <benchmark/benchmark.h>

namespace
{
    void renderHeldSiren (benchmark::State& state, int engineType, int frames)
    {
        SirenEngine siren;
        siren.setEngineType (engineType);
        siren.prepare (48000.0);
        siren.lfo2Depth = 2.0f;
        siren.setGate (true);

        juce::AudioBuffer<float> out (2, frames);
        juce::dsp::AudioBlock<float> block (out);

        for (auto _ : state)
        {
            out.clear();
            siren.renderBlock (block);
            benchmark::DoNotOptimize (out.getReadPointer (0));
        }

        state.SetItemsProcessed (state.iterations() * frames);
    }
}

/** One 512-sample stereo block of a held siren; the argument picks the engine (0 "ZB 2", 1 "ZB 1"). */
static void sirenBlock (benchmark::State& state)
{
    renderHeldSiren (state, (int) state.range (0), 512);
}
BENCHMARK (sirenBlock)->ArgName ("engine")->Arg (0)->Arg (1);

/** The same at the console's smallest block, where the costs of each block weigh the most. */
static void sirenBlockOf64 (benchmark::State& state)
{
    renderHeldSiren (state, (int) state.range (0), 64);
}
BENCHMARK (sirenBlockOf64)->ArgName ("engine")->Arg (0)->Arg (1);
