/*
 * Paints the faders and rotary knobs. drawLinearSlider chooses an upright or a lying fader; each
 * draws its own track and fill and then uses the same cap code, with sizes passed in a CapShape.
 * drawRotarySlider draws the knob body, then one of three kinds of surround chosen by component
 * ID, then the pointer, the learn highlight and a veil when disabled. Layers are painted from back
 * to front, so the order of the calls is part of the result.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/DrawingHelpers.h"

#include <cmath>

namespace
{
    using juce::Colour;
    using Rect = juce::Rectangle<float>;

    Rect box (float x, float y, float w, float h)
    {
        return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
    }

    bool isBipolar (const juce::Slider& s)
    {
        // Both ends must lie strictly beyond zero: -12 to 12 is bipolar, 0 to 1 and -1 to 0 are
        // not.
        return s.getMinimum() < 0.0 && s.getMaximum() > 0.0;
    }

    juce::ColourGradient linear (Colour c1, float x1, float y1, Colour c2, float x2, float y2)
    {
        return juce::ColourGradient (c1, x1, y1, c2, x2, y2, false);
    }

    juce::Point<float> pointAt (float cx, float cy, float radius, float angle)
    {
        // Angle 0 points up and grows clockwise, as JUCE measures rotary angles: a quarter turn
        // gives (cx + radius, cy). That is why sine goes with x, and cosine is subtracted because
        // y grows downwards.
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    void strokeLine (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, float thickness, Colour c)
    {
        g.setColour (c);
        g.drawLine ({ a, b }, thickness);
    }

    void strokeRadial (juce::Graphics& g, float cx, float cy, float angle, float r1, float r2, float thickness, Colour c)
    {
        juce::Path p;
        p.startNewSubPath (pointAt (cx, cy, r1, angle));
        p.lineTo (pointAt (cx, cy, r2, angle));
        g.setColour (c);
        // The rounded ends reach half the thickness beyond r1 and r2, so a thicker stroke is also
        // slightly longer. drawDotRing gets part of its glow this way.
        g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void strokeCircle (juce::Graphics& g, float cx, float cy, float radius, float thickness, Colour c)
    {
        g.setColour (c);
        // The line is centred on the radius, half of its thickness inside and half outside.
        g.drawEllipse (cx - radius, cy - radius, radius * 2.0f, radius * 2.0f, thickness);
    }

    void fillCircle (juce::Graphics& g, float cx, float cy, float radius)
    {
        // Uses whatever colour or gradient is current, so the caller must set the fill first.
        g.fillEllipse (cx - radius, cy - radius, radius * 2.0f, radius * 2.0f);
    }

    //==============================================================================
    /** The sizes that differ between the upright and the lying fader cap. */
    struct CapShape
    {
        // These are measured in the cap's own frame, so for a lying cap W is its height on the
        // screen and H its width.
        float W, H;            // across and along the travel
        float corner;
        // How far the control points of the curved groove edges are pulled out. A quadratic curve
        // reaches half of that distance in its middle.
        float bevelInset;      // b
        float ridgeThickness;
        float ridgeInset;      // e
        float gripStroke;
    };

    /** Draws the fader cap in its own frame, x across the travel and y along it, from (0, 0). */
    void drawCapBody (juce::Graphics& g, const CapShape& s)
    {
        const auto W = s.W, H = s.H, r = s.corner;
        const auto body = box (0.0f, 0.0f, W, H);

        auto bodyFill = linear (Colour (0xff2e2e2e), 0.0f, 0.0f, Colour (0xff282828), W, 0.0f);
        bodyFill.addColour (0.12, Colour (0xff1e1e1e));
        bodyFill.addColour (0.5, Colour (0xff181818));
        bodyFill.addColour (0.88, Colour (0xff1c1c1c));
        g.setGradientFill (bodyFill);
        g.fillRoundedRectangle (body, r);

        // The body is filled first, then the clip stops the straight-edged layers that follow from
        // spilling over the rounded corners. The saved state drops the clip on return, so
        // drawCapOutline is not cut by it.
        juce::Graphics::ScopedSaveState state (g);
        clipToRoundedRectangle (g, body, r);

        // The groove takes the middle 30% of the travel axis and each side face 14% of the width.
        // For a cap of 32 x 18 that is 6.3 to 11.7 for the groove and about 4.5 for each face.
        const auto grooveTop = 0.35f * H, grooveBottom = 0.65f * H;
        const auto face = 0.14f * W;

        juce::Path upper;
        // This surface runs between the side faces from the top edge to the groove and darkens
        // towards the groove. The lower one mirrors it, so the cap looks hollowed towards its
        // middle.
        upper.startNewSubPath (face, 0.0f);
        upper.quadraticTo (W * 0.5f, 0.175f * H, W - face, 0.0f);
        upper.lineTo (W - face, grooveTop);
        upper.quadraticTo (W * 0.5f, grooveTop - s.bevelInset, face, grooveTop);
        upper.closeSubPath();
        auto upperFill = linear (Colour (0x00000000), 0.0f, 0.0f, Colour (0x61000000), 0.0f, grooveTop);
        upperFill.addColour (0.6, Colour (0x2e000000));
        g.setGradientFill (upperFill);
        g.fillPath (upper);

        juce::Path lower;
        lower.startNewSubPath (face, grooveBottom);
        lower.quadraticTo (W * 0.5f, grooveBottom + s.bevelInset, W - face, grooveBottom);
        lower.lineTo (W - face, H);
        lower.quadraticTo (W * 0.5f, 0.825f * H, face, H);
        lower.closeSubPath();
        auto lowerFill = linear (Colour (0x61000000), 0.0f, grooveBottom, Colour (0x00000000), 0.0f, H);
        lowerFill.addColour (0.4, Colour (0x2e000000));
        g.setGradientFill (lowerFill);
        g.fillPath (lower);

        // The transparent stop keeps the same grey as the opaque one, so only the alpha changes
        // across the face.
        g.setGradientFill (linear (Colour (0x8c505050), 0.0f, 0.0f, Colour (0x00505050), face, 0.0f));
        g.fillRect (box (0.0f, 0.0f, face, H));
        g.setGradientFill (linear (Colour (0x003c3c3c), W - face, 0.0f, Colour (0x663c3c3c), W, 0.0f));
        g.fillRect (box (W - face, 0.0f, face, H));

        g.setColour (Colour (0x0affffff));
        // Grip lines run along the travel every 3 px across the width; W = 30 gives 11 of them,
        // counting both edges.
        for (auto x = 0.0f; x <= W; x += 3.0f)
            g.drawLine (x, 0.0f, x, H, s.gripStroke);

        g.setGradientFill (linear (Colour (0x59787878), 0.0f, 0.0f, Colour (0x00787878), 0.0f, 6.0f));
        // The light strip at the top and its counterpart at the bottom are 6 px deep whatever the
        // cap size. Both faders keep H at 10 or more, so the strips do not cover the whole cap.
        g.fillRect (box (0.0f, 0.0f, W, juce::jmin (6.0f, H)));
        g.setGradientFill (linear (Colour (0x00646464), 0.0f, H - 6.0f, Colour (0x40646464), 0.0f, H));
        g.fillRect (box (0.0f, H - 6.0f, W, 6.0f));

        // Groove.
        auto grooveFill = linear (Colour (0xa6000000), 0.0f, grooveTop, Colour (0xa6000000), 0.0f, grooveBottom);
        // The stops are symmetrical: darkest at both rims of the groove and weakest in the middle,
        // where the ridge will lie.
        grooveFill.addColour (0.25, Colour (0x59000000));
        grooveFill.addColour (0.5, Colour (0x3f0a0a0a));
        grooveFill.addColour (0.75, Colour (0x59000000));
        g.setGradientFill (grooveFill);
        g.fillRect (box (0.0f, grooveTop, W, grooveBottom - grooveTop));
        g.setColour (Colour (0xb3000000));
        g.drawLine (0.0f, grooveTop, W, grooveTop, 1.5f);
        g.drawLine (0.0f, grooveBottom, W, grooveBottom, 1.5f);

        // Ridge: the white index line.
        const auto t = s.ridgeThickness, e = s.ridgeInset;
        // The ridge is centred at H / 2, so it marks the position on which the cap was centred.
        // With H = 18 and a thickness of 2.5 it runs from 7.75 to 10.25.
        const auto ridge = box (e, H * 0.5f - t * 0.5f, W - 2.0f * e, t);
        g.setColour (Colour (0x66000000));
        // Dark strips of 2 px directly above and below lift the ridge off the groove.
        g.fillRect (box (ridge.getX(), ridge.getY() - 2.0f, ridge.getWidth(), 2.0f));
        g.setColour (Colour (0x4d000000));
        g.fillRect (box (ridge.getX(), ridge.getBottom(), ridge.getWidth(), 2.0f));

        auto ridgeFill = linear (Colour (0xffd0d0ce), 0.0f, ridge.getY(), Colour (0xffc8c8c6), 0.0f, ridge.getBottom());
        ridgeFill.addColour (0.35, Colour (0xfff4f4f2));
        ridgeFill.addColour (0.65, Colour (0xffe8e8e6));
        g.setGradientFill (ridgeFill);
        g.fillRoundedRectangle (ridge, t * 0.5f);
        g.setColour (Colour (0x59ffffff));
        // A lighter band over the first 45% of the thickness gives the ridge its gloss.
        g.fillRoundedRectangle (ridge.withHeight (0.45f * t), t * 0.5f);

        // Side lines.
        g.setColour (Colour (0x8c000000));
        g.drawLine (face, 0.0f, face, H, 0.8f);
        g.drawLine (W - face, 0.0f, W - face, H, 0.8f);
        g.setColour (Colour (0x0fffffff));
        g.drawLine (face + 0.8f, 0.0f, face + 0.8f, H, 0.5f);
        g.setColour (Colour (0x0dffffff));
        g.drawLine (W - face + 0.8f, 0.0f, W - face + 0.8f, H, 0.5f);
    }

    void drawCapOutline (juce::Graphics& g, const CapShape& s)
    {
        g.setColour (Colour (0xe6000000));
        // Inset by half a pixel, with the corner reduced by the same amount, so the outline runs
        // parallel to the body's edge.
        g.drawRoundedRectangle (box (0.5f, 0.5f, s.W - 1.0f, s.H - 1.0f), s.corner - 0.5f, 0.75f);
        g.setColour (Colour (0x40a0a0a0));
        // The highlight follows the local left edge between the corners. On a lying cap the
        // exchanged axes turn that into the top edge on the screen.
        g.drawLine (0.5f, s.corner, 0.5f, s.H - s.corner, 0.6f);
    }

    /** The cap's screen rectangle; a lying cap is drawn in its own frame with x and y exchanged. */
    void drawFaderCap (juce::Graphics& g, Rect screen, float corner, bool lying, const CapShape& shape)
    {
        g.setColour (Colour (0x80000000));
        // Drawn in screen coordinates before the transform, so the shadow falls downwards for a
        // lying cap as well.
        g.fillRoundedRectangle (box (screen.getX() + 2.0f, screen.getY() + 4.0f, screen.getWidth() - 4.0f, screen.getHeight()), corner + 1.0f);

        juce::Graphics::ScopedSaveState state (g);

        // The lying transform swaps the axes and moves the origin to the cap's corner: local (3,
        // 10) lands at (left + 10, top + 3). The shape passed in must therefore have W equal to
        // the screen height and H equal to the screen width.
        if (lying)
            g.addTransform (juce::AffineTransform (0.0f, 1.0f, screen.getX(), 1.0f, 0.0f, screen.getY()));
        else
            g.addTransform (juce::AffineTransform::translation (screen.getX(), screen.getY()));

        drawCapBody (g, shape);
        drawCapOutline (g, shape);
    }

    //==============================================================================
    void drawUprightFader (juce::Graphics& g, float x, float y, float w, float h, float sliderPos, const juce::Slider& slider)
    {
        const auto cx = x + w * 0.5f, cy = y + h * 0.5f;
        const auto id = slider.getComponentID();

        g.setColour (Colour (0xff0c0b09));
        g.fillRoundedRectangle (box (x, y - 1.0f, w, h + 2.0f), 3.0f);
        g.setColour (Colour (0x40000000));
        g.drawLine (x + 2.0f, y, x + w - 2.0f, y, 1.0f);
        g.setColour (Colour (0x1affffff));
        g.drawLine (x + 2.0f, y + h, x + w - 2.0f, y + h, 0.5f);
        g.setColour (ThemePalette::border.withAlpha (0.2f));
        g.drawRoundedRectangle (box (x + 0.5f, y - 0.5f, w - 1.0f, h + 1.0f), 3.0f, 0.5f);

        g.setColour (Colour (0xff030302));
        // The slot is layered from the wide groove to a narrower dark core. Its lines and the
        // fills below are placed from cx, so they stay centred at any width.
        g.fillRoundedRectangle (box (cx - 3.0f, y + 1.0f, 6.0f, juce::jmax (h - 2.0f, 1.0f)), 2.5f);
        if (h > 4.0f)
        {
            g.setColour (Colour (0x40000000));
            g.drawLine (cx - 2.5f, y + 2.0f, cx - 2.5f, y + h - 2.0f, 0.8f);
        }
        g.setColour (Colour (0x14ffffff));
        g.drawLine (cx + 2.5f, y + 2.0f, cx + 2.5f, y + h - 2.0f, 0.5f);
        g.setColour (Colour (0xff010100));
        g.fillRoundedRectangle (box (cx - 2.5f, y, 5.0f, h), 2.5f);

        if (id == "padVolSlider" || id == "padVolSliderPlaying")
        {
            // The fill runs from the thumb down to 2 px above the bottom: with y = 0, h = 100 and
            // the thumb at 40 it is 58 long. On a slider that is not bipolar, the wider
            // translucent accent bar is then painted over it.
            const auto length = y + h - sliderPos - 2.0f;
            if (length > 1.0f)
            {
                g.setColour (Colour (id == "padVolSliderPlaying" ? 0xffcc3333 : 0xff236131));
                g.fillRoundedRectangle (box (cx - 1.5f, sliderPos, 3.0f, length), 1.5f);
            }
        }

        if (isBipolar (slider))
        {
            // The bar joins the track's middle to the thumb in either direction. Within 2 px of
            // the middle it is left out.
            const auto d = sliderPos - cy;
            if (std::abs (d) > 2.0f)
            {
                const Colour grey (0xff888888);
                g.setGradientFill (linear (grey.withAlpha (0.5f), cx, sliderPos, grey.withAlpha (0.2f), cx, cy));
                g.fillRoundedRectangle (box (cx - 2.0f, juce::jmin (cy, sliderPos), 4.0f, std::abs (d)), 1.0f);
            }

            // The centre mark fades as the thumb moves away: 0.8 at the middle, 0.55 halfway to an
            // end and 0.3 at the end. The limits hold it there if the thumb goes further.
            const auto markAlpha = juce::jlimit (0.3f, 0.8f, 0.8f - 0.5f * std::abs (d) / (h * 0.5f));
            g.setColour (Colour (0xff888888).withAlpha (markAlpha));
            g.drawLine (cx - 9.0f, cy, cx - 3.0f, cy, 1.5f);
            g.drawLine (cx + 3.0f, cy, cx + 9.0f, cy, 1.5f);
            fillCircle (g, cx, cy, 1.5f);
        }
        else
        {
            // Screen y grows downwards, so a higher value has a smaller sliderPos and a longer
            // fill: h = 100 with the thumb 30 below the top gives 70.
            const auto length = y + h - sliderPos;
            if (length > 1.0f)
            {
                const auto a = ThemePalette::accent;
                g.setGradientFill (linear (a.withAlpha (0.35f), cx, sliderPos, a.withAlpha (0.55f), cx, y + h));
                g.fillRoundedRectangle (box (cx - 2.5f, sliderPos, 5.0f, length), 2.5f);
            }

            g.setColour (ThemePalette::accent.withAlpha (0.4f));
            g.drawLine (cx - 8.0f, cy, cx - 3.0f, cy, 1.0f);
            g.drawLine (cx + 3.0f, cy, cx + 8.0f, cy, 1.0f);
        }

        g.setColour (ThemePalette::border.withAlpha ((juce::uint8) 0x4c));
        for (auto fraction : { 0.25f, 0.75f })
        {
            const auto my = y + fraction * h;
            g.drawLine (cx - 5.0f, my, cx - 3.0f, my, 0.5f);
            g.drawLine (cx + 3.0f, my, cx + 5.0f, my, 0.5f);
        }

        // A slider 40 wide gets the 34 px limit and a cap about 19.4 high. One 20 wide gets 18,
        // for which the ratio would give 10.3, so the height is raised to 12.
        const auto capW = juce::jlimit (4.0f, 34.0f, w - 2.0f);
        const auto capH = juce::jlimit (12.0f, 22.0f, capW * 0.5714286f);
        const auto r = juce::jmin (capH * 0.28f, 4.0f);
        const auto ridgeT = capW > 45.0f ? 3.5f : (capW > 30.0f ? 2.5f : 2.0f);
        const auto ridgeE = capW > 45.0f ? 3.0f : 2.0f;

        // The cap is centred on sliderPos without clamping, so with the thumb at an end of the
        // track half of the cap lies beyond it. The ridge therefore stays on the value.
        drawFaderCap (g, box (cx - capW * 0.5f, sliderPos - capH * 0.5f, capW, capH), r, false,
                      { capW, capH, r, 0.15f * capH, ridgeT, ridgeE, 0.5f });
    }

    void drawLyingFader (juce::Graphics& g, float x, float y, float w, float h, float sliderPos, const juce::Slider& slider)
    {
        const auto cy = y + h * 0.5f;
        // The track is inset by 6 px at each end; the fill and ticks below repeat that 6, so these
        // must change together. At h = 30 the track is 4.8 high.
        const auto trackW = juce::jmax (w - 12.0f, 1.0f);
        const auto trackH = juce::jmax (h * 0.16f, 2.0f);
        const auto tT = cy - trackH * 0.5f;

        g.setColour (Colour (0xff020604));
        g.fillRoundedRectangle (box (x, y, w, h), 3.0f);
        g.setColour (Colour (0x18000000));
        g.drawLine (x + 3.0f, y + 1.0f, x + w - 3.0f, y + 1.0f, 0.5f);

        g.setColour (Colour (0xff0c0b09));
        g.fillRoundedRectangle (box (x + 6.0f, tT, trackW, trackH), trackH * 0.5f);
        g.setColour (Colour (0xff030201));
        g.fillRoundedRectangle (box (x + 6.5f, tT + 0.5f, trackW - 1.0f, trackH - 0.5f), 0.4f * trackH);

        auto f = slider.findColour (juce::Slider::thumbColourId);
        // A fully transparent thumb colour is taken as not set and gives way to the theme's
        // accent.
        if (f.getAlpha() == 0)
            f = ThemePalette::accent;

        // The fill starts at the left end for bipolar ranges too; lengths of 2 px or less are not
        // drawn.
        const auto length = sliderPos - (x + 6.0f);
        if (length > 2.0f)
        {
            g.setColour (f.withAlpha (0.12f));
            g.fillRoundedRectangle (box (x + 6.0f, tT - 2.0f, length, trackH + 4.0f), trackH * 0.5f);
            g.setGradientFill (linear (f.withAlpha (0.55f), x + 6.0f, cy, f.withAlpha (0.9f), sliderPos, cy));
            g.fillRoundedRectangle (box (x + 6.0f, tT, length, trackH), trackH * 0.5f);
            g.setColour (f.brighter (0.6f).withAlpha (0.4f));
            g.drawLine (x + 8.0f, tT + 0.6f, x + 5.0f + length, tT + 0.6f, 0.8f);
        }

        for (auto fraction : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
        {
            // The exact comparison works because the fractions are literals from the list and not
            // computed values.
            const auto centre = fraction == 0.5f;
            const auto mx = x + 6.0f + fraction * trackW;
            const auto m = centre ? 4.0f : 2.5f;
            g.setColour (Colour (centre ? 0x50ffffff : 0x22ffffff));
            g.drawLine (mx, tT - m, mx, tT, 0.6f);
            g.drawLine (mx, tT + trackH, mx, tT + trackH + m, 0.6f);
        }

        // At h = 30 the base is 19.5, which becomes the cap width directly, or 29.25 for
        // "xoverFader".
        const auto base = juce::jmax (h * 0.65f, 12.0f);
        const auto capW = slider.getComponentID() == "xoverFader" ? juce::jlimit (20.0f, 32.0f, 1.5f * base)
                                                                  : juce::jlimit (10.0f, 22.0f, base);
        // The cap leaves 4 px of the slider's height free: h = 30 limits it to 26. The minimum of
        // 18 comes last and wins, so on a low slider the cap is taller than the slider itself.
        const auto capH = juce::jmax (juce::jmin (1.75f * capW, h - 4.0f), 18.0f);
        // Keeps the cap within the slider's left and right ends, so near an end its ridge no
        // longer sits on sliderPos. The inner jmax stops the upper limit from falling below x when
        // the slider is narrower than the cap.
        const auto left = juce::jlimit (x, juce::jmax (x, x + w - capW), sliderPos - capW * 0.5f);
        const auto r = juce::jmin (capW * 0.18f, 4.0f);

        // In the cap's own frame W runs across the travel (the screen height) and H along it.
        const auto W = capH, H = capW;
        const auto ridgeT = capW > 60.0f ? 5.0f : (capW > 45.0f ? 3.5f : 2.5f);
        const auto ridgeE = capH > 60.0f ? 3.0f : 2.0f;

        drawFaderCap (g, box (left, cy - capH * 0.5f, capW, capH), r, true,
                      { W, H, r, H > 16.0f ? 0.15f * H : 4.0f, ridgeT, ridgeE, 0.3f });
    }

    void drawLinearLearnHighlight (juce::Graphics& g, const juce::Slider& slider)
    {
        if (! mayDrawLearnHighlight (&slider, true))
            return;

        const auto k = learnHighlightPulse();
        const Colour c (0xff00aaff);
        // Uses the size of the whole slider component, not the track area passed to
        // drawLinearSlider, so the frame surrounds a text box as well.
        const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();

        g.setColour (c.withAlpha (k * 0.55f));
        g.drawRoundedRectangle (box (0.5f, 0.5f, w - 1.0f, h - 1.0f), 3.0f, 2.5f);
        g.setColour (c.withAlpha (k * 0.2f));
        g.drawRoundedRectangle (box (-2.5f, -2.5f, w + 5.0f, h + 5.0f), 5.0f, 1.5f);
    }

    //==============================================================================
    juce::Colour ringColour (const juce::Slider& slider)
    {
        // The steps override one another in turn: the thumb colour, the theme's ring colour if
        // that is transparent, then the dimmed colour.
        auto c = slider.findColour (juce::Slider::thumbColourId);

        if (c.getAlpha() == 0)
            c = ThemePalette::knobRing;

        if ((bool) slider.getProperties().getWithDefault ("ringDimmed", false))
            c = Colour (0xff1a2a10);

        // Only the theme's ring colour is swapped for amber. A thumb colour of its own or a dimmed
        // ring stays as it is.
        if (knobRingAmber && c == ThemePalette::knobRing)
            c = Colour (0xffd49a1e);

        return c;
    }

    void drawKnobBody (juce::Graphics& g, float cx, float cy, float R)
    {
        // The shadow is clear at the centre, darkest 2 px inside the rim and clear again at S. For
        // R = 40, S is 44.4 and the dark stop lies at 38 / 44.4, about 0.86. The clamp keeps that
        // stop strictly between the two ends, and the body painted next hides the inner part.
        const auto S = R + juce::jmax (0.11f * R, 4.0f);
        juce::ColourGradient shadow (Colour (0x00000000), cx, cy, Colour (0x00000000), cx + S, cy, true);
        shadow.addColour (juce::jlimit (0.01, 0.99, (double) ((R - 2.0f) / S)), Colour (0xf0000000));
        g.setGradientFill (shadow);
        fillCircle (g, cx, cy, S);

        auto body = linear (Colour (0xff464646), cx - R, cy - R, Colour (0xff323232), cx + R, cy + R);
        body.addColour (0.35, Colour (0xff222222));
        body.addColour (0.65, Colour (0xff181818));
        g.setGradientFill (body);
        fillCircle (g, cx, cy, R);

        // The number of notches follows the radius: R = 40 gives 68, with limits of 48 and 160.
        const auto n = juce::jlimit (48, 160, (int) (1.7f * R));
        for (int i = 0; i < n; ++i)
        {
            const auto a = juce::MathConstants<float>::twoPi * (float) i / (float) n;
            // The grey runs between 26 and 44, and the absolute sine of 5a makes ten brighter
            // zones around the rim.
            const auto grey = (juce::uint8) (int) (18.0f * std::abs (std::sin (5.0f * a)) + 26.0f);
            strokeLine (g, pointAt (cx, cy, 0.905f * R, a), pointAt (cx, cy, 0.992f * R, a), 0.6f, Colour (grey, grey, grey));
        }

        strokeCircle (g, cx, cy, 0.882f * R, 2.2f, Colour (0xff020604));
        strokeCircle (g, cx, cy, 0.882f * R, 0.4f, Colour (0x405a5a5a));

        // drawRotarySlider computes the same 0.82 R to end its pointer inside this cap, so both
        // factors must match.
        const auto t = 0.82f * R;
        juce::Graphics::ScopedSaveState state (g);
        juce::Path cap;
        cap.addEllipse (cx - t, cy - t, 2.0f * t, 2.0f * t);
        // The clip keeps the rings and the sheen inside the cap; the outermost ring, drawn at
        // radius t, loses its outer half to it.
        g.reduceClipRegion (cap);

        g.setColour (Colour (0xff1e1e1e));
        fillCircle (g, cx, cy, t);

        const auto m = juce::jlimit (12, 38, (int) (t / 2.0f));
        for (int j = 1; j <= m; ++j)
        {
            // The sine varies the grey from 24 to 33 from ring to ring, like turned metal. For t =
            // 32.8 there are 16 rings.
            const auto grey = (juce::uint8) ((int) (9.0f * (0.5f * std::sin (0.72f * (float) j) + 0.5f) + 8.0f) + 16);
            strokeCircle (g, cx, cy, (float) j * t / (float) m, 0.42f, Colour (grey, grey, grey, (juce::uint8) 0x70));
        }

        // The sheen is centred up and to the left of the middle. It has faded out at 0.6 of its
        // radius of 1.1 t, so it ends about 0.66 t from its own centre.
        const auto sx = cx - 0.3f * t, sy = cy - 0.32f * t;
        juce::ColourGradient sheen (Colour (0x0dffffff), sx, sy, Colour (0x00ffffff), sx + 1.1f * t, sy, true);
        sheen.addColour (0.6, Colour (0x00ffffff));
        g.setGradientFill (sheen);
        fillCircle (g, cx, cy, t);
    }

    void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness, Colour c)
    {
        juce::Path arc;
        // The ends are sorted because from can be the larger angle, as with a bipolar knob turned
        // below its middle.
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, juce::jmin (from, to), juce::jmax (from, to), true);
        g.setColour (c);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void drawDotRing (juce::Graphics& g, float cx, float cy, float R, float position, float start, float end,
                      Colour C, const juce::Slider& slider)
    {
        const auto N = (int) slider.getProperties().getWithDefault ("numTicks", 33);
        const auto bipolar = isBipolar (slider);
        // This is where zero lies on the ring: -12 to 12 gives 0.5, -6 to 18 gives 0.25. A bipolar
        // range has a minimum below its maximum, so the divisor is not zero.
        const auto z = bipolar ? (float) (-slider.getMinimum() / (slider.getMaximum() - slider.getMinimum())) : 0.0f;
        const auto dimmed = (bool) slider.getProperties().getWithDefault ("ringDimmed", false);

        Colour G, M, K, Hl, U;
        // The theme's ring colour has its own set of matched shades. Any other colour, amber
        // included, gets its shades derived from C.
        if (C == ThemePalette::knobRing)
        {
            G = Colour (0x1c328c28); M = Colour (0x4c55b437); K = ThemePalette::knobRing; Hl = Colour (0x9ebeeba5); U = Colour (0xff2c461c);
        }
        else
        {
            G = C.withAlpha ((juce::uint8) 0x1c);
            M = C.withAlpha ((juce::uint8) 0x4c);
            K = C;
            Hl = C.brighter (0.6f).withAlpha ((juce::uint8) 0x9e);
            U = C.withMultipliedBrightness (0.34f).withMultipliedSaturation (0.9f).withAlpha ((juce::uint8) 0xe6);
        }

        const auto inner = 1.149f * R;

        for (int k = 0; k < N; ++k)
        {
            // A single tick sits at the start and avoids a division by zero. The default of 33
            // ticks gives 32 steps, and every fourth tick is a long one, nine in total.
            const auto q = N < 2 ? 0.0f : (float) k / (float) (N - 1);
            const auto angle = start + q * (end - start);
            const auto major = k % 4 == 0;
            const auto outer = major ? 1.511f * R : 1.255f * R;
            const auto wd = major ? juce::jmax (0.0383f * R, 1.6f) : juce::jmax (0.0213f * R, 1.0f);

            bool lit;
            // A dimmed ring draws all ticks as lit, in its dark colour. Otherwise the lit ticks
            // run from zero or from the start up to the position, and the 0.01 margin keeps
            // rounding from dropping a tick exactly at either end.
            if (dimmed)
                lit = true;
            else if (bipolar)
                lit = q >= juce::jmin (z, position) - 0.01f && q <= juce::jmax (z, position) + 0.01f;
            else
                lit = q <= position + 0.01f;

            if (lit)
            {
                // Four strokes from wide and faint to narrow and bright make the glow, so the
                // order must be kept.
                strokeRadial (g, cx, cy, angle, inner, outer, 0.106f * R + wd, G);
                strokeRadial (g, cx, cy, angle, inner, outer, 0.043f * R + wd, M);
                strokeRadial (g, cx, cy, angle, inner, outer, wd, K);
                strokeRadial (g, cx, cy, angle, inner, outer, 0.36f * wd, Hl);
            }
            else
            {
                strokeRadial (g, cx, cy, angle, inner, outer, wd, U);
            }
        }

        if (bipolar)
        {
            // The zero mark is drawn for any position and is longer than the long ticks. It needs
            // no tick at that spot, so it shows zero correctly for ranges such as -6 to 18.
            const auto angle = start + z * (end - start);
            const auto gw = juce::jmax (0.045f * R, 1.8f);
            const auto outer = 1.511f * R + 0.06f * R;
            strokeRadial (g, cx, cy, angle, inner, outer, 0.05f * R + gw, M);
            strokeRadial (g, cx, cy, angle, inner, outer, gw, K);
            strokeRadial (g, cx, cy, angle, inner, outer, 0.4f * gw, Hl);
        }
    }
}

//==============================================================================
void VavidAvizizaLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                                float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Degenerate, huge or far-off areas are skipped before any painting.
    if (width <= 2 || height <= 2 || width > 4000 || height > 4000 || x < -2000 || y < -2000)
        return;

    // Every style other than LinearVertical is drawn as a lying fader.
    if (style == juce::Slider::LinearVertical)
    {
        drawUprightFader (g, (float) x, (float) y, (float) width, (float) height, sliderPos, slider);
    }
    else
    {
        // A lying fader needs at least 8 x 4 px; below that the learn highlight is skipped along
        // with it.
        if (width < 8 || height < 4)
            return;

        drawLyingFader (g, (float) x, (float) y, (float) width, (float) height, sliderPos, slider);
    }

    drawLinearLearnHighlight (g, slider);
}

void VavidAvizizaLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                                float start, float end, juce::Slider& slider)
{
    if (width <= 2 || height <= 2 || width > 4000 || height > 4000)
        return;

    const auto R0 = (float) juce::jmin (width, height) * 0.5f;
    if (R0 <= 4.0f)
        return;

    const auto cx = (float) x + (float) width * 0.5f, cy = (float) y + (float) height * 0.5f;
    const auto id = slider.getComponentID();
    const auto ringless = id == "noring" || id.startsWith ("xover_trim_");
    const auto dots = id == "dots";
    // The smaller factor leaves room for the surround: a 100 px knob has R = 31.5, and its long
    // ticks end at 1.511 R, about 47.6, just inside the 50 available. Without a ring the body can
    // be larger.
    const auto R = R0 * (ringless ? 0.86f : 0.63f);
    const auto t = 0.82f * R;
    // position runs from 0 to 1 across the sweep from start to end.
    const auto ang = start + position * (end - start);
    const auto C = ringColour (slider);

    drawKnobBody (g, cx, cy, R);

    if (ringless)
    {
        strokeCircle (g, cx, cy, 1.06f * R, 1.0f, Colour (0x1affffff));
        // Without a ring, two short marks outside the body show the limits of the sweep.
        for (auto a : { start, end })
            strokeRadial (g, cx, cy, a, 1.06f * R + 1.5f, 1.06f * R + juce::jmax (0.16f * R, 3.0f), 1.2f, Colour (0x66b08830));
    }
    else if (dots)
    {
        drawDotRing (g, cx, cy, R, position, start, end, C, slider);
    }
    else
    {
        const auto P = R + juce::jmax (0.06f * R, 2.0f);
        // The dark track covers the whole sweep and lies under the coloured arc.
        strokeArc (g, cx, cy, P, start, end, 4.0f, Colour (0xff0a0806));

        float from = start, to = ang;
        bool shown;

        if (id == "filtLP")
        {
            // This arc runs from the pointer to the upper end, so it grows as the knob is turned
            // down and vanishes near the top. "filtHP" does the opposite and fills from the start.
            from = ang;
            to = end;
            shown = position < 0.99f;
        }
        else if (id == "filtHP")
        {
            shown = position > 0.01f;
        }
        else if (isBipolar (slider))
        {
            // The arc starts at the middle of the sweep, and a small dead zone hides it when the
            // knob is nearly centred.
            from = (start + end) * 0.5f;
            shown = std::abs (position - 0.5f) > 0.015f;
        }
        else
        {
            shown = position > 0.012f;
        }

        if (shown)
        {
            // A wide faint stroke under a narrow strong one gives the arc its glow.
            strokeArc (g, cx, cy, P, from, to, 6.0f, C.withAlpha ((juce::uint8) 0x2e));
            strokeArc (g, cx, cy, P, from, to, 3.0f, C.withAlpha ((juce::uint8) 0xf2));
        }
    }

    // The pointer is built from wide and faint to narrow and bright, starting at the centre. The
    // minimum widths keep it visible on small knobs: at R = 31.5 the third stroke would be 1.26
    // wide and is raised to 1.6.
    strokeRadial (g, cx, cy, ang, 0.0f, 0.99f * t, juce::jmax (0.128f * R, 3.0f), Colour (0x17fff8b9));
    strokeRadial (g, cx, cy, ang, 0.0f, 0.99f * t, juce::jmax (0.064f * R, 2.0f), Colour (0x33faeeb9));
    strokeRadial (g, cx, cy, ang, 0.0f, 0.99f * t, juce::jmax (0.04f * R, 1.6f), Colour (0xf7f4ecc8));
    strokeRadial (g, cx, cy, ang, 1.0f, 0.99f * t - 1.0f, juce::jmax (0.0138f * R, 1.0f), Colour (0x7afffff0));

    if (mayDrawLearnHighlight (&slider, true))
    {
        const auto k = learnHighlightPulse();
        const Colour c (0xff00aaff);

        if (ringless)
        {
            strokeCircle (g, cx, cy, R + 1.5f, 2.0f, c.withAlpha (k * 0.8f));
        }
        else
        {
            // The highlight must clear the ticks, which end at 1.511 R. A ringless knob has none,
            // so its circle stays close to the body.
            strokeCircle (g, cx, cy, 1.511f * R + 4.0f, 2.5f, c.withAlpha (k * 0.55f));
            strokeCircle (g, cx, cy, 1.511f * R + 7.0f, 1.5f, c.withAlpha (k * 0.18f));
        }
    }

    if (! slider.isEnabled())
    {
        // Painted last so that the veil dims the knob together with its surround. Its radius of
        // 1.611 R reaches past the end of the zero mark at 1.571 R.
        g.setColour (ThemePalette::bg.withAlpha ((juce::uint8) 0x8c));
        fillCircle (g, cx, cy, 1.511f * R + 0.1f * R);
    }
}
