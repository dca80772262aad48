// Draws the header logo of the console into a 2020 x 1000 PNG with alpha: a speaker mark on the
// left and the word mark on the right, each inside the part of the image the header shows.
//     cmake --build build/test --target zbx_make_console_logo \
//         && build/test/zbx_make_console_logo Source/resources/zembrax_console_logo.png
#include "LogoWriter.h"

namespace
{
    constexpr int width = 2020;
    constexpr int height = 1000;
    const juce::Colour cream (0xfff2e6c8);
    const juce::Colour amber (0xffe0a040);

    /** The mark: a speaker cone with two sound waves, inside x 172..768, y 202..763. */
    void drawMark (juce::Graphics& g)
    {
        const juce::Point<float> centre (400.0f, 482.0f);

        g.setColour (juce::Colour (0xff141210));
        g.fillEllipse (juce::Rectangle<float> (500.0f, 500.0f).withCentre (centre));
        g.setColour (cream);
        g.drawEllipse (juce::Rectangle<float> (480.0f, 480.0f).withCentre (centre), 22.0f);
        g.drawEllipse (juce::Rectangle<float> (300.0f, 300.0f).withCentre (centre), 14.0f);
        g.setColour (amber);
        g.fillEllipse (juce::Rectangle<float> (120.0f, 120.0f).withCentre (centre));

        g.setColour (cream.withAlpha (0.85f));
        for (auto radius : { 300.0f, 350.0f })
        {
            juce::Path wave;
            wave.addCentredArc (centre.x, centre.y, radius, radius, 0.0f,
                                juce::MathConstants<float>::pi * 0.3f, juce::MathConstants<float>::pi * 0.7f, true);
            g.strokePath (wave, juce::PathStrokeType (18.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    /** The word mark, inside x 958..1926, y 334..668. */
    void drawWordMark (juce::Graphics& g)
    {
        const juce::Rectangle<float> area (958.0f, 334.0f, 968.0f, 334.0f);
        g.setColour (cream);
        g.setFont (juce::Font ("Nimbus Sans", 250.0f, juce::Font::bold).withHorizontalScale (0.92f));
        g.drawFittedText ("ZEMBRAX", area.reduced (10.0f, 30.0f).toNearestInt(), juce::Justification::centred, 1, 0.5f);

        g.setColour (amber);
        g.fillRoundedRectangle (area.getX() + 20.0f, area.getBottom() - 34.0f, area.getWidth() - 40.0f, 14.0f, 7.0f);
    }
}

int main (int argc, char** argv)
{
    return writeLogo (argc, argv, "zbx_make_console_logo", juce::Image::ARGB, width, height, [] (juce::Graphics& g)
    {
        drawMark (g);
        drawWordMark (g);
    });
}
