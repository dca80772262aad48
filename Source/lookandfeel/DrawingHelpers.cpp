/*
 * Paints the shared parts of the console's panels straight into the caller's juce::Graphics, in
 * that graphics' own coordinates. Later fills cover earlier ones, so the order of the drawing
 * calls is part of the look. None of the functions restores the colour, font or clip it sets; a
 * caller that needs them back saves the state first. The expand toggle is split between drawing,
 * hit area and press handling, which must agree on its place. The MS / SYNC switch works out its
 * geometry once and hands it to the label, slot, knob and lamp painters.
 */
#include "lookandfeel/DrawingHelpers.h"

#include "lookandfeel/ThemePalette.h"

#include <cmath>
#include <utility>

namespace
{
    // The top byte is alpha: 0x33000000 is black at 20 %, and a solid colour needs its leading ff.
    juce::Colour fromArgb (juce::uint32 argb) { return juce::Colour (argb); }

    /** Each of R, G and B moved toward white, keeping `keep` of the distance; alpha unchanged. */
    juce::Colour towardWhite (juce::Colour c, double keep)
    {
        // The cast cuts the fraction off. With keep 0.8 a channel of 55 becomes 255 - 200 * 0.8 =
        // 95, and 255 stays 255. Keep must lie in 0..1, or the result can leave the byte's range.
        const auto channel = [keep] (juce::uint8 v) { return (juce::uint8) (int) (255.0 - (255.0 - v) * keep); };
        return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
    }

    juce::Colour scaledChannels (juce::Colour c, double factor)
    {
        // Also cut, not rounded: 120 * 0.8333333 gives 99. A factor above 1 could pass 255, which
        // does not fit the byte.
        const auto channel = [factor] (juce::uint8 v) { return (juce::uint8) (int) (v * factor); };
        return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
    }

    juce::Rectangle<float> circle (float cx, float cy, float radius)
    {
        return { cx - radius, cy - radius, radius * 2.0f, radius * 2.0f };
    }

    // Fades to the same colour at zero alpha, reached exactly at the ellipse's edge, so the glow
    // ends without a visible rim.
    void fillRadialGlow (juce::Graphics& g, float cx, float cy, float radius, juce::Colour centre)
    {
        g.setGradientFill (juce::ColourGradient (centre, cx, cy, centre.withAlpha (0.0f), cx + radius, cy, true));
        g.fillEllipse (circle (cx, cy, radius));
    }

    juce::Font monospacedBold (float height)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::bold);
    }
}

const juce::String& uiTypefaceName()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const juce::String name ("Helvetica Neue");
    return name;
}

juce::Font smallBoldFont()
{
    return juce::Font (uiTypefaceName(), 10.0f, juce::Font::bold);
}

juce::Font sectionTitleFont()
{
    // The kerning factor is a share of the font height: 0.04 of 14 px spreads the letters by about
    // 0.56 px each.
    return juce::Font (uiTypefaceName(), "Bold", 14.0f).withExtraKerningFactor (0.04f);
}

int captionButtonWidth (const juce::String& text, int height)
{
    // A height of 20 gives an 11 px font, 30 is held at 12 px and 10 is raised to 9 px. The text's
    // width is then cut to whole pixels before the 24 is added.
    const juce::Font font (uiTypefaceName(), "Bold", juce::jlimit (9.0f, 12.0f, 0.55f * (float) height));
    return (int) font.getStringWidthFloat (text) + 24;
}

void drawRecessedSlot (juce::Graphics& g, juce::Rectangle<float> area, float insetX, float insetY)
{
    if (area.getWidth() < 2.0f || area.getHeight() < 2.0f)
        return;

    // Insets wider than the area leave an empty rectangle instead of a negative size.
    const juce::Rectangle<float> inner (area.getX() + insetX, area.getY() + insetY,
                                        juce::jmax (area.getWidth() - 2.0f * insetX, 0.0f),
                                        juce::jmax (area.getHeight() - 2.0f * insetY, 0.0f));
    const auto radius = 0.35f * inner.getHeight();

    g.setGradientFill (juce::ColourGradient::vertical (fromArgb (0xff0b0905), inner.getY(),
                                                       fromArgb (0xff15110a), inner.getBottom()));
    g.fillRoundedRectangle (inner, radius);

    g.setColour (fromArgb (0x33000000));
    // Shortened by the corner radius at both ends, so the shadow line stays on the straight part
    // of the top edge.
    g.drawLine (inner.getX() + radius, inner.getY() + 0.8f, inner.getRight() - radius, inner.getY() + 0.8f, 0.8f);

    g.setColour (fromArgb (0xb2383838));
    g.drawRoundedRectangle ({ inner.getX() + 0.4f, inner.getY() + 0.4f,
                              juce::jmax (inner.getWidth() - 0.8f, 0.0f), juce::jmax (inner.getHeight() - 0.8f, 0.0f) },
                            radius, 1.0f);
}

void drawLedSegment (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto centreX = area.getCentreX();
    // The gradient runs over this segment's own height, so each segment of a meter is shaded by
    // itself.
    g.setGradientFill (juce::ColourGradient (towardWhite (colour, 0.7692308), centreX, area.getY(),
                                             scaledChannels (colour, 0.8333333), centreX, area.getBottom(), false));
    g.fillRect (area);

    // On a smaller segment the sheen, at least 1 px high, would cover much of the colour. At 10 px
    // high it is 3 px.
    if (area.getWidth() >= 5.0f && area.getHeight() >= 2.5f)
    {
        g.setColour (fromArgb (0x38ffffff));
        g.fillRect (area.getX() + 0.6f, area.getY() + 0.5f, area.getWidth() - 1.2f,
                    juce::jmax (0.3f * area.getHeight(), 1.0f));
    }
}

void drawPanelFrame (juce::Graphics& g, const juce::Component& component, const PanelFrameStyle& style)
{
    const auto w = (float) component.getWidth();
    const auto h = (float) component.getHeight();

    if (w < 4.0f || h < 4.0f)
        return;

    g.setColour (ThemePalette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);

    g.setColour (ThemePalette::border);
    // Moved in by half a pixel so that the 1 px stroke fills the outermost pixel row and column
    // instead of straddling the edge.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 6.0f, 1.0f);

    // Below 17 px the bar would be a dot; short strips go without it.
    if (style.showAccent && h > 16.0f)
    {
        g.setColour (style.accentBright ? towardWhite (style.accentColour, 0.8)
                                        : style.accentColour.withAlpha (0.6f));
        g.fillRoundedRectangle (1.0f, 4.0f, 3.0f, juce::jmax (h - 8.0f, 1.0f), 1.5f);
    }

    if (style.title.isNotEmpty())
    {
        g.setFont (sectionTitleFont());
        g.setColour (ThemePalette::text);
        // The title starts at 12 and ends 68 px before the right edge, clear of the toggle's hit
        // area, which begins 30 px before it. A panel narrower than 120 px still gets a 40 px
        // title box.
        g.drawText (style.title, juce::Rectangle<int> (12, 4, juce::jmax (component.getWidth() - 80, 40), 22),
                    juce::Justification::centredLeft, true);
    }
}

void drawExpandToggle (juce::Graphics& g, const juce::Component& component, const PanelFrameStyle& style)
{
    // Must follow the same expanded / collapsed rule as expandToggleHitArea, or the sign and its
    // click area drift apart.
    const auto y = style.expanded ? 6 : (component.getHeight() - 20) / 2;

    g.setFont (juce::Font (16.0f).boldened());
    g.setColour (fromArgb (0xffaaaaaa));
    g.drawText (style.expanded ? "-" : "+", juce::Rectangle<int> (component.getWidth() - 28, y, 20, 20),
                juce::Justification::centred, true);
}

juce::Rectangle<int> expandToggleHitArea (const juce::Component& component, bool expanded)
{
    // On a collapsed panel of 200 x 40 the box spans x 170 to 194 and y 7 to 33, around the sign's
    // box of x 172 to 192 and y 10 to 30.
    const auto top = expanded ? 6 : (component.getHeight() - 26) / 2;
    return { component.getWidth() - 30, top, 24, 26 };
}

bool handleExpandTogglePress (juce::Component& panel, const juce::MouseEvent& press, bool& expanded,
                              const std::function<void()>& onLayoutChanged)
{
    // Tested with the flag as it was before the press, since that is where the toggle was drawn.
    // The press position has to be relative to the panel.
    if (! expandToggleHitArea (panel, expanded).contains (press.getPosition()))
        return false;

    // Flipped before the callback, so an owner that reads the flag there sees the new state. The
    // callback must not delete the panel, which is still used below.
    expanded = ! expanded;

    if (onLayoutChanged)
        onLayoutChanged();

    // Called outright because JUCE calls resized by itself only when the size changes, and the
    // children may need a new layout even if the owner left the height alone.
    panel.resized();
    panel.repaint();
    return true;
}

void clipToRoundedRectangle (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    juce::Path outline;
    outline.addRoundedRectangle (area, corner);
    g.reduceClipRegion (outline);
}

// The child's bounds are in its parent's coordinates, so the graphics must still have the parent's
// origin.
void excludeOpaqueChild (juce::Graphics& g, const juce::Component& child, float cornerRadius, bool fillsOpaquely)
{
    if (! fillsOpaquely || ! child.isVisible())
        return;

    // The rounded fill covers every pixel of the bounds but the corner squares.
    const auto bounds = child.getBounds();
    // Rounded up so that a fractional radius never excludes a pixel the curve leaves bare. For a
    // 100 x 40 child with radius 5.5 the corner is 6, and the two strips are 88 x 40 and 100 x 28;
    // together they miss just the four 6 x 6 corners.
    const auto corner = (int) std::ceil (cornerRadius);
    g.excludeClipRegion (bounds.reduced (corner, 0));
    g.excludeClipRegion (bounds.reduced (0, corner));
}

bool clipLiesUnderOpaqueChild (const juce::Graphics& g, const juce::Component& child, float cornerRadius,
                               bool fillsOpaquely)
{
    if (! fillsOpaquely || ! child.isVisible())
        return false;

    // A clip reaching past the child includes some of the parent's own area, so the parent has to
    // paint.
    const auto bounds = child.getBounds();
    if (! bounds.contains (g.getClipBounds()))
        return false;

    // Within the bounds, only the corner squares are left uncovered by the rounded fill.
    const auto corner = (int) std::ceil (cornerRadius);
    const auto left = bounds.getX(), top = bounds.getY();
    const auto right = bounds.getRight() - corner, bottom = bounds.getBottom() - corner;

    // Errs toward painting: touching a corner square counts as uncovered, although the fill covers
    // part of that square.
    for (auto [x, y] : { std::pair { left, top }, std::pair { right, top }, std::pair { left, bottom }, std::pair { right, bottom } })
        if (g.clipRegionIntersects ({ x, y, corner, corner }))
            return false;

    return true;
}

void drawIndicatorLamp (juce::Graphics& g, float cx, float cy, float r, bool lit)
{
    if (lit)
    {
        // The wide faint glow goes first and the tighter, stronger one over it, so the light
        // builds up toward the lamp. It reaches 2.6 radii from the centre, 10.4 px for a radius of
        // 4, and needs that room in the clip.
        fillRadialGlow (g, cx, cy, 2.6f * r, fromArgb (0x3ddc5005));
        fillRadialGlow (g, cx, cy, 1.7f * r, fromArgb (0x85ff6408));
    }

    // The gradient starts up and to the left of the centre, which makes the lamp look domed, lit
    // or not.
    juce::ColourGradient body (fromArgb (lit ? 0xffffa032 : 0xff1e1c18), cx - 0.3f * r, cy - 0.3f * r,
                               fromArgb (lit ? 0xff5a1600 : 0xff0a0908), cx + 0.95f * r, cy + 0.95f * r, true);
    body.addColour (0.5, fromArgb (lit ? 0xffdc5005 : 0xff141210));
    g.setGradientFill (body);
    g.fillEllipse (circle (cx, cy, r));

    g.setColour (fromArgb (0xd9000000));
    g.drawEllipse (circle (cx, cy, r), 0.5f);

    if (lit)
    {
        g.setColour (fromArgb (0x61ffd278));
        g.fillEllipse (cx - 0.58f * r, cy - 0.6f * r, 0.6f * r, 0.6f * r);
    }
}

namespace
{
    void drawSwitchLabels (juce::Graphics& g, float width, float labelHeight, bool sync)
    {
        const auto selected = fromArgb (0xffffffff);
        const auto unselected = fromArgb (0x59a09682);
        // Both halves are cut to whole pixels: a width of 61 gives two boxes of 30.
        const auto half = (int) (width / 2.0f);

        g.setFont (monospacedBold (juce::jmax (0.82f * labelHeight, 7.0f)));
        g.setColour (sync ? unselected : selected);
        g.drawText ("MS", juce::Rectangle<int> (0, 0, half, (int) labelHeight), juce::Justification::centred, false);
        g.setColour (sync ? selected : unselected);
        g.drawText ("SYNC", juce::Rectangle<int> (half, 0, half, (int) labelHeight), juce::Justification::centred, false);
    }

    // Paints from the back forward: drop shadow, body, inner shade fading out at 45 % of the
    // height, glow, outline and a faint light along the bottom.
    void drawSwitchSlot (juce::Graphics& g, juce::Rectangle<float> slot, bool sync)
    {
        const auto radius = slot.getHeight() / 2.0f;

        g.setColour (fromArgb (0x8c000000));
        g.fillRoundedRectangle (slot.translated (0.0f, 2.0f).expanded (1.0f, 0.0f), radius + 1.0f);

        juce::ColourGradient fill = juce::ColourGradient::vertical (fromArgb (0xff141210), slot.getY(),
                                                                    fromArgb (0xff181614), slot.getBottom());
        fill.addColour (0.45, fromArgb (0xff0c0b09));
        g.setGradientFill (fill);
        g.fillRoundedRectangle (slot, radius);

        g.setGradientFill (juce::ColourGradient::vertical (fromArgb (0xb3000000), slot.getY(),
                                                           fromArgb (0x00000000), slot.getY() + 0.45f * slot.getHeight()));
        g.fillRoundedRectangle (slot, radius);

        // The glow starts at the end where the knob rests and is gone by the middle; beyond that
        // the gradient stays transparent.
        const auto glowEdge = sync ? slot.getRight() : slot.getX();
        g.setGradientFill (juce::ColourGradient (fromArgb (0x2e782803), glowEdge, slot.getCentreY(),
                                                 fromArgb (0x00782803), slot.getCentreX(), slot.getCentreY(), false));
        g.fillRoundedRectangle (slot, radius);

        g.setColour (juce::Colours::black);
        // The rectangle and the radius shrink by the same half pixel, keeping the stroke inside
        // the slot and its corners parallel to the fill.
        g.drawRoundedRectangle (slot.reduced (0.5f), radius - 0.5f, 1.0f);

        g.setColour (fromArgb (0x09ffffff));
        const auto lineY = slot.getBottom() - 1.0f;
        g.drawLine (slot.getX() + radius, lineY, slot.getRight() - radius, lineY, 0.6f);
    }

    void drawSwitchKnob (juce::Graphics& g, float x, float centreY, float k)
    {
        g.setColour (fromArgb (0x66000000));
        g.fillEllipse (circle (x, centreY + 1.5f, k + 1.0f));

        juce::ColourGradient metal (fromArgb (0xfff0eeea), x - 0.25f * k, centreY - 0.28f * k,
                                    fromArgb (0xffaeacaa), x, centreY, true);
        metal.addColour (0.45, fromArgb (0xffdddbd6));
        metal.addColour (0.78, fromArgb (0xffc8c6c0));
        g.setGradientFill (metal);
        g.fillEllipse (circle (x, centreY, k));

        const auto spotX = x - 0.3f * k, spotY = centreY - 0.32f * k;
        juce::ColourGradient spot (fromArgb (0x8cffffff), spotX, spotY, fromArgb (0x00ffffff), spotX + 0.6f * k, spotY, true);
        spot.addColour (0.4, fromArgb (0x1effffff));
        g.setGradientFill (spot);
        g.fillEllipse (circle (x, centreY, k));

        // Transparent down to 0.4 k below the centre, then darkening to the lower rim, so only the
        // bottom of the knob is shaded.
        g.setGradientFill (juce::ColourGradient::vertical (fromArgb (0x00000000), centreY + 0.4f * k,
                                                           fromArgb (0x24000000), centreY + k));
        g.fillEllipse (circle (x, centreY, k));

        g.setColour (fromArgb (0x59000000));
        g.drawEllipse (circle (x, centreY, k), 1.0f);

        // The arc's angles are screen angles from the +x axis; JUCE measures clockwise from 12 o'clock.
        juce::Path arc;
        const auto quarterTurn = juce::MathConstants<float>::halfPi;
        // The angles are 198 and 342 degrees; a quarter turn more makes 288 and 432, an arc over
        // the top from 72 degrees left of 12 o'clock to 72 degrees right of it.
        arc.addCentredArc (x, centreY, k - 0.5f, k - 0.5f, 0.0f, 3.4557f + quarterTurn, 5.9690f + quarterTurn, true);
        g.setColour (fromArgb (0x4dffffff));
        g.strokePath (arc, juce::PathStrokeType (0.6f));
    }
}

void drawMsSyncSwitch (juce::Graphics& g, float w, float height, bool sync)
{
    const auto labelHeight = juce::jmin (0.3f * height, 12.0f);
    drawSwitchLabels (g, w, labelHeight, sync);

    const auto available = juce::jmax (height - labelHeight, 12.0f);
    const auto track = 0.72f * available;
    const auto knobRadius = juce::jmax (track / 2.0f - 2.5f, 3.0f);
    const auto lampRadius = juce::jmax (0.12f * track, 2.0f);
    const auto lampGap = 0.34f * track;
    // Room beside the slot for one lamp, its gap and 3 px. Unless the slot is held at its 14 px
    // minimum, both lamps end 4.5 px inside the width.
    const auto margin = 2.0f * lampRadius + lampGap + 3.0f;
    const juce::Rectangle<float> slot (margin + 1.5f, (available - track) / 2.0f + labelHeight,
                                       juce::jmax (w - 2.0f * margin - 3.0f, 14.0f), track);
    const auto centreY = slot.getCentreY();

    drawSwitchSlot (g, slot, sync);
    // The knob rests 3 px from the slot's end, on the same side as the lit lamp and the bright
    // label.
    drawSwitchKnob (g, sync ? slot.getRight() - knobRadius - 3.0f : slot.getX() + knobRadius + 3.0f, centreY, knobRadius);

    drawIndicatorLamp (g, slot.getX() - lampGap - lampRadius, centreY, lampRadius, ! sync);
    drawIndicatorLamp (g, slot.getRight() + lampGap + lampRadius, centreY, lampRadius, sync);
}
