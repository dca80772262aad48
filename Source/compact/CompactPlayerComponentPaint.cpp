/*
 * Draws the whole compact player from layout rectangles and display state held in members, plus
 * the station name and master gain read from the engine. paint lays down the background and
 * border, then calls the section painters, which draw over it; the crossover and playlist sections
 * depend on their show flags. Several painters return early when their rectangle is empty, so an
 * area without room is skipped. Painting has one lasting side effect: drawSeekBar records where
 * the seek bar ended up, which is why paintScreen and paint are not const.
 */
#include "compact/CompactPlayerComponent.h"
#include "engine/AudioEngine.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"

#include <cmath>

namespace
{
    // The extra kerning is a proportion of the font height, so the letter spacing grows with the
    // text.
    juce::Font uiFont (float height, bool bold, float extraKerning = 0.0f)
    {
        return juce::Font (uiTypefaceName(), height, bold ? juce::Font::bold : juce::Font::plain)
            .withExtraKerningFactor (extraKerning);
    }

    // Multiplies the colour channels and leaves alpha alone, so a factor below 1 darkens without
    // making the colour more transparent.
    juce::Colour scaled (juce::Colour c, float factor)
    {
        return juce::Colour::fromFloatRGBA (c.getFloatRed() * factor, c.getFloatGreen() * factor,
                                            c.getFloatBlue() * factor, c.getFloatAlpha());
    }

    /** The part of the image given in fractions of its size, drawn centred into the box. */
    void drawLogoPart (juce::Graphics& g, const juce::Image& image, float x, float y, float w, float h,
                       juce::Rectangle<float> box)
    {
        const auto iw = (float) image.getWidth();
        const auto ih = (float) image.getHeight();
        // Rounding to whole pixels can reach past the image edge, so the result is cut back to the
        // image bounds.
        const auto source = juce::Rectangle<float> (x * iw, y * ih, w * iw, h * ih).toNearestInt()
                                .getIntersection (image.getBounds());

        if (source.isEmpty() || box.isEmpty())
            return;

        g.drawImage (image.getClippedImage (source), box, juce::RectanglePlacement::centred);
    }
}

void CompactPlayerComponent::paint (juce::Graphics& g)
{
    // Has to come first, since it covers the full component.
    g.fillAll (compactBackgroundColour);
    g.setColour (ThemePalette::accent.withAlpha (0.28f));
    g.drawRect (getLocalBounds().toFloat(), 1.2f);

    paintHeader (g);
    paintScreen (g);
    paintLevelMeter (g);
    paintSirenScope (g);
    paintVolume (g);
    paintPresetDisplay (g);

    if (showCrossoverAndPads)
        paintCrossoverSection (g);

    if (showPlaylist)
        paintPlaylistSection (g);
}

void CompactPlayerComponent::paintHeader (juce::Graphics& g) const
{
    // A component shorter than 32 px gets a header of its own height, so the border line below
    // stays visible at the bottom edge.
    const auto headerHeight = juce::jmin (getHeight(), 32);
    g.setColour (ThemePalette::panel);
    g.fillRect (0, 0, getWidth(), headerHeight);
    g.setColour (ThemePalette::border);
    g.fillRect (0, headerHeight - 1, getWidth(), 1);

    if (! logo.isValid())
        return;

    // At the full 32 px this is floor(28 * 0.561) = 15 px.
    const auto h1 = std::floor ((float) (headerHeight - 4) * 0.561f);
    // Width over height of the cropped part in real pixels, which keeps the mark undistorted. A
    // 1000 x 500 logo gives 295 / 280.5, about 1.05, so a 15 px high mark is nearly 16 px wide.
    // The fractions must match those passed to drawLogoPart.
    const auto markAspect = (0.295f * (float) logo.getWidth()) / (0.561f * (float) logo.getHeight());
    const juce::Rectangle<float> first (10.0f, ((float) headerHeight - h1) * 0.5f, h1 * markAspect, h1);
    drawLogoPart (g, logo, 0.0851f, 0.202f, 0.295f, 0.561f, first);

    // The second part is drawn 15% taller than the first, 17.25 px against 15, and placed 6 px to
    // its right; both are centred on the header height.
    const auto h2 = 1.15f * h1;
    const auto wordAspect = (0.4792f * (float) logo.getWidth()) / (0.334f * (float) logo.getHeight());
    const juce::Rectangle<float> second (first.getRight() + 6.0f, ((float) headerHeight - h2) * 0.5f, h2 * wordAspect, h2);
    drawLogoPart (g, logo, 0.4743f, 0.334f, 0.4792f, 0.334f, second);
}

void CompactPlayerComponent::paintScreen (juce::Graphics& g)
{
    if (screenArea.isEmpty())
        return;

    const auto area = screenArea.toFloat();
    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (area, 5.0f);

    g.setColour (juce::Colours::black.withAlpha (0.10f));
    // Faint scan lines: 1 px dark, 1 px clear, inset 2 px at each side.
    for (auto y = area.getY(); y < area.getBottom(); y += 2.0f)
        g.fillRect (area.getX() + 2.0f, y, area.getWidth() - 4.0f, 1.0f);

    g.setColour (juce::Colour (0xff00aa22).withAlpha (radioMode ? 0.55f : 0.28f));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);

    if (fileDragHover)
    {
        g.setColour (ThemePalette::green.withAlpha (0.90f));
        g.drawRoundedRectangle (area.reduced (1.0f), 5.0f, 2.0f);
        g.setColour (ThemePalette::green);
        g.setFont (uiFont (11.0f, true));
        g.drawText ("DROP TO LOAD", area, juce::Justification::centred, false);
    }

    g.setColour (ThemePalette::green.withAlpha (0.06f));
    g.drawRoundedRectangle (area.reduced (2.0f), 4.0f, 1.0f);

    // While a file hovers, the prompt replaces the normal contents. drawSeekBar is not reached, so
    // seekBarArea keeps its value from the last full paint.
    if (fileDragHover)
        return;

    // Rows are sliced off the top of this rectangle in drawing order, so moving or resizing one
    // shifts those after it. With the 7 px trimmed here, the rows and gaps need 7 + 13 + 3 + 18 +
    // 5 + 8 + 5 + 12 = 71 px.
    auto inner = area.reduced (10.0f, 0.0f).withTrimmedTop (7.0f);

    // Status line.
    auto status = inner.removeFromTop (13.0f);
    if (radioMode)
    {
        // Begins as the whole status line and loses its left part to the LIVE badge or the status
        // text, so the station name starts after either.
        auto nameArea = status;

        if (radioOnAir)
        {
            const juce::Rectangle<float> pill (status.getX(), status.getCentreY() - 5.5f, 32.0f, 11.0f);
            g.setColour (juce::Colour (0xffcc2020));
            g.fillRoundedRectangle (pill, 2.5f);
            g.setColour (juce::Colours::white);
            g.setFont (uiFont (8.5f, true));
            g.drawText ("LIVE", pill, juce::Justification::centred, false);
            // The 32 px badge plus a 4 px gap.
            nameArea.removeFromLeft (36.0f);
        }
        else if (radioStatusText.isNotEmpty())
        {
            const auto statusFont = uiFont (9.0f, true);
            g.setColour (juce::Colour (0xffffc845));
            g.setFont (statusFont);
            g.drawText (radioStatusText, status, juce::Justification::centredLeft, false);
            // Measured with the font the text was drawn in; another font would leave the name
            // overlapping it or too far away.
            nameArea.removeFromLeft (statusFont.getStringWidthFloat (radioStatusText) + 6.0f);
        }

        g.setColour (ThemePalette::green);
        g.setFont (uiFont (9.0f, false));
        g.drawText (engine.radio.getStationName(), nameArea, juce::Justification::centredLeft, true);
    }
    else
    {
        const auto playing = isDeck1Playing();
        g.setColour (playing ? ThemePalette::green : juce::Colour (0xff446644));
        g.setFont (uiFont (9.0f, true));
        g.drawText (playing ? "PLAYING" : "STOPPED", status, juce::Justification::centredLeft, false);
    }

    g.setColour (juce::Colour (0xff55ff77));
    g.setFont (uiFont (12.0f, true));
    g.drawText (timeText, status, juce::Justification::centredRight, false);

    // Title line: still when it fits, otherwise a marquee with a 50 px gap once it moves.
    inner.removeFromTop (3.0f);
    const auto titleBox = inner.removeFromTop (18.0f);
    const auto titleFont = uiFont (13.0f, true);
    g.setFont (titleFont);
    g.setColour (ThemePalette::green);
    // Must be measured with the font used for drawing, since this width decides between still text
    // and marquee.
    const auto textWidth = titleFont.getStringWidthFloat (title);

    if (title.isEmpty() || textWidth <= titleBox.getWidth())
    {
        g.drawText (title, titleBox, juce::Justification::centredLeft, false);
    }
    else if (marqueeOffset <= 0.0f)
    {
        // Before it scrolls, a long title ends in an ellipsis rather than in half a letter.
        g.drawText (title, titleBox, juce::Justification::centredLeft, true);
    }
    else
    {
        // One full cycle is the text plus its gap. A 300 px title has a period of 350; at offset
        // 400 the shift is 50, so the first copy starts 50 px left of the box and the second 300
        // px right of its edge. As one leaves, the other takes its place without a jump.
        const auto period = textWidth + 50.0f;
        const auto shift = std::fmod (marqueeOffset, period);
        // drawSingleLineText positions by baseline, not by box, so the baseline is set 3 px above
        // the bottom to leave room for descenders.
        const auto baseline = titleBox.getBottom() - 3.0f;

        // Restores the clip at the end of this block; without it the seek bar and the line below
        // would be clipped to the title box.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (titleBox.toNearestInt());
        g.drawSingleLineText (title, juce::roundToInt (titleBox.getX() - shift), juce::roundToInt (baseline));
        g.drawSingleLineText (title, juce::roundToInt (titleBox.getX() - shift + period), juce::roundToInt (baseline));
    }

    inner.removeFromTop (5.0f);
    drawSeekBar (g, inner.removeFromTop (8.0f));

    inner.removeFromTop (5.0f);
    const auto subLineBox = inner.removeFromTop (12.0f);

    if (noticeShown)
    {
        // A refusal must be read whole: narrowed a little rather than cut.
        g.setColour (juce::Colour (0xffff5a48));
        g.setFont (uiFont (10.0f, true));
        g.drawFittedText (subLine, subLineBox.toNearestInt(), juce::Justification::centredLeft, 1, 0.7f);
    }
    else
    {
        g.setColour (ThemePalette::green);
        g.setFont (uiFont (9.0f, false));
        g.drawText (subLine, subLineBox, juce::Justification::centredLeft, true);
    }
}

void CompactPlayerComponent::drawSeekBar (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Kept in whole pixels as a record of the bar's position, valid once the screen has been
    // painted with its normal contents.
    seekBarArea = area.toNearestInt();

    g.setColour (juce::Colour (0xff051005));
    g.fillRoundedRectangle (area, 2.5f);
    g.setColour (juce::Colour (0xff0a280a));
    g.drawRoundedRectangle (area, 2.5f, 0.8f);

    // At the very start neither the fill nor the knob is drawn, just the empty track.
    if (progress <= 0.001f)
        return;

    // Progress is limited to 0..1 so that the fill stays within the track: 0.25 of a 200 px bar
    // fills 50 px.
    const auto filled = area.withWidth (area.getWidth() * juce::jlimit (0.0f, 1.0f, progress));
    g.setGradientFill (juce::ColourGradient::horizontal (juce::Colour (0xff1a6a1a), filled.getX(), ThemePalette::green, filled.getRight()));
    g.fillRoundedRectangle (filled, 2.0f);

    // Centred on the end of the fill, so at full progress half the knob, 4 px, extends past the
    // track.
    const auto knob = juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ filled.getRight(), area.getCentreY() });
    g.setColour (juce::Colour (0xff55ff77));
    g.fillEllipse (knob);
    g.setColour (juce::Colour (0xff001200));
    g.drawEllipse (knob.withSizeKeepingCentre (7.0f, 7.0f), 0.8f);
}

void CompactPlayerComponent::paintLevelMeter (juce::Graphics& g) const
{
    if (levelMeterArea.isEmpty())
        return;

    const auto area = levelMeterArea.toFloat();
    // The backing plate reaches beyond levelMeterArea, 3 px at the sides and 2 px above and below.
    const auto back = area.expanded (3.0f, 2.0f);
    g.setColour (juce::Colour (0xff050605));
    g.fillRoundedRectangle (back, 3.0f);
    g.setColour (juce::Colour (0xff1a2a1a));
    g.drawRoundedRectangle (back, 3.0f, 0.8f);

    auto columns = area;
    auto labels = columns.removeFromTop (7.0f);
    // Two columns with a 3 px gap. Rounding down keeps the left one on whole pixels and the right
    // one takes the remainder: a width of 20 gives 8 and 9.
    const auto leftWidth = std::floor ((columns.getWidth() - 3.0f) / 2.0f);

    g.setColour (juce::Colour (0xff2a6a2a));
    g.setFont (uiFont (6.5f, true));
    g.drawText ("L", labels.withWidth (leftWidth), juce::Justification::centred, false);
    g.drawText ("R", labels.withTrimmedLeft (leftWidth + 3.0f), juce::Justification::centred, false);

    const auto left = columns.removeFromLeft (leftWidth);
    columns.removeFromLeft (3.0f);
    drawSegmentMeter (g, left, displayLevel);
    drawSegmentMeter (g, columns, displayLevel);
}

void CompactPlayerComponent::drawSegmentMeter (juce::Graphics& g, juce::Rectangle<float> area, float level)
{
    constexpr int segments = 24;
    const auto h = area.getHeight();
    // Rounded to the nearest segment, so 0.5 lights 12 of 24 and levels outside 0..1 light none or
    // all.
    const auto lit = (int) std::nearbyint (juce::jlimit (0.0f, 1.0f, level) * (float) segments);

    for (int i = 0; i < segments; ++i)
    {
        // Segment 0 is at the bottom. Both edges are computed from the full height instead of
        // adding up a rounded step, so the stack fills the area exactly.
        const auto top = area.getY() + (float) (segments - 1 - i) * h / (float) segments;
        const auto bottom = area.getY() + (float) (segments - i) * h / (float) segments;
        const auto height = bottom - top;
        // Leaves a 1 px gap between segments but never draws less than 1 px: a 4 px segment is
        // drawn 3 px high, a 1.5 px one 1 px high.
        const auto drawn = height - 1.0f < 3.0f ? juce::jmax (1.0f, height - 1.0f) : height - 1.0f;

        // Segments 0 to 20 are green, 21 and 22 amber, 23 red. A level of 0.9 lights 22 segments,
        // so the first amber one, 21, is on.
        const auto colour = i <= 20 ? juce::Colour (0xff3cb43c) : i <= 22 ? juce::Colour (0xffcc9020) : juce::Colour (0xffdd3030);
        // Unlit segments stay faintly visible in their own colour, showing the scale.
        g.setColour (i < lit ? colour : colour.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (area.getX(), top, area.getWidth(), drawn);
    }
}

void CompactPlayerComponent::paintSirenScope (juce::Graphics& g) const
{
    if (sirenScopeArea.isEmpty())
        return;

    const auto area = sirenScopeArea.toFloat();
    const auto scopeGreen = juce::Colour (0xff00aa22);

    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (scopeGreen.withAlpha (sirenActive ? 0.50f : 0.28f));
    g.drawRoundedRectangle (area, 3.0f, 0.8f);

    // The centre line and grid dim while the siren runs, so the brighter trace stands out; when
    // idle they are stronger and the trace fades.
    g.setColour (juce::Colour (0xff00cc33).withAlpha (sirenActive ? 0.14f : 0.28f));
    g.fillRect (area.getX(), area.getCentreY(), area.getWidth(), 1.0f);

    g.setColour (scopeGreen.withAlpha (sirenActive ? 0.08f : 0.16f));
    for (auto fraction : { 0.25f, 0.5f, 0.75f })
        g.fillRect (area.getX() + area.getWidth() * fraction, area.getY(), 1.0f, area.getHeight());

    if (! sirenActive)
    {
        g.setColour (scopeGreen.withAlpha (0.16f));
        g.setFont (uiFont (7.0f, true, 0.2f));
        g.drawText ("SIREN", area.reduced (5.0f, 0.0f), juce::Justification::centredRight, false);
    }

    juce::Path trace;
    const auto middle = area.getCentreY();

    for (int j = 0; j < sirenHistorySize; ++j)
    {
        // Dividing by size - 1 puts the first sample on the left edge and the last exactly on the
        // right.
        const auto x = area.getX() + (float) j / (float) (sirenHistorySize - 1) * area.getWidth();
        // Positive samples go up, as y grows downwards. The factor 0.52 lets a full-scale sample
        // overshoot, and the limit then holds it 2 px inside: in a 40 px high scope, 1.0 would
        // rise 20.8 px from the middle at 20 and is held at 2.
        const auto y = juce::jlimit (area.getY() + 2.0f, area.getBottom() - 2.0f, middle - 0.52f * area.getHeight() * sirenHistory[(size_t) j]);

        if (j == 0)
            trace.startNewSubPath (x, y);
        else
            trace.lineTo (x, y);
    }

    g.setColour (sirenActive ? ThemePalette::green.withAlpha (0.90f) : scopeGreen.withAlpha (0.30f));
    g.strokePath (trace, juce::PathStrokeType (1.0f));
}

void CompactPlayerComponent::paintVolume (juce::Graphics& g) const
{
    // Read once, so that the percentage, the fill and the handle agree within one paint even if
    // the gain changes meanwhile.
    const auto gain = engine.masterGain.load();

    if (! volumeLabelArea.isEmpty())
    {
        auto label = volumeLabelArea.toFloat();
        g.setColour (ThemePalette::textdim);
        g.setFont (uiFont (8.5f, true));
        g.drawText ("VOL", label.removeFromLeft (26.0f), juce::Justification::centredLeft, false);

        g.setColour (ThemePalette::text.withAlpha (0.65f));
        g.setFont (uiFont (9.0f, true));
        // The text shows the gain unclamped and cut to a whole number, whereas the bar stops at
        // its end: 1.25 reads "125%" with the handle fully right.
        g.drawText (juce::String ((int) (gain * 100.0f)) + "%", label, juce::Justification::centredRight, false);
    }

    if (volumeBarArea.isEmpty())
        return;

    const auto bar = volumeBarArea.toFloat();
    g.setColour (juce::Colour (0xff0c0a08));
    g.fillRoundedRectangle (bar, 3.0f);
    g.setColour (ThemePalette::text.withAlpha ((juce::uint8) 0x29));
    g.drawRoundedRectangle (bar, 3.0f, 1.4f);

    g.setColour (juce::Colour (0xff1e1a16));
    // Nine marks at tenths of the width, drawn before the fill so that it covers those it passes.
    for (int i = 1; i <= 9; ++i)
        g.fillRect (bar.getX() + bar.getWidth() * (float) i / 10.0f, bar.getY(), 1.0f, bar.getHeight());

    const auto x = bar.getX() + bar.getWidth() * juce::jlimit (0.0f, 1.0f, gain);

    // At silence the fill is left out, but the handle is still drawn at the left end.
    if (gain > 0.001f)
    {
        const auto filled = juce::Rectangle<float>::leftTopRightBottom (bar.getX() + 1.0f, bar.getY() + 1.5f, x, bar.getBottom() - 1.5f);
        g.setGradientFill (juce::ColourGradient::horizontal (scaled (ThemePalette::accent, 0.70422536f), filled.getX(),
                                                             scaled (ThemePalette::accent, 0.5813953f), filled.getRight()));
        g.fillRoundedRectangle (filled, 2.0f);
    }

    // Centred on x and 3 px taller than the bar above and below, so it extends 4 px past the bar
    // at either end of the range.
    const juce::Rectangle<float> handle (x - 4.0f, bar.getY() - 3.0f, 8.0f, bar.getHeight() + 6.0f);
    g.setColour (juce::Colour (0xff1e1814));
    g.fillRoundedRectangle (handle, 2.5f);
    g.setColour (ThemePalette::accent);
    g.fillRect (handle.withSizeKeepingCentre (4.0f, handle.getHeight() - 4.0f));
    g.setColour (ThemePalette::accent.withAlpha (0.70f));
    g.fillRect (handle.getCentreX() - 0.5f, handle.getY() + 1.0f, 1.0f, handle.getHeight() - 2.0f);
    g.setColour (juce::Colour (0xff3d3028));
    g.drawRoundedRectangle (handle, 2.5f, 0.7f);
}

void CompactPlayerComponent::paintPresetDisplay (juce::Graphics& g) const
{
    if (presetDisplayArea.isEmpty())
        return;

    const auto area = presetDisplayArea.toFloat();
    // A negative index means no preset has been chosen, which selects the dim colours and the
    // prompt text.
    const auto chosen = currentPresetIndex >= 0;

    g.setColour (juce::Colour (0xff020604));
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (juce::Colour (0xff009922).withAlpha (chosen ? 0.55f : 0.25f));
    g.drawRoundedRectangle (area, 3.0f, 0.8f);

    // Leaves 6 px at both sides; the lower limit prevents a negative width when the area is
    // narrower than 12 px.
    const auto box = area.withTrimmedLeft (6.0f).withWidth (juce::jmax (0.0f, area.getWidth() - 12.0f));
    g.setColour (chosen ? juce::Colour (0xff66ff88) : juce::Colour (0xff226622));
    g.setFont (uiFont (9.0f, chosen));
    g.drawText (chosen ? currentPresetName : juce::String ("select preset"), box, juce::Justification::centred, true);
}

void CompactPlayerComponent::paintCrossoverSection (juce::Graphics& g) const
{
    // The rows below are fixed offsets from this top edge, so the section moves as a whole when it
    // changes.
    const auto t = crossoverSectionTop;
    const auto width = getWidth();

    g.setColour (ThemePalette::border);
    g.fillRect (6, t, juce::jmax (0, width - 12), 1);

    drawSectionTitle (g, "CROSSOVER  KILL", t + 2);
    drawSeparator (g, t + 44);
    // The label starts at the left edge of a centred 120 px strip rather than being centred
    // itself: a width of 240 puts it at x = 60.
    drawSmallLabel (g, "LINK PAIRS", (width - 120) / 2, t + 51);
    drawSeparator (g, t + 68);
    drawSectionTitle (g, "SAMPLE PADS", t + 74);
}

void CompactPlayerComponent::paintPlaylistSection (juce::Graphics& g) const
{
    g.setColour (ThemePalette::panel);
    g.fillRect (0, playlistSectionTop, getWidth(), playlistSectionHeight);
    g.setColour (ThemePalette::border);
    g.fillRect (4, playlistSectionTop, juce::jmax (0, getWidth() - 8), 1);
}

void CompactPlayerComponent::drawSectionTitle (juce::Graphics& g, const juce::String& text, int y) const
{
    g.setColour (ThemePalette::accent.withAlpha ((juce::uint8) 0xd9));
    g.fillRect (12.0f, (float) y + 1.5f, 2.5f, 8.0f);

    g.setColour (ThemePalette::text.withAlpha ((juce::uint8) 0xe0));
    g.setFont (uiFont (9.0f, true, 0.14f));
    // Starts at 19 to clear the accent bar, which ends at 14.5.
    g.drawText (text, juce::Rectangle<int> (19, y, 193, 11), juce::Justification::centredLeft, false);
}

void CompactPlayerComponent::drawSmallLabel (juce::Graphics& g, const juce::String& text, int x, int y) const
{
    g.setColour (ThemePalette::text.withAlpha ((juce::uint8) 0x75));
    g.setFont (uiFont (7.5f, true, 0.1f));
    g.drawText (text, juce::Rectangle<int> (x, y, 56, 12), juce::Justification::centredLeft, false);
}

void CompactPlayerComponent::drawSeparator (juce::Graphics& g, int y) const
{
    const auto left = 10.0f;
    const auto right = (float) getWidth() - 10.0f;

    // At a width of 20 px or less the two insets meet and there is no line left to draw.
    if (right <= left)
        return;

    // Transparent at both ends, with the visible colour added halfway, so the line fades out to
    // the sides. For a width of 220 it runs from 10 to 210 and is strongest at 110.
    juce::ColourGradient gradient (ThemePalette::accent.withAlpha (0.0f), left, (float) y,
                                   ThemePalette::accent.withAlpha (0.0f), right, (float) y, false);
    gradient.addColour (0.5, ThemePalette::accent.withAlpha ((juce::uint8) 0x38));
    g.setGradientFill (gradient);
    g.fillRect (left, (float) y, right - left, 1.0f);
}
