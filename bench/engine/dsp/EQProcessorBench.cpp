#include "engine/dsp/EQProcessor.h"

#include <benchmark/benchmark.h>

// Both benchmarks measure the same worst case, every band away from flat.
static void prepareWithAllBandsActive (EQProcessor& eq)
{
    eq.prepare ({ 48000.0, 512, 2 });

    for (int b = 0; b < EQProcessor::numBands; ++b)
        eq.setBandGain (b, 3.0f);

    for (int b = 0; b < EQProcessor::numGraphicBands; ++b)
        eq.setGraphicGain (b, b % 2 == 0 ? 2.0f : -2.0f);
}

// The worst case: all 8 parametric and 31 graphic bands active, one 512-sample stereo block.
static void eqAllBandsActive (benchmark::State& state)
{
    EQProcessor eq;
    prepareWithAllBandsActive (eq);

    juce::AudioBuffer<float> audio (2, 512);
    juce::Random random (1);

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                audio.setSample (ch, i, random.nextFloat() - 0.5f);

        eq.process (juce::dsp::AudioBlock<float> (audio));
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
}
BENCHMARK (eqAllBandsActive);

// Every band active over a silent 512-sample stereo block, long after the sound stopped; argument 1
// lets the equaliser rest, 0 keeps it on the full path.
static void eqAllBandsActiveOverSilence (benchmark::State& state)
{
    EQProcessor eq;
    eq.setRestAllowed (state.range (0) == 1);
    prepareWithAllBandsActive (eq);

    juce::AudioBuffer<float> audio (2, 512);
    audio.clear();

    for (auto _ : state)
    {
        eq.process (juce::dsp::AudioBlock<float> (audio));
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }

    state.SetLabel (state.range (0) == 1 ? "resting" : "full path");
}
BENCHMARK (eqAllBandsActiveOverSilence)->Arg (0)->Arg (1);
