/*
 * Paints a dark rounded plate with a thin outline, then a triangle in the palette's green over it,
 * brighter under the mouse. The pressed state changes nothing.
 */
#include "lookandfeel/PresetArrow.h"
#include "lookandfeel/ThemePalette.h"

PresetArrow::PresetArrow (int arrowDirection)
    : direction (arrowDirection)
{
}

void PresetArrow::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 3.0f);
    g.setColour (juce::Colour (0x5200aa22));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 3.0f, 0.8f);

    // Insets from both sides leave 32 % of the width and 40 % of the height.
    const auto area = getLocalBounds().toFloat().reduced (0.34f * w, 0.3f * h);
    juce::Path arrow;

    if (direction == 0)
        arrow.addTriangle (area.getTopLeft(), area.getBottomLeft(), { area.getRight(), area.getCentreY() });
    else
        arrow.addTriangle (area.getTopRight(), area.getBottomRight(), { area.getX(), area.getCentreY() });

    g.setColour (ThemePalette::green.withAlpha (highlighted ? 1.0f : 0.8f));
    g.fillPath (arrow);
}
