/*
 * Paints JUCE text buttons, toggle buttons and tick boxes for the look and feel, and chooses their
 * colours from component ids and captions. drawButtonBackground rejects unusable sizes, then tries
 * a chain of tests on alert parent, id and caption; the first match picks a painter, and
 * drawStandardButton takes what is left. The painters build each button from back to front out of
 * the small geometry and gradient helpers at the top, so the order of their fills matters. Colour
 * lookups are plain first-match tables keyed by exact, case-sensitive text. Nothing is kept
 * between calls: the state comes from the button and the hover and down flags.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/ButtonClassification.h"
#include "lookandfeel/DrawingHelpers.h"

namespace
{
    using namespace ButtonClassification;
    using juce::Colour;
    using Rect = juce::Rectangle<float>;

    // Upper limit in pixels for either side of a component; a side of exactly 4000 is still drawn,
    // 4001 is not.
    constexpr int largestDrawableSide = 4000;

    // Builds a rectangle whose size cannot go negative. Callers subtract fixed margins from the
    // button size, so a 6 px wide button less 8 px of margin becomes an empty area instead of an
    // inverted one.
    Rect box (float x, float y, float w, float h)
    {
        return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
    }

    // The lower limit is exclusive: with smallest = 2, a side of 2 px is rejected and 3 px passes.
    // One bad side is enough to reject.
    bool isOutsideDrawableSize (int w, int h, int smallest)
    {
        return w <= smallest || h <= smallest || w > largestDrawableSide || h > largestDrawableSide;
    }

    /** A radial gradient from `centre` at (cx, cy) to `edge` at (ex, ey). */
    juce::ColourGradient radial (Colour centre, float cx, float cy, Colour edge, float ex, float ey)
    {
        // The distance between the two points is the radius, so the direction in which callers
        // offset the edge point makes no difference to the result.
        return juce::ColourGradient (centre, cx, cy, edge, ex, ey, true);
    }

    // Both points share x = 0, so the colour changes with y alone. The y values are in the
    // component's coordinates, not relative to the shape being filled, and beyond either end the
    // end colour carries on.
    juce::ColourGradient vertical (Colour top, float yTop, Colour bottom, float yBottom)
    {
        return juce::ColourGradient (top, 0.0f, yTop, bottom, 0.0f, yBottom, false);
    }

    /** Faint 1 px rows every second pixel, the lamp's scan lines. */
    void drawScanLines (juce::Graphics& g, Colour colour, float fromY, float belowY, float fromX, float toX)
    {
        g.setColour (colour);

        // belowY is exclusive and tests the top of a row, so a last row may reach past it; the
        // lamp painters clip to the lamp first for that reason. From 5.5 to 24.5 this gives ten
        // rows, the last at 23.5. If fromY is not below belowY, nothing is drawn.
        for (auto y = fromY; y < belowY; y += 2.0f)
            g.fillRect (box (fromX, y, toX - fromX, 1.0f));
    }

    /** The bezel and well of a lamp button of W x H; returns the lamp's own area inside them. */
    Rect drawLampHousing (juce::Graphics& g, float W, float H)
    {
        // W and H are the button size less 1, since everything here is shifted by half a pixel. A
        // 60 x 30 button gives W = 59: the bezel spans 0.5 to 59.5, the well 3.5 to 56.5 and the
        // lamp 4.5 to 55.5, which leaves 1 px of well showing around the lamp.
        g.setGradientFill (vertical (Colour (0xff1e1c1a), 0.5f, Colour (0xff141210), H + 0.5f));
        g.fillRoundedRectangle (box (0.5f, 0.5f, W, H), 2.0f);

        g.setColour (Colour (0xcc000000));
        g.fillRoundedRectangle (box (3.5f, 3.5f, W - 8.0f + 2.0f, H - 8.0f + 2.0f), 2.5f);
        return box (4.5f, 4.5f, W - 8.0f, H - 8.0f);
    }

    /** A lamp that is off: a dark face with a faint glow of its colour from the middle. */
    void drawUnlitLamp (juce::Graphics& g, Rect lamp, Colour glow)
    {
        g.setColour (Colour (0xff161412));
        g.fillRoundedRectangle (lamp, 1.5f);
        // The radius is half the lamp's height, so on a wide lamp the glow dies out before it
        // reaches the sides. It fades to the same colour at zero alpha, which keeps the hue steady
        // on the way out.
        g.setGradientFill (radial (glow, lamp.getCentreX(), lamp.getCentreY(), glow.withAlpha (0.0f),
                                   lamp.getCentreX(), lamp.getBottom()));
        g.fillRoundedRectangle (lamp, 1.5f);
    }

    // The stroke is centred on the edge of the area, so half the thickness falls outside it.
    // Callers inset the area by half a pixel when a 1 px ring has to stay within a shape.
    void drawRing (juce::Graphics& g, Rect area, float corner, float thickness, Colour colour)
    {
        g.setColour (colour);
        g.drawRoundedRectangle (area, corner, thickness);
    }

    // Two pulsing rings around the button, drawn last so they lie over its face. The second,
    // fainter ring starts at -2.5, outside the button, so how much of it shows depends on the clip
    // region of the caller's graphics context.
    void drawStandardLearnHighlight (juce::Graphics& g, const juce::Button& b)
    {
        if (! mayDrawLearnHighlight (&b, false))
            return;

        // The pulse scales both alphas, so the rings brighten and fade together and keep their
        // ratio of 0.5 to 0.18.
        const auto p = learnHighlightPulse();
        const auto c = learnHighlightColour();
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        drawRing (g, box (0.5f, 0.5f, w - 1.0f, h - 1.0f), 5.0f, 2.0f, c.withAlpha (0.5f * p));
        drawRing (g, box (-2.5f, -2.5f, w + 5.0f, h + 5.0f), 7.5f, 1.5f, c.withAlpha (0.18f * p));
    }

    /** Lamp drawing shared by the lamp buttons and the rewind lamp. */
    struct LampStyle
    {
        // Base colour, from which the edge, the middle stop, the unlit glow and the outer glow are
        // derived.
        Colour colour;
        // Colour at the very middle of the lit lamp; it is given separately because it need not be
        // a lighter shade of the base colour.
        Colour litCentre;
        // Factor on the base colour's brightness at 55 percent of the gradient's radius.
        float midStopBrightness;
        // Alpha from 0 to 1 of the faint glow that remains when the lamp is off.
        float unlitGlowAlpha;
        // Alpha from 0 to 1 of the wash that spreads over the bezel when the lamp is on.
        float outerGlowAlpha;
    };

    // Paints housing first, then either the unlit face alone or the lit layers: fill, scan lines,
    // warm sheen and outer glow. W and H are the button size less 1, as drawLampHousing expects.
    void drawLamp (juce::Graphics& g, float W, float H, bool lit, const LampStyle& style)
    {
        const auto c = style.colour;
        const auto W8 = W - 8.0f, H8 = H - 8.0f;
        const auto lamp = drawLampHousing (g, W, H);

        if (! lit)
        {
            drawUnlitLamp (g, lamp, c.withAlpha (style.unlitGlowAlpha));
            return;
        }

        const auto lcx = lamp.getCentreX(), lcy = lamp.getCentreY();

        // The radius is 0.65 of the lamp's width while its sides are at 0.5, so the gradient is
        // about 0.77 of the way out at the sides and the darkest colour is not reached there.
        juce::ColourGradient lampFill (radial (style.litCentre, lcx, lcy, c.withMultipliedBrightness (0.28f), lcx + 0.65f * W8, lcy));
        lampFill.addColour (0.55, c.withMultipliedBrightness (style.midStopBrightness));
        g.setGradientFill (lampFill);
        g.fillRoundedRectangle (lamp, 1.5f);

        {
            // The clip keeps the rows inside the rounded corners. The scope ends it before the
            // outer glow, which has to spill past the lamp.
            juce::Graphics::ScopedSaveState state (g);
            clipToRoundedRectangle (g, lamp, 1.5f);
            drawScanLines (g, Colour (0x18000000), 5.5f, H8 + 4.5f, 4.5f, W8 + 4.5f);
        }

        // The sheen runs from the lamp's top to its middle; below that the transparent end colour
        // continues, so filling the whole lamp tints just the upper half.
        g.setGradientFill (vertical (Colour (0x26ffc864), lamp.getY(), Colour (0x00ffc864), lcy));
        g.fillRoundedRectangle (lamp, 1.5f);

        // The half pixel puts the centre in the middle of the real button, as W is 1 short of its
        // width. The filled area reaches 3.5 px past the button on each side, and being last it
        // also tints the bezel.
        const auto bx = W * 0.5f + 0.5f, by = H * 0.5f + 0.5f;
        g.setGradientFill (radial (c.withAlpha (style.outerGlowAlpha), bx, by, c.withAlpha (0.0f), bx, by + 1.1f * H));
        g.fillRoundedRectangle (box (-3.5f, -3.5f, W + 8.0f, H + 8.0f), 6.0f);
    }

    // A calmer lamp than drawLamp: a flat fill with a soft bright core, no scan lines and no glow
    // beyond the lamp, closed by a dark inner ring.
    void drawSirenLamp (juce::Graphics& g, float W, float H, bool lit, Colour c)
    {
        const auto W8 = W - 8.0f, H8 = H - 8.0f;
        const auto lamp = drawLampHousing (g, W, H);

        if (! lit)
        {
            // The cast selects the overload that takes alpha from 0 to 255, so 0x08 is about 3
            // percent; the float overload would expect 0 to 1.
            drawUnlitLamp (g, lamp, c.withAlpha ((juce::uint8) 0x08));
            return;
        }

        const auto lcx = lamp.getCentreX(), lcy = lamp.getCentreY();

        g.setColour (c.withMultipliedBrightness (0.92f));
        g.fillRoundedRectangle (lamp, 1.5f);
        g.setGradientFill (radial (c.brighter (0.4f).withAlpha ((juce::uint8) 0x5c), lcx, lcy, c.withAlpha (0.0f), lcx + 0.62f * W8, lcy));
        g.fillRoundedRectangle (lamp, 1.5f);
        g.setGradientFill (vertical (Colour (0x20ffc864), lamp.getY(), Colour (0x00ffc864), lcy));
        g.fillRoundedRectangle (lamp, 1.5f);
        // The ring sits half a pixel inside the lamp, so its 1 px stroke covers 4.5 to 5.5 and
        // does not spill onto the well.
        drawRing (g, box (5.0f, 5.0f, W8 - 1.0f, H8 - 1.0f), 1.5f, 1.0f, Colour (0x50000000));
    }

    // Paints a raised key that sinks when pressed: shadow, face, then clipped shading and bevel
    // lines, then the outline. Pressing swaps light edges for dark ones and shortens the shadow.
    void drawSirenKey (juce::Graphics& g, const juce::Button& b, bool isOver, bool isDown, Colour c)
    {
        // The key is inset by 2.5 px on each side, which leaves room for the outline and part of
        // the shadow.
        const auto kw = (float) b.getWidth() - 5.0f, kh = (float) b.getHeight() - 5.0f;

        // A button under 9 px in either direction is left blank, and the learn highlight is
        // skipped with it.
        if (kw < 4.0f || kh < 4.0f)
            return;

        // The corner is 16 percent of the shorter side, at most 5 px. A 60 x 30 button has a 55 x
        // 25 key and a corner of 4; the cap applies from a shorter side of 31.25.
        const auto r = juce::jmin (juce::jmin (kw, kh) * 0.16f, 5.0f);
        const auto toggled = b.getToggleState();
        // The toggle state holds the key down just for toggleable buttons. For others it affects
        // the tint below but leaves the key raised.
        const auto pressed = isDown || (isToggleable (b) && toggled);
        const auto key = box (2.5f, 2.5f, kw, kh);
        const auto bottom = key.getBottom();

        // The shadow goes down before the face, which then covers most of it. Pressed, it peeps
        // out 1.5 px below the key; raised, 4.5 px, which makes the key look higher.
        g.setColour (Colour (pressed ? 0x30000000 : 0x58000000));
        g.fillRoundedRectangle (pressed ? box (3.0f, 4.0f, kw - 1.0f, kh) : box (4.0f, 7.0f, kw - 3.0f, kh), r);

        if (pressed)
        {
            // The lower end of the pressed face takes on 13 percent of the key colour, so a held
            // key looks faintly lit from below.
            g.setGradientFill (vertical (Colour (0xff1c1c1a), key.getY(), Colour (0xff141412).interpolatedWith (c, 0.13f), bottom));
        }
        else
        {
            auto face = vertical (Colour (0xff343432), key.getY(), Colour (0xff1e1e1c), bottom);
            face.addColour (0.48, Colour (0xff2c2c2a));
            g.setGradientFill (face);
        }
        g.fillRoundedRectangle (key, r);

        {
            // Shading, tint and bevel lines are clipped to the key's rounded shape, as the
            // straight fills would otherwise show in its corners.
            juce::Graphics::ScopedSaveState state (g);
            clipToRoundedRectangle (g, key, r);

            const auto cx = kw * 0.5f + 2.5f, cy = kh * 0.52f + 2.5f;
            auto shade = radial (Colour (0x44000000), cx, cy, Colour (0x00000000), cx + 0.64f * kw, cy);
            shade.addColour (0.55, Colour (0x1a000000));
            g.setGradientFill (shade);
            g.fillRoundedRectangle (key, r);

            // The toggle state outranks hover: toggled and pressed gives 0.26, toggled but raised
            // 0.18, hover alone 0.07, and otherwise there is no tint and the fill is skipped.
            const auto tintAlpha = toggled ? (pressed ? 0.26f : 0.18f) : (isOver ? 0.07f : 0.0f);
            if (tintAlpha > 0.0f)
            {
                g.setGradientFill (radial (c.withAlpha (tintAlpha), cx, cy, c.withAlpha (0.0f), cx + 0.64f * kw, cy));
                g.fillRoundedRectangle (key, r);
            }

            // Four bevel lines follow: top, left, bottom and right. They start and stop a corner
            // radius in from the ends to stay clear of the curves. The top and left ones turn from
            // light to dark when pressed, while the right one is the same in both states.
            g.setColour (Colour (pressed ? 0x16000000 : 0x16ffffff));
            g.drawLine (r + 2.5f, 4.5f, kw + 2.5f - r, 4.5f, pressed ? 0.8f : 2.2f);
            g.setColour (Colour (pressed ? 0x0c000000 : 0x08ffffff));
            g.drawLine (5.0f, r + 2.5f, 5.0f, bottom - r, 1.5f);
            g.setColour (Colour (pressed ? 0xa4000000 : 0x88000000));
            g.drawLine (r + 2.5f, bottom - 2.0f, kw + 2.5f - r, bottom - 2.0f, pressed ? 2.2f : 1.5f);
            g.setColour (Colour (0x70000000));
            g.drawLine (kw, r + 2.5f, kw, bottom - r, 1.5f);

            if (pressed)
            {
                // A shadow over the top half, fading to nothing at the middle, makes the pressed
                // key look sunk below its surroundings.
                g.setGradientFill (vertical (Colour (0x46000000), key.getY(), Colour (0x00000000), key.getCentreY()));
                g.fillRect (key.withHeight (kh * 0.5f));
            }
        }

        // Drawn after the clip has been lifted, since the outer half of the stroke lies outside
        // the key and would be cut off.
        drawRing (g, key, r, 0.9f, Colour (0xff080806));
        g.setColour (Colour (pressed ? 0x10000000 : 0x08ffffff));
        g.drawLine (r + 2.5f, 3.0f, kw + 2.5f - r, 3.0f, 0.7f);

        drawStandardLearnHighlight (g, b);
    }

    // Takes its fill from the button's own TextButton colours, not from the caption tables. Press
    // outranks hover, and the toggle state changes both the fill and the ring.
    void drawPlainDialog (juce::Graphics& g, const juce::Button& b, bool isOver, bool isDown)
    {
        const auto area = box (1.0f, 1.0f, (float) b.getWidth() - 2.0f, (float) b.getHeight() - 2.0f);
        const auto toggled = b.getToggleState();

        g.setColour (b.findColour (toggled ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId));
        g.fillRoundedRectangle (area, 4.0f);

        if (isDown || isOver)
        {
            g.setColour (Colour (isDown ? 0x30000000 : 0x14ffffff));
            g.fillRoundedRectangle (area, 4.0f);
        }

        drawRing (g, area, 4.0f, 1.0f, Colour (toggled ? 0x80ffcc44 : 0x40888877));
    }

    // Paints a pad from shadow, body, gloss and ring, with a small indicator dot at the top right
    // that brightens from 0.3 to 0.85 alpha while pressed.
    void drawSamplePad (juce::Graphics& g, const juce::Button& b, bool isOver, bool isDown)
    {
        const auto W = (float) b.getWidth() - 1.0f, H = (float) b.getHeight() - 1.0f;

        g.setColour (Colour (0x30000000));
        g.fillRoundedRectangle (box (1.0f, 2.0f, W, H), 5.0f);

        // Pressing makes the panel slightly less bright than at rest, 0.15 against 0.2; the hover
        // lift is added on top in either state.
        auto p = ThemePalette::panel2.brighter (isDown ? 0.15f : 0.2f);
        if (isOver)
            p = p.brighter (0.08f);

        const auto body = box (0.5f, 0.5f, W, H);
        g.setGradientFill (vertical (p.brighter (0.08f), 0.5f, p.darker (0.1f), H + 0.5f));
        g.fillRoundedRectangle (body, 5.0f);

        // The gloss covers the top 40 percent of the pad. The limit of H - 2 takes over just for
        // pads under about 3.3 px high and keeps it within the body.
        g.setColour (Colour (0x08ffffff));
        g.fillRoundedRectangle (box (1.5f, 1.5f, W - 2.0f, juce::jmin (H - 2.0f, 0.4f * H)), 4.0f);

        drawRing (g, body, 5.0f, 0.8f, ThemePalette::border.withAlpha (isDown ? 0.9f : 0.5f));

        // The dot's radius is 4.5 percent of the height but at least 1.4 px, a minimum that holds
        // up to about H = 31. The centre moves inward with the radius, so the dot's edge stays 4
        // px from the body's top and right edges at any size.
        const auto d = juce::jmax (0.045f * H, 1.4f);
        const auto dx = W + 0.5f - d - 4.0f, dy = d + 0.5f + 4.0f;
        const auto dotAlpha = isDown ? 0.85f : 0.3f;
        const Colour dot (0xffaaaaaa);
        // The halo is drawn first, 1.6 times as wide and at 40 percent of the dot's alpha: 0.34
        // when pressed, 0.12 otherwise.
        g.setColour (dot.withAlpha (0.4f * dotAlpha));
        g.fillEllipse (dx - 1.6f * d, dy - 1.6f * d, 3.2f * d, 3.2f * d);
        g.setColour (dot.withAlpha (dotAlpha));
        g.fillEllipse (dx - d, dy - d, 2.0f * d, 2.0f * d);

        // The pad has its own rings in place of drawStandardLearnHighlight. Both lie wholly
        // outside the component's bounds, so the clip region has to extend past the pad for them
        // to show.
        if (mayDrawLearnHighlight (&b, false))
        {
            const auto pulse = learnHighlightPulse();
            const auto c = learnHighlightColour();
            drawRing (g, box (-1.5f, -1.5f, W + 4.0f, H + 4.0f), 6.0f, 2.0f, c.withAlpha (0.5f * pulse));
            drawRing (g, box (-4.0f, -4.0f, W + 9.0f, H + 9.0f), 7.5f, 1.5f, c.withAlpha (0.15f * pulse));
        }
    }

    void drawSirenCaptionButton (juce::Graphics& g, const juce::Button& b, bool isOver, bool isDown)
    {
        const auto body = box (0.5f, 0.5f, (float) b.getWidth() - 1.0f, (float) b.getHeight() - 1.0f);
        // Pressing switches to a different, brighter brown and hover lightens whichever was
        // chosen, so a pressed button under the mouse gets both steps.
        auto fill = isDown ? Colour (0xff8b4513).brighter (0.2f) : Colour (0xff5a3a1a);
        if (isOver)
            fill = fill.brighter (0.1f);

        g.setColour (fill);
        g.fillRoundedRectangle (body, 5.0f);
        drawRing (g, body, 5.0f, 1.0f, ThemePalette::accent.withAlpha (isDown ? 0.7f : 0.3f));
    }

    // Buttons in alert windows come in two forms: captions accepted by isPrimaryAlertCaption get a
    // solid orange face, the others a nearly transparent one with an outline.
    void drawAlertButton (juce::Graphics& g, const juce::Button& b, bool isOver, bool isDown)
    {
        const auto W4 = (float) b.getWidth() - 4.0f, H4 = (float) b.getHeight() - 4.0f;
        // The corner follows the height up to 7 px: a 20 px button has H4 = 16 and a corner of
        // 5.12, while a 30 px one would get 8.32 and is held at 7.
        const auto r = juce::jmin (0.32f * H4, 7.0f);
        const auto face = box (2.0f, 2.0f, W4, H4);
        // Half a pixel inside the face on each side, so the 1 px outline does not widen the
        // button.
        const auto edge = box (2.5f, 2.5f, W4 - 1.0f, H4 - 1.0f);

        g.setColour (Colour (0x40000000));
        g.fillRoundedRectangle (box (2.0f, 3.2f, W4, H4), r);

        if (isPrimaryAlertCaption (b.getButtonText()))
        {
            const Colour base (isDown ? 0xffcb800d : (isOver ? 0xffea9c24 : 0xffe8930f));
            g.setGradientFill (vertical (base.brighter (0.08f), 2.0f, base.darker (0.24f), H4 + 2.0f));
            g.fillRoundedRectangle (face, r);
            g.setColour (Colour (0x38ffffff));
            g.drawLine (5.0f, 3.3f, W4 - 1.0f, 3.3f, 0.9f);
            drawRing (g, edge, r, 1.0f, Colour (0x66000000));
            return;
        }

        // The overlay is translucent: black when pressed, white otherwise, stronger under the
        // mouse. The shadow and window behind show through it.
        g.setColour (Colour (isDown ? 0x33000000 : (isOver ? 0x1affffff : 0x0bffffff)));
        g.fillRoundedRectangle (face, r);
        drawRing (g, edge, r, 1.0f, Colour (0xffe8dcc8).withAlpha (isOver ? 0.6f : 0.34f));
    }

    // Paints a dark strip with scan lines and two green rings on the same edge. Pressing
    // strengthens the first ring; the toggle state is not looked at.
    void drawScreenButton (juce::Graphics& g, const juce::Button& b, bool isDown)
    {
        const auto w = (float) b.getWidth(), h = (float) b.getHeight();
        // 11 percent of the height is left unpainted at the top and at the bottom: a 40 px button
        // has t = 4.4 and a strip 31.2 px high.
        const auto t = 0.11f * h;

        g.setColour (Colour (0xff020604));
        g.fillRoundedRectangle (box (0.0f, t, w, h - 2.0f * t), 3.0f);
        drawScanLines (g, Colour (0x12000000), t + 1.5f, t + (h - 2.0f * t), 1.0f, w - 1.0f);

        const auto edge = box (0.5f, t + 0.5f, w - 1.0f, h - 2.0f * t - 1.0f);
        drawRing (g, edge, 3.0f, 0.8f, Colour (0xff00aa22).withAlpha (isDown ? 0.4f : 0.22f));
        drawRing (g, edge, 3.0f, 1.0f, Colour (0xff00ff44).withAlpha ((juce::uint8) 0x0d));
    }

    //==============================================================================
    /** The standard button: a bezel, a well and a lamp of colour m behind the caption. */
    struct StandardLamp
    {
        // The full size of the button in pixels, not the size less 1 that drawLamp takes.
        float w, h;
        // Resolved by drawStandardButton from the button's own colours or its caption; the
        // painters below do not look it up again.
        Colour m;
        // The painters choose variants by comparing this text exactly or by its start, so a
        // changed caption can change the look.
        juce::String caption;

        // The lamp is inset by 4 px on each side and shrinks to an empty area for buttons of 8 px
        // or less.
        Rect area() const { return box (4.0f, 4.0f, w - 8.0f, h - 8.0f); }
    };

    // Clips to the lamp, then draws rows from 1 px below its top. The colour's alpha sets their
    // strength, which differs between the transport, lit and unlit painters.
    void drawStandardScanLines (juce::Graphics& g, const StandardLamp& lamp, juce::uint32 colour)
    {
        juce::Graphics::ScopedSaveState state (g);
        clipToRoundedRectangle (g, lamp.area(), 1.5f);
        drawScanLines (g, Colour (colour), 5.0f, lamp.h - 4.0f, 4.0f, lamp.w - 4.0f);
    }

    /** The bezel, raised when unlit and sunken when lit, and the well. */
    void drawStandardBezel (juce::Graphics& g, const StandardLamp& lamp, bool lit)
    {
        const auto w = lamp.w, h = lamp.h;

        g.setGradientFill (lit ? vertical (Colour (0xff1e1c1a), 0.0f, Colour (0xff141210), h)
                               : vertical (Colour (0xff161412), 0.0f, Colour (0xff0e0c0a), h));
        g.fillRoundedRectangle (box (0.0f, 0.0f, w, h), 2.0f);

        // Both helpers paint a 1 px strip that stops 2 px short of the corners, at the given y or
        // x.
        const auto horizontalEdge = [&] (float y, juce::uint32 colour) { g.setColour (Colour (colour)); g.fillRect (box (2.0f, y, w - 4.0f, 1.0f)); };
        const auto verticalEdge = [&] (float x, juce::uint32 colour) { g.setColour (Colour (colour)); g.fillRect (box (x, 2.0f, 1.0f, h - 4.0f)); };

        // Light from above is imitated by the edges: dark top and left edges look sunken, light
        // ones with a dark bottom and right look raised.
        if (lit)
        {
            horizontalEdge (1.0f, 0xb2000000);
            verticalEdge (1.0f, 0x80000000);
            horizontalEdge (h - 1.0f, 0x0affffff);
        }
        else
        {
            horizontalEdge (1.0f, 0x0dffffff);
            verticalEdge (1.0f, 0x08ffffff);
            horizontalEdge (h - 1.0f, 0xb2000000);
            verticalEdge (w - 1.0f, 0x99000000);
        }

        // The well is 1 px larger than the lamp on each side, so a dark rim remains once the lamp
        // is painted over it.
        g.setColour (Colour (0xcc000000));
        g.fillRoundedRectangle (box (3.0f, 3.0f, w - 8.0f + 2.0f, h - 8.0f + 2.0f), 2.5f);
    }

    /** Transport buttons stay dark when lit; their colour washes over the whole button instead. */
    void drawTransportLamp (juce::Graphics& g, const StandardLamp& lamp)
    {
        const auto area = lamp.area();
        const auto m = lamp.m;
        const auto cx = lamp.w * 0.5f, cy = lamp.h * 0.5f;

        g.setColour (Colour (0xff161412));
        g.fillRoundedRectangle (area, 1.5f);
        g.setGradientFill (radial (m.withAlpha ((juce::uint8) 0x24), area.getCentreX(), area.getCentreY(),
                                   m.withAlpha (0.0f), area.getCentreX(), area.getBottom()));
        g.fillRoundedRectangle (area, 1.5f);
        drawStandardScanLines (g, lamp, 0x38000000);
        // The wash has a radius of 1.1 times the height and stays within the button. On a 100 x 30
        // button it reaches 33 px from the centre, so the outer 17 px at each end keep their plain
        // bezel.
        g.setGradientFill (radial (m.withAlpha ((juce::uint8) 0x47), cx, cy, m.withAlpha (0.0f), cx, cy + 1.1f * lamp.h));
        g.fillRoundedRectangle (box (0.0f, 0.0f, lamp.w, lamp.h), 2.0f);
    }

    void drawLitStandardLamp (juce::Graphics& g, const StandardLamp& lamp)
    {
        const auto area = lamp.area();
        const auto m = lamp.m;
        const auto lcx = area.getCentreX(), lcy = area.getCentreY();

        // Kill and solo lamps burn deeper and with less sheen, so they read as warnings.
        const auto killLike = lamp.caption.startsWith ("KILL") || lamp.caption == "SOLO";
        auto fill = radial (m.brighter (killLike ? 0.35f : 1.1f), lcx, lcy,
                            m.withMultipliedBrightness (killLike ? 0.45f : 0.28f), lcx + 0.65f * (lamp.w - 8.0f), lcy);
        fill.addColour (0.55, m.withMultipliedBrightness (killLike ? 0.72f : 0.8f));
        g.setGradientFill (fill);
        g.fillRoundedRectangle (area, 1.5f);
        drawStandardScanLines (g, lamp, 0x18000000);

        // The fading end is the same colour at zero alpha, so the sheen disappears at the lamp's
        // middle without shifting its hue.
        const Colour sheen (killLike ? 0x08ffc864 : 0x14ffc864);
        g.setGradientFill (vertical (sheen, area.getY(), sheen.withAlpha (0.0f), lcy));
        g.fillRoundedRectangle (area, 1.5f);

        // These captions keep their light inside the lamp. The match is exact, so "KILL" stops
        // here while a longer caption such as "KILL LOW" goes on to the outer glow.
        if (isOneOf (lamp.caption, { "KILL", "SOLO", "RADIO", "TRIGGER", "HOLD", "MAN", "BEND" }))
            return;

        const auto cx = lamp.w * 0.5f, cy = lamp.h * 0.5f;
        g.setGradientFill (radial (m.withAlpha ((juce::uint8) 0x29), cx, cy, m.withAlpha (0.0f), cx, cy + 1.1f * lamp.h));
        // Reaches 4 px past the button on each side; it is painted over the bezel, and
        // drawStandardButton adds the black outline afterwards.
        g.fillRoundedRectangle (box (-4.0f, -4.0f, lamp.w + 8.0f, lamp.h + 8.0f), 6.0f);
    }

    void drawUnlitStandardLamp (juce::Graphics& g, const StandardLamp& lamp, bool hasOwnColour)
    {
        const auto area = lamp.area();
        g.setGradientFill (vertical (Colour (0xff221e18), area.getY(), Colour (0xff181410), area.getBottom()));
        g.fillRoundedRectangle (area, 1.5f);

        // Buttons with these captions show no hint of their colour while off, even when their
        // owner gave them one.
        const auto quietCaption = lamp.caption.startsWith ("KILL")
                               || isOneOf (lamp.caption, { "SOLO", "RADIO", "DELAY", "PHASER", "PHASE" });
        // The orange compared here is the fallback of buttonCaptionColour, so a button that has
        // neither its own colour nor a special caption colour gets no ring. The two values must be
        // kept equal.
        if ((hasOwnColour || lamp.m != Colour (0xffff9800)) && ! quietCaption)
            drawRing (g, area, 1.5f, 0.8f, lamp.m.withAlpha ((juce::uint8) 0x2e));

        drawStandardScanLines (g, lamp, 0x22000000);
    }
}

//==============================================================================
juce::Colour VavidAvizizaLookAndFeel::buttonCaptionColour (const juce::String& caption)
{
    using namespace ThemePalette;
    // The first match wins, so order matters where tests overlap: exact "KILL" must come before
    // the startsWith test, or it would get the other red. Comparisons are case-sensitive.
    const auto& s = caption;

    if (s == "Bluetooth MIDI" || s.startsWith ("Show advanced") || s.startsWith ("Hide advanced"))
        return Colour (0xffaaaaaa);
    if (isOneOf (s, { "TIME", "VOLUME", "FEEDBACK", "DELAY", "ADD FILES", "CLEAR", "SAVE", "LOAD", "AUDIO SETTINGS", "INF", "HPF",
                      "GATE", "FB KILL", "SETTINGS", "FILE v", "AUTO", "LOAD 1", "LOAD 2", "NEXT TUNE" }))
        return text;
    if (s == "KILL")                                    return Colour (0xffcc2020);
    if (s == "SOLO")                                    return Colour (0xffffb41f);
    // This and the other contains tests also match longer captions, and the earlier one decides: a
    // caption holding both "RADIO" and "REC" is green.
    if (s.contains ("RADIO"))                           return green;
    if (s.contains ("REC"))                             return Colour (0xffff4040);
    if (s == "LOOP")                                    return green;
    if (s == "MUTE")                                    return Colour (0xffff4040);
    if (isOneOf (s, { "PLAY", "PAUSE", "STOP" }))       return green;
    if (isOneOf (s, { "RESTART", "REWIND" }))           return Colour (0xffe08040);
    if (s == "NEXT")                                    return Colour (0xffaaaaaa);
    if (s == "CUE")                                     return Colour (0xff3c7fb8);
    if (s == "CUE STOP")                                return Colour (0xffff9800);
    if (isOneOf (s, { "DUB", "DUB IT" }))               return Colour (0xffbb1010);
    if (isOneOf (s, { "DROP", "THROW" }))               return green;
    if (s == "SPIN")                                    return Colour (0xffe08040);
    if (s == "SIREN")                                   return Colour (0xff9a5fd8);
    if (s.startsWith ("KILL"))                          return Colour (0xffcc3838);
    if (s == "CROSSOVER & PADS")                        return Colour (0xff999aaa);
    if (s == "STEP")                                    return green;
    if (isOneOf (s, { "ON", "LOW", "MID", "HIGH", "TAP", "SYNC", "TAPE CHARACTER", "PARAMETRIC", "GRAPHIC" }))
        return Colour (0xffaaaaaa);
    if (isOneOf (s, { "PHASER", "PHASE" }))             return Colour (0xffff9800);
    if (s == "MIC ON")                                  return green;
    if (isOneOf (s, { "MIC SET", "MIC", "LINE SET", "LINE" })) return Colour (0xff44aacc);
    if (isOneOf (s, { "LINE ON", "LINE 2 ON" }))        return Colour (0xffb4a788);
    // Tested before "SESSION" and "DECK", so a caption such as "DECK PLAYLIST" comes out green,
    // not orange.
    if (s.contains ("PLAYLIST"))                        return green;
    if (s.contains ("SESSION") || s.contains ("DECK"))  return Colour (0xffff9800);
    if (isOneOf (s, { "Srn1", "Srn2", "S1", "S2", "S3", "S4" })) return Colour (0xff888888);
    if (isOneOf (s, { "L", "M", "H" }))                 return Colour (0xffcfa235);
    if (isSingleLetterBetween (s, 'A', 'G'))            return green;
    if (s == "LIST")                                    return green;
    if (isOneOf (s, { "LP", "HP" }))                    return Colour (0xffff9800);
    if (s == "TRIGGER")                                 return Colour (0xffcf4418);
    if (s == "HOLD")                                    return Colour (0xffcc3333);
    if (s == "MAN")                                     return Colour (0xff3a9aaa);
    if (s == "BEND")                                    return Colour (0xff9a5fd8);
    if (isOneOf (s, { "+", "-" }))                      return Colour (0xff888888);
    if (isOneOf (s, { "SOFT", "MEDIUM", "HARD" }))      return Colour (0xffbb8820);
    if (s == "RESET")                                   return Colour (0xffddddd0);
    if (s == "OFF")                                     return green;
    if (s == "Test")                                    return text;

    // The fallback for unlisted captions; drawUnlitStandardLamp recognises this exact value and
    // leaves out the coloured ring.
    return Colour (0xffff9800);
}

// Colours for buttons painted by drawLampButton. Ids and captions are mixed in one first-match
// list, so a kill or solo id outranks the caption, and the caption tests outrank the ids below
// them.
juce::Colour VavidAvizizaLookAndFeel::buttonLampColour (const juce::Button& button)
{
    using namespace ThemePalette;
    const auto id = button.getComponentID();
    const auto caption = button.getButtonText();

    if (id.startsWith ("xover_kill_"))              return red;
    if (id.startsWith ("xover_solo_"))              return Colour (0xffffb41f);
    if (caption == "DUB IT" || caption == "DUB")    return red;
    if (caption == "PHASE")                         return accent;
    if (caption == "THROW")                         return green;
    if (caption == "SPIN")                          return Colour (0xffe08040);
    if (id == "dubSiren")                           return Colour (0xffcf4418);
    if (id == "cp_drawer_tab")                      return Colour (0xffa06e16);
    if (id == "lim_soft")                           return green;
    if (id == "lim_medium")                         return Colour (0xffffb41f);
    if (id == "lim_hard")                           return Colour (0xffff4040);
    if (id == "lim_enable")                         return green;
    if (id == "xover_dlg_solo")                     return Colour (0xffffb41f);
    if (id == "xover_dlg_link")                     return green;
    if (id == "xover_dlg_fir")                      return Colour (0xff3a9aaa);
    if (id == "xover_dlg_iir")                      return Colour (0xffaaaaaa);
    // Catches the remaining ids with this prefix, so it has to stay after the specific ones above
    // it.
    if (id.startsWith ("xover_dlg"))                return green;

    return Colour (0xffe08040);
}

namespace
{
    // One row of the siren table: a component id with one colour for the lamp painter and one for
    // the key painter. The two differ in the trigger, hold, retrig and route rows.
    struct SirenColours
    {
        const char* id;
        juce::uint32 lamp;
        juce::uint32 key;
    };

    // Searches the table in order for an exact id. The returned pointer refers to a static table,
    // so it stays valid and must not be freed; an unknown id gives nullptr, which callers have to
    // check.
    const SirenColours* sirenColoursOf (const juce::String& id)
    {
        static const SirenColours table[] = {
            { "siren_trigger", 0xffff4040, 0xffcf4418 }, { "siren_hold",    0xffe08040, 0xffcc3333 },
            { "siren_retrig",  0xfff0f0f0, 0xffffd060 }, { "siren_manual",  0xff3a9aaa, 0xff3a9aaa },
            { "siren_bend",    0xff9a5fd8, 0xff9a5fd8 }, { "siren_engine",  0xfff0f0f0, 0xfff0f0f0 },
            { "siren_engine2", 0xfff0f0f0, 0xfff0f0f0 }, { "siren_wailf",   0xffcf4418, 0xffcf4418 },
            { "siren_wails",   0xffe08040, 0xffe08040 }, { "siren_rise",    0xff7fc24a, 0xff7fc24a },
            { "siren_dive",    0xff6fa8dc, 0xff6fa8dc }, { "siren_route",   0xffe8dcc8, 0xffb8aa90 },
        };

        for (auto& entry : table)
            if (id == entry.id)
                return &entry;

        return nullptr;
    }
}

juce::Colour VavidAvizizaLookAndFeel::sirenLampColour (const juce::Button& button)
{
    const auto* entry = sirenColoursOf (button.getComponentID());
    // An id missing from the table gets a neutral grey, so a new siren control still draws before
    // it has a row of its own.
    return Colour (entry != nullptr ? entry->lamp : 0xffaaaaaau);
}

juce::Colour VavidAvizizaLookAndFeel::sirenKeyColour (const juce::Button& button)
{
    const auto* entry = sirenColoursOf (button.getComponentID());
    return Colour (entry != nullptr ? entry->key : 0xff888888u);
}

// Decides between the two lit forms in drawStandardButton: a match gives the dark transport lamp
// with its colour wash. It has no effect while the button is unlit.
bool VavidAvizizaLookAndFeel::isTransportCaption (const juce::String& caption)
{
    return isOneOf (caption, { "PLAY", "PAUSE", "STOP", "RESTART", "REWIND", "LOAD", "CUE STOP", "NEXT", "SPIN" });
}

// Lists the captions that light up in drawStandardButton while merely held down. Other standard
// buttons stay unlit until their toggle state is on.
bool VavidAvizizaLookAndFeel::isMomentaryCaption (const juce::String& caption)
{
    return isOneOf (caption, { "REWIND", "THROW", "PHASE", "SPIN", "Srn1", "Srn2", "S1", "S2", "S3", "S4", "TRIGGER", "BEND",
                               "CRASH", "MIC SET", "LINE SET", "MIC", "LINE", "AUDIO SETUP", "MIDI LEARN", "KEY ASSIGN", "THEME",
                               "FULL CONTROL", "DROP" });
}

//==============================================================================
void VavidAvizizaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                    bool isOver, bool isDown)
{
    // The colour JUCE passes in is ignored; the painters look up their own. The tests below run
    // from special to general, and moving one can change which painter a button gets.
    const auto w = button.getWidth(), h = button.getHeight();

    if (isOutsideDrawableSize (w, h, 2))
        return;

    const auto id = button.getComponentID();
    const auto caption = button.getButtonText();
    // Used by the siren lamp, lamp button and rewind paths, where a held button lights whatever
    // its caption. drawStandardButton works out its own, stricter version.
    const auto lit = button.getToggleState() || isDown;

    // Comes first so that alert buttons look alike whatever their id or caption, even one that
    // matches a later test.
    if (isInsideAlertWindow (button))
    {
        drawAlertButton (g, button, isOver, isDown);
        return;
    }

    if (isSirenControlId (id))
    {
        {
            // The lamp is clipped to the button, and the scope restores the old clip before the
            // highlight, whose outer ring lies outside the bounds.
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (button.getLocalBounds());
            drawSirenLamp (g, (float) w - 1.0f, (float) h - 1.0f, lit, sirenLampColour (button));
        }
        drawStandardLearnHighlight (g, button);
        return;
    }

    if (isSirenKey (button))
        return drawSirenKey (g, button, isOver, isDown, sirenKeyColour (button));

    if (isLampButton (button))
    {
        drawLampButton (g, button, lit);
        drawStandardLearnHighlight (g, button);
        return;
    }

    // Draws nothing at all for this id, neither a background nor a learn highlight.
    if (id == "xoverCollapsedKill")
        return;

    if (id == "plainDialog")
        return drawPlainDialog (g, button, isOver, isDown);

    // Tested before the captions, so a header button labelled "A" or "REWIND" still gets the
    // standard look.
    if (id == "header")
        return drawStandardButton (g, button, isOver, isDown);

    if (id == "preset_screen")
        return drawScreenButton (g, button, isDown);

    if (id == "samplePad" || isSingleLetterBetween (caption, 'A', 'G'))
        return drawSamplePad (g, button, isOver, isDown);

    // The id dubSiren is excluded so that such a button carries on down the chain instead of
    // turning brown.
    if (caption.startsWith ("SIREN") && id != "dubSiren")
        return drawSirenCaptionButton (g, button, isOver, isDown);

    // The rewind lamp shares drawLamp with the lamp buttons but passes a stronger orange centre
    // and a brighter middle stop, 0.8 against 0.7.
    if (caption == "REWIND")
    {
        const auto c = buttonCaptionColour ("REWIND");
        drawLamp (g, (float) w - 1.0f, (float) h - 1.0f, lit, { c, Colour (0xffff7a00), 0.8f, 0.06f, 0.3f });
        drawStandardLearnHighlight (g, button);
        return;
    }

    drawStandardButton (g, button, isOver, isDown);
}

// Supplies the style for drawLamp. The alphas are written as fractions of 255: 0x0f gives about
// 0.06 and 0x4c about 0.3.
void VavidAvizizaLookAndFeel::drawLampButton (juce::Graphics& g, const juce::Button& button, bool lit)
{
    const auto c = buttonLampColour (button);
    drawLamp (g, (float) button.getWidth() - 1.0f, (float) button.getHeight() - 1.0f, lit,
              { c, c.brighter (0.45f), 0.7f, (float) 0x0f / 255.0f, (float) 0x4c / 255.0f });
}

// Resolves one lamp colour and a lit flag, then paints bezel, lamp, hover veil, outline and learn
// highlight in that order.
void VavidAvizizaLookAndFeel::drawStandardButton (juce::Graphics& g, const juce::Button& button, bool isOver, bool isDown)
{
    const auto own = button.findColour (juce::TextButton::buttonColourId);

    // A button made transparent on purpose keeps its owner's drawing alone.
    if (own.getAlpha() == 0)
        return;

    // A colour counts as the button's own when it differs from this look and feel's default, so
    // setting exactly the default has no effect.
    const auto hasOwnColour = own != findColour (juce::TextButton::buttonColourId);
    const auto caption = button.getButtonText();
    const auto toggled = button.getToggleState();
    const auto on = button.findColour (juce::TextButton::buttonOnColourId);

    // Own colour first, caption colour otherwise. When toggled, a visible, non-default on-colour
    // replaces either. An unlit own colour that is very dark is lightened so its ring can be seen:
    // 0xff202020 has a brightness of about 0.13, below 0.35.
    auto m = hasOwnColour ? own : buttonCaptionColour (caption);
    if (toggled && on.getAlpha() != 0 && on != findColour (juce::TextButton::buttonOnColourId))
        m = on;
    else if (hasOwnColour && ! toggled && m.getBrightness() < 0.35f)
        m = m.brighter (1.8f);

    const StandardLamp lamp { (float) button.getWidth(), (float) button.getHeight(), m, caption };
    // Being held down counts as lit just for the momentary captions; other buttons light through
    // their toggle state.
    const auto lit = toggled || (isDown && isMomentaryCaption (caption));

    drawStandardBezel (g, lamp, lit);

    if (lit && isTransportCaption (caption))
        drawTransportLamp (g, lamp);
    else if (lit)
        drawLitStandardLamp (g, lamp);
    else
        drawUnlitStandardLamp (g, lamp, hasOwnColour);

    // The hover veil is limited to unlit buttons that are not pressed, so it does not wash out a
    // lit lamp.
    if (isOver && ! isDown && ! lit)
    {
        g.setColour (Colour (0x0cffffff));
        g.fillRoundedRectangle (lamp.area(), 1.5f);
    }

    // Painted after the lamp, so the black outline covers any glow along the button's edge.
    drawRing (g, box (0.5f, 0.5f, lamp.w - 1.0f, lamp.h - 1.0f), 2.0f, 1.0f, Colour (0xff000000));

    // These rings lie inside the bounds, unlike those of drawStandardLearnHighlight, so they show
    // in full even when painting is clipped to the button.
    if (mayDrawLearnHighlight (&button, false))
    {
        const auto p = learnHighlightPulse();
        const auto c = learnHighlightColour();
        drawRing (g, box (1.0f, 1.0f, lamp.w - 2.0f, lamp.h - 2.0f), 2.0f, 2.0f, c.withAlpha (0.8f * p));
        drawRing (g, box (2.5f, 2.5f, lamp.w - 5.0f, lamp.h - 5.0f), 2.0f, 1.5f, c.withAlpha (0.35f * p));
    }
}

//==============================================================================
void VavidAvizizaLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = button.getWidth(), h = button.getHeight();

    // The same limits as isOutsideDrawableSize with smallest = 2: sides from 3 to 4000 px are
    // drawn.
    if (w < 3 || h < 3 || w > largestDrawableSide || h > largestDrawableSide)
        return;

    const auto on = button.getToggleState();
    g.setColour (on ? ThemePalette::green : ThemePalette::textdim);
    // An 8 px dot stands in for a tick box, centred vertically: in a 24 px high button it starts
    // at y = 8.
    g.fillEllipse (4.0f, ((float) h - 8.0f) * 0.5f, 8.0f, 8.0f);

    g.setColour (on ? ThemePalette::text : ThemePalette::textdim);
    g.setFont (juce::Font (12.0f));
    // The text starts 4 px after the dot and stops 2 px before the right edge. The width is kept
    // to at least 1 px for narrow buttons, and text that does not fit ends in an ellipsis.
    g.drawText (button.getButtonText(), juce::Rectangle<int> (16, 0, juce::jmax (w - 18, 1), h),
                juce::Justification::centredLeft, true);
}

void VavidAvizizaLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float width,
                                           float height, bool ticked, bool isEnabled, bool isOver, bool)
{
    // Inset by 1 px so that the ring's outer half stays within the area JUCE asked for.
    const auto b = box (x + 1.0f, y + 1.0f, width - 2.0f, height - 2.0f);

    g.setColour (ThemePalette::bg.darker (0.3f));
    g.fillRoundedRectangle (b, 3.0f);

    // A ticked box gets a thicker accent ring and ignores hover; an unticked one shows hover as a
    // fully opaque border.
    if (ticked)
        drawRing (g, b, 3.0f, 1.5f, ThemePalette::accent);
    else
        drawRing (g, b, 3.0f, 1.0f, ThemePalette::border.withAlpha (isOver ? 1.0f : 0.75f));

    if (! ticked)
        return;

    // Maps fractions of the box to points, so the tick scales with it. In an 18 px box, (0.43,
    // 0.72) lies 7.74 px across and 12.96 px down from its corner.
    const auto at = [&b] (float fx, float fy) { return juce::Point<float> (b.getX() + fx * b.getWidth(), b.getY() + fy * b.getHeight()); };
    juce::Path tick;
    tick.startNewSubPath (at (0.24f, 0.53f));
    tick.lineTo (at (0.43f, 0.72f));
    tick.lineTo (at (0.78f, 0.28f));

    juce::ignoreUnused (component);
    // Being disabled dims the tick alone; the ring above keeps the accent colour.
    g.setColour (isEnabled ? ThemePalette::accent : ThemePalette::textdim);
    // The stroke is 12 percent of the box's width but at least 1.7 px, so the tick stays visible
    // in boxes under about 14 px. An 18 px box gets 2.16 px.
    g.strokePath (tick, juce::PathStrokeType (juce::jmax (0.12f * b.getWidth(), 1.7f), juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));
}
