/*
 * Paints a toggle button as a sliding switch with an indicator lamp to its right. Everything is
 * derived from the current size and toggle state on each paint, and the hover and pressed flags
 * are ignored. Layers go from back to front: track, labels, knob, then lamp, so reordering the
 * blocks changes what covers what.
 */
#include "lookandfeel/VintageSwitch.h"

#include "lookandfeel/DrawingHelpers.h"

namespace
{
    using juce::Colour;

    // Takes a centre and a diameter, not a radius, and fills with whatever colour or gradient was
    // set last.
    void fillDisc (juce::Graphics& g, float cx, float cy, float diameter)
    {
        g.fillEllipse (cx - diameter * 0.5f, cy - diameter * 0.5f, diameter, diameter);
    }
}

void VintageSwitch::paintButton (juce::Graphics& g, bool, bool)
{
    const auto on = getToggleState();
    const auto w = (float) getWidth(), h = (float) getHeight();
    // At 72 by 24 the track is 44 by 20 starting at x 5, the knob radius is 8, and the knob centre
    // sits at 16 when off and 38 when on. Either way a 3 pixel gap remains between the knob and
    // its end of the track. The 28 pixels taken off the width make room for the lamp, centred at
    // 61.
    const auto u = h - 4.0f;
    const auto tw = w - 28.0f;
    const auto d = u * 0.5f;
    const auto kr = d - 2.0f;
    const auto ky = h * 0.5f;
    const auto kx = on ? tw + 2.0f - kr : kr + 8.0f;
    const auto lx = w - 11.0f, ly = h * 0.5f;
    const juce::Rectangle<float> track (5.0f, 2.0f, juce::jmax (tw, 0.0f), juce::jmax (u, 0.0f));

    g.setColour (Colour (0x8c000000));
    // One pixel wider than the track on each side and two lower, so a dark rim shows beneath it.
    g.fillRoundedRectangle (4.0f, 4.0f, juce::jmax (tw + 2.0f, 0.0f), track.getHeight(), d + 1.0f);

    juce::ColourGradient trackFill (Colour (0xff141210), 0.0f, track.getY(), Colour (0xff181614), 0.0f, track.getBottom(), false);
    trackFill.addColour (0.45, Colour (0xff0c0b09));
    g.setGradientFill (trackFill);
    g.fillRoundedRectangle (track, d);

    {
        // The saved state confines the clip to this block; if it leaked out, the lamp, which lies
        // beyond the track, would be cut away.
        juce::Graphics::ScopedSaveState state (g);
        clipToRoundedRectangle (g, track, d);

        g.setGradientFill (juce::ColourGradient (Colour (0xb3000000), 0.0f, track.getY(), Colour (0x00000000), 0.0f,
                                                 track.getY() + 0.45f * u, false));
        g.fillRect (track);

        if (on)
        {
            g.setGradientFill (juce::ColourGradient (Colour (0x2d782803), track.getX(), 0.0f, Colour (0x00782803), kx, 0.0f, false));
            // The tint fades to nothing at the knob centre, so the fill stops there too.
            g.fillRect (track.withRight (kx));
        }
    }

    g.setFont (juce::Font (5.5f, juce::Font::bold));
    g.setColour (Colour (on ? 0x4c2c2822 : 0x99a09682));
    // Each label box is a knob diameter plus 4 wide and flush with its end of the track: 5 to 25
    // here and 29 to 49 for the other, at 72 by 24.
    g.drawText ("OFF", juce::Rectangle<float> (5.0f, 2.0f, 2.0f * kr + 4.0f, u), juce::Justification::centred, false);
    g.setColour (Colour (on ? 0x99a09682 : 0x4c2c2822));
    g.drawText ("ON", juce::Rectangle<float> (tw + 5.0f - 2.0f * kr - 4.0f, 2.0f, 2.0f * kr + 4.0f, u), juce::Justification::centred, false);

    g.setColour (Colour (0xff000000));
    // The half-pixel inset puts the one-pixel line just inside the track edge.
    g.drawRoundedRectangle (5.5f, 2.5f, tw - 1.0f, u - 1.0f, d - 0.5f, 1.0f);

    g.setColour (Colour (0x66000000));
    fillDisc (g, kx, ky + 1.5f, 2.0f * kr);

    juce::ColourGradient knob (Colour (0xffe8dcc8), kx - 0.25f * kr, ky - 0.28f * kr, Colour (0xffaaaaaa), kx, ky, true);
    knob.addColour (0.45, Colour (0xffe8dcc8));
    knob.addColour (0.78, Colour (0xffe8dcc8));
    g.setGradientFill (knob);
    fillDisc (g, kx, ky, 2.0f * kr);

    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addEllipse (kx - kr, ky - kr, 2.0f * kr, 2.0f * kr);
        g.reduceClipRegion (clip);

        const auto sx = kx - 0.3f * kr, sy = ky - 0.32f * kr;
        // The second point only sets the radius, kr. As the highlight is centred up and to the
        // left, the lower right of the knob gets no sheen.
        juce::ColourGradient sheen (Colour (0x8cffffff), sx, sy, Colour (0x00ffffff), sx + kr, sy, true);
        sheen.addColour (0.4, Colour (0x1effffff));
        g.setGradientFill (sheen);
        fillDisc (g, kx, ky, 2.0f * kr);
    }

    g.setColour (Colour (0x59000000));
    g.drawEllipse (kx - kr, ky - kr, 2.0f * kr, 2.0f * kr, 1.0f);

    if (on)
    {
        // Both gradient points sit on the lamp: how that renders is the framework's business.
        g.setGradientFill (juce::ColourGradient (Colour (0x77ff6800), lx, ly, Colour (0x00ff6800), lx, ly, true));
        fillDisc (g, lx, ly, 24.0f);
        g.setGradientFill (juce::ColourGradient (Colour (0xbbff7800), lx, ly, Colour (0x00ff7800), lx, ly, true));
        fillDisc (g, lx, ly, 15.0f);
    }

    if (on)
    {
        juce::ColourGradient lamp (Colour (0xffffe060), lx - 0.9f, ly - 0.9f, Colour (0xffcc4400), lx, ly, true);
        lamp.addColour (0.45, Colour (0xffff9800));
        g.setGradientFill (lamp);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (Colour (0xff1e1c18), lx - 0.9f, ly - 0.9f, Colour (0xff020604), lx, ly, true));
    }
    // Shared by both states, and painted after the glow so that the lamp body stays on top of it.
    fillDisc (g, lx, ly, 6.0f);

    g.setColour (Colour (0xd9000000));
    g.drawEllipse (lx - 3.0f, ly - 3.0f, 6.0f, 6.0f, 0.5f);

    if (on)
    {
        g.setColour (Colour (0x99ffee99));
        fillDisc (g, lx - 1.65f, ly - 1.74f, 2.1f);
    }
}
