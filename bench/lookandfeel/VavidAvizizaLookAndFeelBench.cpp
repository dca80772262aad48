#include "lookandfeel/VavidAvizizaLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
    /** Paints once before timing: the first paint loads the system's font list. */
    template <typename Paint>
    void runPaint (benchmark::State& state, juce::Image& image, Paint&& paint)
    {
        {
            juce::Graphics g (image);
            paint (g);
        }

        for (auto _ : state)
        {
            juce::Graphics g (image);
            paint (g);
            benchmark::DoNotOptimize (image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2));
        }
    }
}

/** A lit standard button with its caption: the commonest repaint of the console. */
static void lookAndFeelStandardButton80x28 (benchmark::State& state)
{
    VavidAvizizaLookAndFeel lf;
    juce::TextButton button ("RECORD");
    button.setSize (80, 28);
    button.setToggleState (true, juce::dontSendNotification);
    juce::Image image (juce::Image::ARGB, 80, 28, true, juce::SoftwareImageType());

    runPaint (state, image, [&] (juce::Graphics& g)
    {
        lf.drawButtonBackground (g, button, {}, false, false);
        lf.drawButtonText (g, button, false, false);
    });
}
BENCHMARK (lookAndFeelStandardButton80x28);

/** An arc knob of the effect panels, knurled edge and cap rings included. */
static void lookAndFeelArcKnob80 (benchmark::State& state)
{
    VavidAvizizaLookAndFeel lf;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 80, 80, true, juce::SoftwareImageType());

    runPaint (state, image, [&] (juce::Graphics& g)
    {
        lf.drawRotarySlider (g, 0, 0, 80, 80, 0.6f, juce::MathConstants<float>::pi * 1.2f,
                             juce::MathConstants<float>::pi * 2.8f, slider);
    });
}
BENCHMARK (lookAndFeelArcKnob80);

/** An upright channel fader with its cap. */
static void lookAndFeelUprightFader40x200 (benchmark::State& state)
{
    VavidAvizizaLookAndFeel lf;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    juce::Image image (juce::Image::ARGB, 40, 200, true, juce::SoftwareImageType());

    runPaint (state, image, [&] (juce::Graphics& g)
    {
        lf.drawLinearSlider (g, 0, 0, 40, 200, 80.0f, 0.0f, 0.0f, juce::Slider::LinearVertical, slider);
    });
}
BENCHMARK (lookAndFeelUprightFader40x200);
