// Draws the console's logo (the faint mark of an empty waveform display) into a 1024 x 1024 PNG:
//     cmake --build build/test --target zbx_make_logo && build/test/zbx_make_logo Source/resources/zembrax_logo.png
#include "LogoWriter.h"

#include <cmath>
#include <iterator>

namespace
{
    constexpr int side = 1024;
    const juce::Point<float> centre (side / 2.0f, side / 2.0f);

    void drawRecord (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xff101010));
        g.fillEllipse (juce::Rectangle<float> (940.0f, 940.0f).withCentre (centre));

        // Grooves: thin rings of alternating brightness.
        for (float r = 230.0f; r < 460.0f; r += 9.0f)
        {
            g.setColour (juce::Colour (0xfff2e6c8).withAlpha (std::fmod (r, 18.0f) < 9.0f ? 0.22f : 0.10f));
            g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre), 2.0f);
        }

        g.setColour (juce::Colour (0xfff2e6c8));
        g.drawEllipse (juce::Rectangle<float> (936.0f, 936.0f).withCentre (centre), 10.0f);

        g.setColour (juce::Colour (0xfff2e6c8));
        g.fillEllipse (juce::Rectangle<float> (420.0f, 420.0f).withCentre (centre));
    }

    void drawWaveformMark (juce::Graphics& g)
    {
        // A short burst of waveform bars across the label, mirrored about its centre line.
        const float heights[] { 0.18f, 0.34f, 0.58f, 0.86f, 1.0f, 0.72f, 0.94f, 0.62f, 0.40f, 0.24f, 0.12f };
        const auto count = (int) std::size (heights);
        const auto barWidth = 20.0f, gap = 10.0f;
        const auto left = centre.x - (count * barWidth + (count - 1) * gap) / 2.0f;

        g.setColour (juce::Colour (0xff101010));

        for (int i = 0; i < count; ++i)
        {
            const auto half = 150.0f * heights[i];
            g.fillRoundedRectangle (left + (float) i * (barWidth + gap), centre.y - half, barWidth, 2.0f * half, barWidth / 2.0f);
        }
    }

    void drawSoundWaves (juce::Graphics& g)
    {
        // Three arcs either side of the label, the way a speaker's sound is drawn.
        g.setColour (juce::Colour (0xffe08040));

        for (int direction = -1; direction <= 1; direction += 2)
        {
            for (int i = 0; i < 3; ++i)
            {
                const auto r = 250.0f + 34.0f * (float) i;
                const auto mid = direction < 0 ? juce::MathConstants<float>::pi * 1.5f : juce::MathConstants<float>::halfPi;
                juce::Path arc;
                arc.addCentredArc (centre.x, centre.y, r, r, 0.0f, mid - 0.45f, mid + 0.45f, true);
                g.strokePath (arc, juce::PathStrokeType (12.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
    }
}

int main (int argc, char** argv)
{
    return writeLogo (argc, argv, "zbx_make_logo", juce::Image::ARGB, side, side, [] (juce::Graphics& g)
    {
        drawRecord (g);
        drawSoundWaves (g);
        drawWaveformMark (g);
    });
}
