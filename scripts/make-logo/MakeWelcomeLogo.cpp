// Draws the welcome screen's logo (a speaker stack over the name) into a 1600 x 1000 RGB PNG:
//     cmake --build build/test --target zbx_make_welcome_logo && build/test/zbx_make_welcome_logo Source/resources/welcome_logo.png
#include "LogoWriter.h"

namespace
{
    constexpr int width = 1600, height = 1000;
    const juce::Colour cream (0xfff0e8d8), amber (0xffe8930f), deepAmber (0xff8a4400);

    void drawSpeaker (juce::Graphics& g, juce::Rectangle<float> box)
    {
        g.setColour (juce::Colour (0xff141210));
        g.fillRoundedRectangle (box, 14.0f);
        g.setColour (cream.withAlpha (0.55f));
        // The 4-pixel stroke is centred on its outline, so pulling that in by 3 keeps the whole
        // border inside the box.
        g.drawRoundedRectangle (box.reduced (3.0f), 14.0f, 4.0f);

        const auto centre = box.getCentre();
        // Everything round scales with the shorter side: a 320 box gives a radius of 128, a 160
        // box 64.
        const auto radius = 0.40f * juce::jmin (box.getWidth(), box.getHeight());

        for (int ring = 0; ring < 4; ++ring)
        {
            // Each ring shrinks by a fifth of the full radius: 128 gives 128, 102.4, 76.8 and
            // 51.2, while the opacity falls from 0.9 to 0.45.
            const auto r = radius * (1.0f - 0.2f * (float) ring);
            g.setColour ((ring % 2 == 0 ? amber : deepAmber).withAlpha (0.9f - 0.15f * (float) ring));
            g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre), 6.0f);
        }

        g.setColour (cream);
        g.fillEllipse (juce::Rectangle<float> (0.36f * radius, 0.36f * radius).withCentre (centre));
    }

    void drawStack (juce::Graphics& g)
    {
        // Two bass bins side by side with two smaller tops on them, as a sound system is stacked.
        drawSpeaker (g, { 470.0f, 330.0f, 320.0f, 320.0f });
        drawSpeaker (g, { 810.0f, 330.0f, 320.0f, 320.0f });
        // Each top shares its bin's centre line (550 + 80 = 470 + 160 = 630) and ends at y 310, 20
        // above the bins, the same gap as between them. The pair is centred on x 800, half the
        // width, so a new width needs new coordinates here.
        drawSpeaker (g, { 550.0f, 150.0f, 160.0f, 160.0f });
        drawSpeaker (g, { 890.0f, 150.0f, 160.0f, 160.0f });
    }

    void drawName (juce::Graphics& g)
    {
        g.setColour (amber);
        g.setFont (juce::Font ("C059", 190.0f, juce::Font::bold).withExtraKerningFactor (0.12f));
        g.drawText ("ZEMBRAX", juce::Rectangle<int> (0, 670, width, 210), juce::Justification::centred, false);

        g.setColour (cream.withAlpha (0.7f));
        // The rule spans x 460 to 1140, centred like the text, and sits between the name's box,
        // ending at y 880, and the tagline's, starting at 905.
        g.fillRect (460.0f, 890.0f, 680.0f, 3.0f);
        g.setFont (juce::Font ("Nimbus Sans", 40.0f, juce::Font::plain).withExtraKerningFactor (0.4f));
        g.drawText ("LIVE DUB CONSOLE", juce::Rectangle<int> (0, 905, width, 60), juce::Justification::centred, false);
    }
}

int main (int argc, char** argv)
{
    return writeLogo (argc, argv, "zbx_make_welcome_logo", juce::Image::RGB, width, height, [] (juce::Graphics& g)
    {
        // The fill covers the whole image, so it has to come before the drawing.
        g.fillAll (juce::Colours::black);
        drawStack (g);
        drawName (g);
    });
}
