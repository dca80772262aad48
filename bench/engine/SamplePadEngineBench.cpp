/*
 * Measures rendering with pads kept sounding by looping: synthetic sines go straight into the
 * slots, each pad is triggered once, and only the repeated block rendering is timed.
 */
#include "engine/SamplePadEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>

/** One 512-sample stereo block with all eight pads playing, looped, at different rates. */
static void eightPlayingPads (benchmark::State& state)
{
    SamplePadEngine pads;

    for (int p = 0; p < SamplePadEngine::numPads; ++p)
    {
        auto& pad = pads.slots[(size_t) p];
        // Even pads are mono and odd ones stereo, so both layouts are rendered.
        pad.sample.setSize (1 + p % 2, 5 * 48000);
        for (int c = 0; c < pad.sample.getNumChannels(); ++c)
            for (int n = 0; n < pad.sample.getNumSamples(); ++n)
                pad.sample.setSample (c, n, std::sin ((float) n * 0.01f * (float) (p + 1)));
        pad.loaded = true;
        pads.setPadLoop (p, true);
        // Rates step from 0.5 for pad 0 through 1.0 for pad 2 to 2.25 for pad 7.
        pads.setPadRate (p, 0.5f + 0.25f * (float) p);
        pads.triggerPad (p);
    }

    juce::AudioBuffer<float> out (2, 512);
    juce::dsp::AudioBlock<float> block (out);

    for (auto _ : state)
    {
        out.clear();
        pads.renderPads (block);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * 512);
}
BENCHMARK (eightPlayingPads);
