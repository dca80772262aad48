#include "lookandfeel/VUMeter.h"

#include <benchmark/benchmark.h>

/** One software-rendered repaint of a full-height meter with both bars lit to 0 dB: the work every
    moving meter does up to sixty times a second. */
static void vuMeterPaint60x204 (benchmark::State& state)
{
    VUMeter meter;
    meter.setSize (60, 204);
    meter.levelLeft = meter.levelRight = 1.0f;
    meter.peakLeft = meter.peakRight = 1.0f;

    juce::Image image (juce::Image::ARGB, 60, 204, true, juce::SoftwareImageType());

    {
        // The first paint loads the system's font list; that is start-up cost, not paint cost.
        juce::Graphics g (image);
        meter.paint (g);
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        meter.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (5, 100));
    }
}
BENCHMARK (vuMeterPaint60x204);
