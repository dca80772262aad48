/*
 * Draws the learn outline as two rounded rectangles whose opacity follows the clock, so it pulses
 * only while its component keeps being repainted.
 */
#include "panels/siren/SirenDrawing.h"

#include "lookandfeel/LearnHighlight.h"

#include <cmath>

namespace SirenDrawing
{
    void drawLearnHighlight (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> body,
                             float cornerSize)
    {
        if (! mayDrawLearnHighlight (&component, false))
            return;

        const auto t = juce::Time::getMillisecondCounterHiRes();
        // Opacity swings between 0.05 and 0.4, about once every 1.05 seconds (2 pi / 0.006 ms).
        const auto pulse = (float) ((0.35 * std::sin (t * 0.006) + 0.45) / 2.0);
        const auto colour = juce::Colour (midiLearnActive ? 0xff00aaffu : 0xffaa44ffu);

        g.setColour (colour.withAlpha (pulse));
        g.drawRoundedRectangle (body, cornerSize, 2.0f);
        g.setColour (colour.withAlpha (0.18f * pulse));
        g.drawRoundedRectangle (body.expanded (1.75f), cornerSize + 1.75f, 1.5f);
    }
}
