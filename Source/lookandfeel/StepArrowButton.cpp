/*
 * Paints the look-and-feel's ordinary button background, then a small triangle pointing up for
 * direction 0 and down otherwise.
 */
#include "lookandfeel/StepArrowButton.h"
#include "lookandfeel/ThemePalette.h"

namespace zbx
{
    StepArrowButton::StepArrowButton (int arrowDirection)
        : direction (arrowDirection)
    {
    }

    void StepArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
    {
        getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

        const auto w = (float) getWidth(), h = (float) getHeight();
        // Leaves the arrow 40 % of the width and 26 % of the height, centred.
        const auto area = getLocalBounds().toFloat().reduced (0.3f * w, 0.37f * h);
        juce::Path arrow;

        if (direction == 0)
            arrow.addTriangle (area.getBottomLeft(), area.getBottomRight(), { area.getCentreX(), area.getY() });
        else
            arrow.addTriangle (area.getTopLeft(), area.getTopRight(), { area.getCentreX(), area.getBottom() });

        // The button's own component ID picks the colour; 0xbf is about 75 % opacity when the
        // mouse is elsewhere.
        const auto colour = getComponentID() == "preset_screen" ? ThemePalette::green : juce::Colour (0xffaaaaaa);
        g.setColour (colour.withAlpha ((juce::uint8) (highlighted ? 0xff : 0xbf)));
        g.fillPath (arrow);
    }
}
