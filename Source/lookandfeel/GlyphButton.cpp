/*
 * Draws a button whose face is a vector symbol chosen by number. The setters store the symbol and
 * its colour and ask for a repaint; paintButton then lays down a plate that shows hover and press,
 * and fills the symbol's path over it. Sizes follow the button's bounds at each paint, so nothing
 * is cached between paints.
 */
#include "lookandfeel/GlyphButton.h"
#include "lookandfeel/ThemePalette.h"

#include <cmath>

namespace
{
    void drawPlate (juce::Graphics& g, float w, float h, bool highlighted, bool down, juce::Colour glyphColour)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1c1a), 0.0f, 0.0f, juce::Colour (0xff141210), 0.0f, h, false));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 2.0f);
        g.setColour (juce::Colour (0xcc000000));
        g.fillRoundedRectangle (1.5f, 1.5f, juce::jmax (w - 3.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f), 2.5f);

        const juce::Rectangle<float> face (2.5f, 2.5f, juce::jmax (w - 5.0f, 0.0f), juce::jmax (h - 5.0f, 0.0f));
        const auto fx = face.getCentreX(), fy = face.getCentreY();

        // Held down, the face glows in the glyph's colour from the centre outward, and the return
        // leaves out the dark resting face that would cover it.
        if (down)
        {
            juce::ColourGradient lit (glyphColour.brighter (1.1f), fx, fy,
                                      glyphColour.withMultipliedBrightness (0.28f), fx + 0.65f * face.getWidth(), fy, true);
            lit.addColour (0.55, glyphColour.withMultipliedBrightness (0.8f));
            g.setGradientFill (lit);
            g.fillRoundedRectangle (face, 1.5f);
            return;
        }

        g.setColour (juce::Colour (0xff161412));
        g.fillRoundedRectangle (face, 1.5f);
        // The radial fade ends at the face's bottom edge, so its radius is half the face's height
        // and the far sides of a wide button stay dark. Hovering doubles its strength.
        g.setGradientFill (juce::ColourGradient (glyphColour.withAlpha (highlighted ? 0.12f : 0.06f), fx, fy,
                                                 glyphColour.withAlpha (0.0f), fx, face.getBottom(), true));
        g.fillRoundedRectangle (face, 1.5f);
    }

    // Here s is half the symbol's nominal height around the centre. Bars of 2 px and the dots keep
    // their size at any scale.
    juce::Path glyphPath (int glyph, float cx, float cy, float s)
    {
        juce::Path p;

        switch (glyph)
        {
            case 0:
                p.addRectangle (cx - 1.08f * s, cy - s, 2.0f, 2.0f * s);
                p.addTriangle (cx + s, cy - s, cx + s, cy + s, cx - 0.42f * s, cy);
                break;
            case 1:
                p.addTriangle (cx - 0.65f * s, cy - s, cx - 0.65f * s, cy + s, cx + s, cy);
                break;
            case 2:
                p.addRectangle (cx - 0.55f * s, cy - s, 0.4f * s, 2.0f * s);
                p.addRectangle (cx + 0.15f * s, cy - s, 0.4f * s, 2.0f * s);
                break;
            case 3:
                // The 2 px come off the left edge so that the bar's outer side lands at 1.08 s,
                // mirroring symbol 0.
                p.addRectangle (cx + 1.08f * s - 2.0f, cy - s, 2.0f, 2.0f * s);
                p.addTriangle (cx - s, cy - s, cx - s, cy + s, cx + 0.42f * s, cy);
                break;
            case 4:
                p.addRectangle (cx - 0.75f * s, cy + 0.5f * s, 1.5f * s, 2.0f);
                break;
            case 5:
            {
                const auto r = 0.78f * s;
                for (int k = 0; k < 8; ++k)
                {
                    // Steps of 45 degrees; with y pointing down, k = 2 puts a dot straight below
                    // the centre.
                    const auto a = juce::MathConstants<float>::pi * 0.25f * (float) k;
                    p.addEllipse (cx + r * std::cos (a) - 1.3f, cy + r * std::sin (a) - 1.3f, 2.6f, 2.6f);
                }

                juce::Path ring;
                ring.addEllipse (cx - 0.66f * r, cy - 0.66f * r, 1.32f * r, 1.32f * r);
                // The caller fills the path, so the circle is turned into the outline of its
                // stroke; left as it is, it would fill as a solid disc.
                juce::PathStrokeType (1.5f).createStrokedPath (ring, ring);
                p.addPath (ring);
                p.addEllipse (cx - 1.4f, cy - 1.4f, 2.8f, 2.8f);
                break;
            }
            // An unknown number gives an empty path, which leaves the plate bare.
            default:
                break;
        }

        return p;
    }
}

// The palette's text colour is read once here, so a later theme change needs a call to
// setGlyphColour.
GlyphButton::GlyphButton()
    : juce::Button ({}), glyphColour (ThemePalette::text)
{
}

void GlyphButton::setGlyph (int newGlyph)
{
    // An unchanged value costs no repaint, so an owner may call this on every update.
    if (newGlyph == glyph)
        return;

    glyph = newGlyph;
    repaint();
}

void GlyphButton::setGlyphColour (juce::Colour newColour)
{
    if (newColour == glyphColour)
        return;

    glyphColour = newColour;
    repaint();
}

void GlyphButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // Symbol 4 is drawn alone, without a plate behind it.
    if (glyph != 4)
        drawPlate (g, w, h, highlighted, down, glyphColour);

    // A held button turns the symbol nearly black, to stand out against the lit face.
    g.setColour (down ? juce::Colour (0xff0a0806) : glyphColour.withAlpha (highlighted ? 1.0f : 0.92f));
    // The shorter side sets the scale: at 40 x 24, s is 8.16 and the symbol about 16 px high.
    g.fillPath (glyphPath (glyph, w * 0.5f, h * 0.5f, 0.34f * juce::jmin (w, h)));
}
