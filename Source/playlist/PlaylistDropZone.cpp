/*
 * Draws the hint of an empty list in one of two forms, chosen at each paint from the component's
 * current size. Below 150 pixels of height there is only the text; from there on a dashed box is
 * centred in the area, with the arrow, the tray and the text stacked inside it. Nothing is kept
 * between paints, so a new size needs no other preparation.
 */
#include "playlist/PlaylistDropZone.h"

#include "lookandfeel/DrawingHelpers.h"

PlaylistDropZone::PlaylistDropZone()
{
    setInterceptsMouseClicks (false, false);
}

void PlaylistDropZone::paint (juce::Graphics& g)
{
    if (getWidth() < 40 || getHeight() < 28)
        return;

    const juce::Font font (uiTypefaceName(), 13.0f, juce::Font::plain);
    const auto bounds = getLocalBounds().toFloat();

    if (getHeight() < 150)
    {
        g.setColour (juce::Colour (0xffaaaaaa));
        g.setFont (font);
        g.drawText (hintText, bounds, juce::Justification::centred, true);
        return;
    }

    // A share of the area with an upper limit: 800 by 300 gives min (440, 380) = 380 wide and min
    // (126, 170) = 126 high.
    const auto box = juce::Rectangle<float> (juce::jmin (bounds.getWidth() * 0.55f, 380.0f),
                                             juce::jmin (bounds.getHeight() * 0.42f, 170.0f))
                         .withCentre (bounds.getCentre());

    juce::Path outline;
    outline.addRoundedRectangle (box, 12.0f);
    juce::Path dashed;
    const float dashes[] { 7.0f, 6.0f };
    // The dashed stroke comes back as an outline of the dashes, so it is filled, not stroked
    // again.
    juce::PathStrokeType (1.6f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (juce::Colour (0xff3a3a3a));
    g.fillPath (dashed);

    paintArrowAndTray (g, box);
}

void PlaylistDropZone::paintArrowAndTray (juce::Graphics& g, juce::Rectangle<float> box)
{
    const auto midX = box.getCentreX();
    const auto stemTop = box.getY() + box.getHeight() * 0.26f;
    const auto stemEnd = stemTop + 22.0f;

    g.setColour (juce::Colour (0xffaaaaaa).withAlpha ((juce::uint8) 0xb2));
    g.fillRect (juce::Rectangle<float> (midX - 2.0f, stemTop, 4.0f, 22.0f));

    juce::Path head;
    // Starts 3 pixels above the stem's end, so that no gap shows between stem and head.
    const auto headTop = stemEnd - 3.0f;
    head.addTriangle (midX - 9.0f, headTop, midX + 9.0f, headTop, midX, headTop + 13.0f);
    g.fillPath (head);

    const auto trayY = stemEnd + 18.0f;
    juce::Path tray;
    tray.startNewSubPath (midX - 22.0f, trayY - 8.0f);
    tray.lineTo (midX - 22.0f, trayY);
    tray.lineTo (midX + 22.0f, trayY);
    tray.lineTo (midX + 22.0f, trayY - 8.0f);
    g.strokePath (tray, juce::PathStrokeType (2.4f));

    const auto textTop = trayY + 14.0f;
    g.setColour (juce::Colour (0xffaaaaaa));
    g.setFont (juce::Font (uiTypefaceName(), 13.0f, juce::Font::plain));
    g.drawText (hintText, juce::Rectangle<float> (box.getX(), textTop, box.getWidth(),
                                                  juce::jmax (1.0f, box.getBottom() - textTop)),
                juce::Justification::centredTop, true);
}
