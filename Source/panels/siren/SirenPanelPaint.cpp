/*
 * Draws the siren panel's background, section boxes, screen and lamps, and the faces of its wave
 * buttons. paint() takes a snapshot of the screen values, draws the body and then, depending on
 * the expanded flag, either the boxes with the full screen or just a mini display. Lamps and the
 * slot message follow in a second pass, after the children have painted. Several helpers skip a
 * rectangle that the layout left empty, so a hidden control gets no decoration. Painting also
 * changes state: it refreshes screen and scopeTab and ends the slot message when its time is up.
 */
#include "panels/siren/SirenPanel.h"

#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/siren/SirenDrawing.h"

#include <cmath>

namespace
{
    const juce::Colour boxFill (0xff020604);
    const juce::Colour teal (0xff4a9080);

    juce::Font boldFont (float size)   { return juce::Font (uiTypefaceName(), size, juce::Font::bold); }

    void drawBoxTab (juce::Graphics& g, juce::Rectangle<float> box, const juce::String& title)
    {
        const auto font = boldFont (10.0f);
        // The tab is 14 high and starts 7 above the box, so it straddles the top edge. It has to
        // be drawn after the box, or the box outline would run through the title.
        const auto tab = juce::Rectangle<float> (box.getX() + 12.0f, box.getY() - 7.0f, font.getStringWidthFloat (title) + 16.0f, 14.0f);
        g.setColour (ThemePalette::panel);
        g.fillRoundedRectangle (tab, 3.5f);
        g.setColour (juce::Colour (0xffaaaaaa).withAlpha (0.7f));
        g.drawRoundedRectangle (tab, 3.5f, 0.9f);
        g.setColour (ThemePalette::text);
        g.setFont (font);
        g.drawText (title, tab, juce::Justification::centred, false);
    }

    void drawSectionBox (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour outline, const juce::String& title)
    {
        if (area.isEmpty())
            return;

        const auto box = area.toFloat();
        g.setColour (boxFill);
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (outline);
        // Moved half a pixel inwards, the 1 pixel stroke falls inside the box instead of half
        // outside it.
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
        drawBoxTab (g, box, title);
    }

    /** A small caption over a row of buttons and a hairline just under the row. */
    void drawRowCaption (juce::Graphics& g, juce::Rectangle<int> box, juce::Rectangle<int> row, const juce::String& caption)
    {
        if (row.isEmpty())
            return;

        g.setColour (ThemePalette::text.withAlpha (0.3f));
        g.setFont (juce::Font (uiTypefaceName(), 8.5f, juce::Font::plain));
        // The lower limit of 80 keeps a caption from being cut to a narrow row. The text starts 13
        // above the row and the hairline lies 3 below it, within the 10 pixels that the layout
        // leaves before the knobs.
        g.drawText (caption, row.getX(), row.getY() - 13, juce::jmax (row.getWidth(), 80), 11, juce::Justification::centredLeft, false);

        g.setColour (ThemePalette::text.withAlpha (0.1f));
        g.fillRect ((float) box.getX() + 8.0f, (float) row.getBottom() + 3.0f, (float) box.getWidth() - 16.0f, 1.0f);
    }

    void drawGlow (juce::Graphics& g, juce::Rectangle<int> around, juce::Colour colour)
    {
        if (around.isEmpty())
            return;

        const auto centre = around.getCentre().toFloat();
        // Gradient and ellipse share this radius, so the colour reaches zero exactly at the rim
        // and leaves no hard edge. Around a knob of 69 by 84 it is 50.4, which extends past the
        // knob on all sides.
        const auto radius = 0.6f * (float) juce::jmax (around.getWidth(), around.getHeight());
        juce::ColourGradient glow (colour.withAlpha (0.16f), centre, colour.withAlpha (0.0f), centre.translated (radius, 0.0f), true);
        g.setGradientFill (glow);
        g.fillEllipse (juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (centre));
    }

    void drawButtonLamp (juce::Graphics& g, juce::Rectangle<int> button, bool lit, juce::Colour litColour,
                         juce::Colour highlight, juce::Colour unlitColour, juce::Colour rim)
    {
        if (button.isEmpty())
            return;

        // Measured from the top right corner, so the lamp keeps its place whatever the button's
        // size: 5.5 to 14.5 pixels in from the right and 3.5 to 12.5 down from the top.
        const auto lamp = juce::Rectangle<float> (9.0f, 9.0f).withCentre ({ (float) button.getRight() - 10.0f, (float) button.getY() + 8.0f });

        if (lit)
        {
            g.setColour (litColour);
            g.fillEllipse (lamp);
            g.setColour (highlight.withAlpha (0.9f));
            g.fillEllipse (juce::Rectangle<float> (3.6f, 3.6f).withCentre (lamp.getCentre().translated (-1.0f, -1.0f)));
        }
        else
        {
            g.setColour (unlitColour);
            g.fillEllipse (lamp);
            g.setColour (rim);
            g.drawEllipse (lamp, 1.0f);
        }
    }
}

//==================================================================================================
void SirenPanel::paint (juce::Graphics& g)
{
    if (getWidth() < 8 || getHeight() < 8)
        return;

    // Taken before the helpers run, so that drawSectionBoxes and drawGlows go by the same zb1
    // value within one paint.
    screen = screenValues();
    drawBody (g);

    if (expanded)
    {
        drawSectionBoxes (g);
        drawScreen (g);
        drawGlows (g);
    }
    else
    {
        // scopeTab holds the area of the SCOPE tab as last drawn. The collapsed panel has no such
        // tab, so the old rectangle must not stay behind.
        scopeTab = {};
        drawMiniDisplay (g);
    }
}

// JUCE calls this after the children have painted. While the panel is collapsed, a slot message is
// neither drawn nor ended here; its end time is tested at the next expanded paint.
void SirenPanel::paintOverChildren (juce::Graphics& g)
{
    // The lamps sit on their buttons and the flash is drawn over everything.
    if (! expanded || getWidth() < 8 || getHeight() < 8)
        return;

    drawLamps (g);
    drawSlotAssignedOverlay (g);
}

void SirenPanel::drawBody (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setGradientFill (juce::ColourGradient::vertical (ThemePalette::panel2, 0.0f, ThemePalette::bg, area.getBottom()));
    g.fillRoundedRectangle (area, 5.0f);

    g.setColour (juce::Colours::black.withAlpha (0.028f));

    for (int y = 0; y < getHeight(); y += 2)
        g.fillRect (0, y, getWidth(), 1);

    g.setColour (ThemePalette::border);
    g.drawRoundedRectangle (area.reduced (0.5f), 5.0f, 1.0f);

    // Read once, so that the green frame and the lamp on the left edge agree within one paint even
    // if the gate changes in between.
    const auto gate = siren.gate.load();

    if (gate)
    {
        g.setColour (ThemePalette::green.withAlpha (0.25f));
        g.drawRoundedRectangle (area.reduced (2.0f), 4.0f, 1.5f);
    }

    const auto lamp = juce::Rectangle<float> (0.0f, 6.0f, 4.0f, juce::jmax (0.0f, area.getHeight() - 12.0f));
    // Scales both ends of the gradient: with the gate on the lamp runs from 0.85 down to 0.34,
    // otherwise from 0.3 down to 0.12.
    const auto opacity = gate ? 0.85f : 0.3f;
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xffe5201c).withAlpha (opacity), lamp.getY(),
                                                       juce::Colour (0xff7a0e0a).withAlpha (0.4f * opacity), lamp.getBottom()));
    g.fillRoundedRectangle (lamp, 2.0f);

    g.setColour (ThemePalette::text);
    g.setFont (sectionTitleFont());
    g.drawText ("DUB SIREN", 12, 4, 130, 22, juce::Justification::centredLeft, true);

    PanelFrameStyle style;
    style.expanded = expanded;
    drawExpandToggle (g, *this, style);
}

void SirenPanel::drawSectionBoxes (juce::Graphics& g)
{
    const auto dimText = ThemePalette::text.withAlpha (0.28f);

    if (! screen.zb1)
    {
        drawSectionBox (g, oscillatorBox, dimText, "OSCILLATOR");
        drawSectionBox (g, lfoBox, teal, "LFO");

        // Spans the whole row, including the wider gap before the sub button. When the layout
        // shows vorlaPanel instead, both buttons are empty, so the union is empty too and
        // drawRowCaption returns at once.
        const auto waveRow = waveButtons[0]->getBounds().getUnion (waveButtons[WaveButton::sub]->getBounds());
        drawRowCaption (g, oscillatorBox, waveRow, "WAVE SHAPE");

        const auto lfoRow = lfoShapeButtons[0]->getBounds().getUnion (lfoShapeButtons[3]->getBounds());
        drawRowCaption (g, lfoBox, lfoRow, "WAVE");

        if (! modPitchButton.getBounds().isEmpty())
        {
            g.setColour (ThemePalette::text.withAlpha (0.3f));
            g.setFont (juce::Font (uiTypefaceName(), 8.5f, juce::Font::plain));
            // The hairline from the call above already crosses the whole LFO box, so just the text
            // is added. Its width of 90 covers both modulation buttons, which together span 87.
            g.drawText ("MODULATES", modPitchButton.getX(), modPitchButton.getY() - 13, 90, 11, juce::Justification::centredLeft, false);
        }
    }

    drawSectionBox (g, delayBox, dimText, "DELAY");
    drawSectionBox (g, effectsBox, dimText, "EFFECTS");
}

void SirenPanel::drawScreen (juce::Graphics& g)
{
    if (screenArea.isEmpty())
    {
        scopeTab = {};
        return;
    }

    const auto box = screenArea.toFloat().expanded (2.0f);
    g.setColour (boxFill);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (teal);
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);

    const auto field = screenArea.toFloat();
    g.setColour (juce::Colour (0xff050805));
    g.fillRoundedRectangle (field, 3.0f);
    g.setColour (juce::Colour (0xff1a1208));
    g.drawRoundedRectangle (field.reduced (0.5f), 3.0f, 1.0f);

    const auto grid = juce::Colour (0xff00aa44);

    for (int q = 1; q <= 3; ++q)
    {
        // The centre line is the brighter one in both directions: q == 2 is half the height here,
        // and v == 3 is half the width below.
        g.setColour (grid.withAlpha (q == 2 ? 0.18f : 0.08f));
        g.fillRect (field.getX(), field.getY() + field.getHeight() * (float) q / 4.0f, field.getWidth(), 1.0f);
    }

    for (int v = 1; v <= 5; ++v)
    {
        g.setColour (grid.withAlpha (v == 3 ? 0.18f : 0.08f));
        g.fillRect (field.getX() + field.getWidth() * (float) v / 6.0f, field.getY(), 1.0f, field.getHeight());
    }

    {
        // The clip ends with this block. The SCOPE tab drawn further down reaches above screenArea
        // and would be cut off if the clip were still in force.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (screenArea);
        drawScreenContent (g, field);
    }

    // From here on the layers go over the trace, so scan lines, shading and glass tint it as well
    // as the background.
    g.setColour (juce::Colours::black.withAlpha (0.1f));

    for (auto y = field.getY(); y < field.getBottom(); y += 3.0f)
        g.fillRect (field.getX(), y, field.getWidth(), 1.0f);

    // Two dark bands cover the top and bottom 35 percent and fade out towards the middle, which
    // leaves the central 30 percent unshaded.
    const auto shade = 0.35f * field.getHeight();
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.25f), field.getY(),
                                                       juce::Colours::transparentBlack, field.getY() + shade));
    g.fillRect (field.withHeight (shade));
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::transparentBlack, field.getBottom() - shade,
                                                       juce::Colours::black.withAlpha (0.25f), field.getBottom()));
    g.fillRect (field.withTrimmedTop (field.getHeight() - shade));

    juce::ColourGradient glass (ThemePalette::green.withAlpha (0.05f), field.getCentre(),
                                juce::Colours::transparentBlack, field.getTopLeft(), true);
    g.setGradientFill (glass);
    g.fillRoundedRectangle (field, 3.0f);

    // Last, so that the glass never covers the part of the tab that reaches into the screen.
    const auto font = boldFont (10.0f);
    // The extra 25 makes room for the arrow and the side margins; the upper limit keeps the tab
    // inside the frame when the screen is narrow.
    const auto tabWidth = juce::jmin (font.getStringWidthFloat ("SCOPE") + 25.0f, box.getWidth() - 4.0f);
    const auto tab = juce::Rectangle<float> (box.getCentreX() - tabWidth / 2.0f, box.getY() - 5.0f, tabWidth, 13.0f);
    // Rounded outwards, so the recorded area covers the whole drawn tab. It is in panel
    // coordinates and follows the tab at each expanded paint.
    scopeTab = tab.getSmallestIntegerContainer();
    g.setColour (ThemePalette::panel);
    g.fillRoundedRectangle (tab, 3.5f);
    g.setColour (teal.withAlpha (0.6f));
    g.drawRoundedRectangle (tab, 3.5f, 0.9f);
    g.setColour (ThemePalette::green);
    g.setFont (font);
    // Centring in the tab less its last 9 pixels makes the text end 17 before the right edge at
    // full tab width, clear of the arrow, which takes up 7 to 13.
    g.drawText ("SCOPE", tab.withTrimmedRight (9.0f), juce::Justification::centred, false);

    juce::Path arrow;
    const auto ax = tab.getRight() - 10.0f, ay = tab.getCentreY();
    arrow.addTriangle (ax - 3.0f, ay - 1.5f, ax + 3.0f, ay - 1.5f, ax, ay + 2.0f);
    g.fillPath (arrow);
}

void SirenPanel::drawScreenContent (juce::Graphics& g, juce::Rectangle<float> field)
{
    if (isSounding())
    {
        const auto content = field.reduced (2.0f, 4.0f);

        switch (displayMode)
        {
            case 0: drawPitchHistory (g, content, true); break;
            case 1: drawScrollingWaveform (g, content); break;
            case 4: drawClassicDisplay (g, content); break;
            case 5: drawNoteLadder (g, content); break;
            default:
            {
                // Splits the screen into a wave strip above and the pitch history below. A content
                // height of 248 gives a strip of 72.4, a divider at 74.4 and a history that starts
                // at 76.4. The lower limit of zero matters on a very low screen, where 30 percent
                // is less than the 2 taken off.
                const auto stripHeight = juce::jmax (0.0f, 0.3f * content.getHeight() - 2.0f);
                const auto strip = content.withHeight (stripHeight);
                drawWaveStrip (g, strip);

                g.setColour (teal.withAlpha (0.25f));
                g.fillRect (content.getX(), strip.getBottom() + 2.0f, content.getWidth(), 1.0f);
                drawPitchHistory (g, content.withTrimmedTop (stripHeight + 4.0f), false);

                g.setColour (juce::Colour (0xffbff0e0).withAlpha (0.16f));
                g.fillRect (content.getRight() - 1.0f, content.getY(), 1.0f, content.getHeight());
                break;
            }
        }

        return;
    }

    const auto content = field.reduced (6.0f, 5.0f);

    // The default case keeps its preview in the same upper share that the wave strip has while
    // sounding. Modes 1 and 4 are paired here as they are in drawMiniDisplay.
    switch (displayMode)
    {
        case 1: case 4: drawIdlePreview (g, content); break;
        case 0: case 5: drawIdleLfo (g, content); break;
        default: drawIdlePreview (g, content.withHeight (juce::jmax (0.0f, 0.3f * content.getHeight() - 2.0f))); break;
    }
}

void SirenPanel::drawGlows (juce::Graphics& g)
{
    // Painted before the children, so this tint lies under the trigger and hold buttons and
    // extends 3 pixels beyond them. It doesn't depend on the gate, unlike the glows below.
    const auto plate = triggerButton.getBounds().getUnion (holdButton.getBounds());

    if (! plate.isEmpty())
    {
        g.setColour (juce::Colour (0xffdd6644).withAlpha (0.05f));
        g.fillRoundedRectangle (plate.toFloat().expanded (3.0f), 4.0f);
    }

    if (! siren.gate.load())
        return;

    // With vorlaPanel shown, these four knobs have empty bounds and drawGlow skips them even when
    // zb1 is off. The knobs in the second loop are placed for both engines.
    if (! screen.zb1)
        for (auto* k : { pitchKnob.get(), modRateKnob.get(), modDepthKnob.get(), toneKnob.get() })
            drawGlow (g, k->getBounds(), juce::Colour (0xffff8800));

    for (auto* k : { delaySendKnob.get(), reverbSendKnob.get(), outputKnob.get() })
        drawGlow (g, k->getBounds(), juce::Colour (0xffd49a1e));
}

void SirenPanel::drawLamps (juce::Graphics& g)
{
    // The trigger lamp follows the gate and the hold lamp follows holdLatched. These are separate
    // states, so one lamp tells nothing about the other.
    drawButtonLamp (g, triggerButton.getBounds(), siren.gate.load(), juce::Colour (0xffff6644), juce::Colour (0xffffccaa),
                    juce::Colour (0xff3a1810), juce::Colour (0xffcc2020).withAlpha (0.4f));
    drawButtonLamp (g, holdButton.getBounds(), holdLatched, juce::Colour (0xffff9800), juce::Colour (0xffffe0b0),
                    juce::Colour (0xff2a2010), ThemePalette::border);

    if (! holdButton.getBounds().isEmpty())
    {
        g.setColour (ThemePalette::border.withAlpha (0.5f));
        g.drawRoundedRectangle (holdButton.getBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
    }
}

void SirenPanel::drawMiniDisplay (juce::Graphics& g)
{
    if (miniDisplayArea.isEmpty())
        return;

    const auto box = miniDisplayArea.toFloat();
    g.setColour (boxFill);
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (teal.withAlpha (0.4f));
    g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);

    if (! isSounding())
        return;

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (miniDisplayArea);

    const auto tremRate = siren.tremRate.load(), tremDepth = siren.tremDepth.load();

    // The order of the tests sets the priority: a modulation depth above 0.48 wins over tremolo,
    // and the flat line is left for when neither applies.
    if (siren.modDepth.load() > 0.48f)
    {
        if (displayMode == 1 || displayMode == 4)
            drawCompactWave (g, box.reduced (2.0f));
        else
            drawCompactHistory (g, box.reduced (2.0f));
    }
    else if (tremRate > 0.01f && tremDepth > 0.01f)
    {
        // The number of cycles across the box, not a true time scale: a rate of 10 gives 6, while
        // rates up to 5 give 3 and rates from about 16.7 give 10.
        const auto cycles = juce::jlimit (3.0f, 10.0f, 0.6f * tremRate);
        const auto high = box.getY() + 0.12f * box.getHeight();
        // Depth moves just the lower level. At 0.5 it lies 75 percent down the box and at 1 on the
        // bottom edge, while the upper level stays at 12 percent.
        const auto low = box.getY() + box.getHeight() * (0.5f + 0.5f * juce::jlimit (0.0f, 1.0f, tremDepth));
        juce::Path path;
        const auto width = juce::jmax (1, (int) box.getWidth());

        for (int i = 0; i < width; ++i)
        {
            // The position within the current cycle, from 0 to 1, shifted by sweepPhase so that
            // the pattern moves as the phase does. With 6 cycles over 85 pixels and phase 0, pixel
            // 10 gives 0.71, in the second half, and so takes the low level.
            const auto cycle = std::fmod ((float) i / (float) width * cycles + sweepPhase, 1.0f);
            const auto y = cycle < 0.5f ? high : low;
            const auto x = box.getX() + (float) i;

            if (i == 0)
                path.startNewSubPath (x, y);
            else
            {
                // Going across at the old height first and then straight up or down keeps the
                // edges vertical; a single line to the new point would slant them.
                path.lineTo (x, path.getCurrentPosition().y);
                path.lineTo (x, y);
            }
        }

        // The same path is stroked twice, wide and faint first, then thin and bright, which gives
        // the trace a soft halo.
        g.setColour (ThemePalette::green.withAlpha (0.1f));
        g.strokePath (path, juce::PathStrokeType (2.5f));
        g.setColour (ThemePalette::green.withAlpha (0.7f));
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }
    else
    {
        // The opacity swings between 0.20 and 0.24 with the phase, so the resting line shimmers
        // slightly.
        g.setColour (ThemePalette::green.withAlpha (0.22f + 0.02f * std::sin (31.0f * sweepPhase)));
        g.fillRect (box.getX() + 2.0f, box.getCentreY(), box.getWidth() - 4.0f, 1.0f);
    }
}

void SirenPanel::drawSlotAssignedOverlay (juce::Graphics& g)
{
    // Anything outside 0 to 3 means there is no message, and the test also protects the index into
    // setSlotButtons below.
    if (assignedSlot < 0 || assignedSlot > 3)
        return;

    const auto now = juce::Time::getMillisecondCounter();

    if (now >= assignedUntil)
    {
        // The message is ended by the first paint that comes after its time, so later paints
        // return at the test above.
        assignedSlot = -1;
        return;
    }

    const auto remaining = (float) (assignedUntil - now);
    // Two fades run side by side. The button highlight dims over the last 1500 ms, while the
    // badge, through b below, stays at full strength until the last 350 ms. With 750 ms left the
    // highlight is at half and the badge still at full.
    const auto fade = juce::jlimit (0.0f, 1.0f, remaining / 1500.0f);
    const auto green = juce::Colour (0xff22dd66);
    const auto button = setSlotButtons[(size_t) assignedSlot]->getBounds();

    if (button.getWidth() > 4)
    {
        // The sine is first mapped to 0 to 1 and then to 0.45 to 1, so the highlight pulses
        // without going out until the fade takes it down. At 0.018 per millisecond one pulse lasts
        // about 349 ms.
        const auto pulse = ((std::sin ((float) now * 0.018f) * 0.5f + 0.5f) * 0.55f + 0.45f) * fade;
        g.setColour (green.withAlpha (pulse / 4.0f));
        g.fillRoundedRectangle (button.toFloat(), 4.0f);
        g.setColour (green.withAlpha (pulse));
        g.drawRoundedRectangle (button.toFloat(), 4.0f, 2.5f);
    }

    const auto text = "S" + juce::String (assignedSlot + 1) + "  ASSIGNED";
    const auto font = boldFont (13.0f);
    const auto width = juce::jmax (font.getStringWidthFloat (text) + 34.0f, 120.0f);
    // Centred across the panel with its lower edge 10 pixels above the bottom (38 - 28).
    const auto badge = juce::Rectangle<float> (((float) getWidth() - width) / 2.0f, (float) getHeight() - 38.0f, width, 28.0f);
    const auto b = juce::jlimit (0.0f, 1.0f, remaining / 350.0f);

    g.setColour (juce::Colour (0xff0e1a0e).withAlpha (0.92f * b));
    g.fillRoundedRectangle (badge, 7.0f);
    g.setColour (green.withAlpha (0.9f * b));
    g.drawRoundedRectangle (badge, 7.0f, 1.5f);
    g.setColour (juce::Colours::white.withAlpha (b));
    g.setFont (font);
    g.drawText (text, badge, juce::Justification::centred, false);
}

//==================================================================================================
void SirenPanel::WaveButton::paint (juce::Graphics& g)
{
    const auto body = getLocalBounds().toFloat().reduced (1.5f);
    constexpr float corner = 2.5f;

    if (selected)
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1e1c1a), body.getY(), juce::Colour (0xff141210), body.getBottom()));
        g.fillRoundedRectangle (body, corner);

        // Radial glow from a whitened centre to a dark rim at 0.65 of the width. The extra stop at
        // 0.55 holds the colour near full brightness over the inner half, so the face looks lit
        // from within.
        juce::ColourGradient glow (colour.interpolatedWith (juce::Colours::white, 0.5f), body.getCentre(),
                                   colour.withMultipliedBrightness (0.3f), body.getCentre().translated (0.65f * body.getWidth(), 0.0f), true);
        glow.addColour (0.55, colour.withMultipliedBrightness (0.8f));
        g.setGradientFill (glow);
        g.fillRoundedRectangle (body, corner);

        g.setColour (juce::Colours::black.withAlpha (0.09f));

        // Scan lines and the pale upper half go over the glow but under the glyph, which therefore
        // stays crisp.
        for (auto y = body.getY(); y < body.getBottom(); y += 2.0f)
            g.fillRect (body.getX(), y, body.getWidth(), 1.0f);

        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRoundedRectangle (body.withHeight (body.getHeight() / 2.0f), corner);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1c1814), body.getY(), juce::Colour (0xff120f0a), body.getBottom()));
        g.fillRoundedRectangle (body, corner);

        // Hovering raises the white at the top edge from 0.02 to 0.08. A selected button takes the
        // other branch and shows no hover effect.
        const auto lift = isMouseOver() ? 0.06f : 0.0f;
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::white.withAlpha (0.02f + lift), body.getY(),
                                                           juce::Colours::black.withAlpha (0.2f), body.getBottom()));
        g.fillRoundedRectangle (body, corner);

        g.setColour (colour.withAlpha (0.22f));
        g.drawRoundedRectangle (body, corner, 0.8f);
    }

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (body.reduced (0.5f), corner, 1.0f);

    const auto glyphColour = selected ? juce::Colours::black : juce::Colour (0xffaaaaaa);
    // For a button of 28 by 26 the body is 25 by 23, which makes the glyph area 16 wide and about
    // 12.9 high.
    const auto gw = 0.64f * body.getWidth(), gh = 0.56f * body.getHeight();
    const auto glyph = juce::Rectangle<float> (gw, gh).withCentre (body.getCentre());
    juce::Path path;
    constexpr int steps = 24;

    // Traces one period of shape, called with p from 0 to 1 and expected to return -1 to 1, as 24
    // straight segments. The value is subtracted because y grows downwards; a positive lower moves
    // the whole curve down.
    const auto addCurve = [&] (auto&& shape, float amplitude, float lower)
    {
        for (int i = 0; i <= steps; ++i)
        {
            const auto p = (float) i / (float) steps;
            const auto y = glyph.getCentreY() + lower - shape (p) * amplitude * gh / 2.0f;
            const auto x = glyph.getX() + p * gw;

            if (i == 0) path.startNewSubPath (x, y);
            else path.lineTo (x, y);
        }
    };

    const auto twoPi = juce::MathConstants<float>::twoPi;

    switch (kind)
    {
        case sine:     addCurve ([&] (float p) { return std::sin (twoPi * p); }, 1.0f, 0.0f); break;
        // Starts at zero like the sine, reaches 1 at a quarter, falls through 0 at a half to -1 at
        // three quarters, then climbs back to zero.
        case triangle: addCurve ([] (float p) { return p < 0.25f ? 4.0f * p : p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f; }, 1.0f, 0.0f); break;
        case saw:
            // Two ramps, each followed by a vertical drop, drawn as straight lines so that the
            // corners don't depend on where the curve steps fall.
            path.startNewSubPath (glyph.getX(), glyph.getBottom());
            path.lineTo (glyph.getCentreX(), glyph.getY());
            path.lineTo (glyph.getCentreX(), glyph.getBottom());
            path.lineTo (glyph.getRight(), glyph.getY());
            path.lineTo (glyph.getRight(), glyph.getBottom());
            break;
        case pulse:
        {
            // The level stays high for three quarters of the width and low for the rest.
            const auto edge = glyph.getX() + 0.75f * gw;
            path.startNewSubPath (glyph.getX(), glyph.getBottom());
            path.lineTo (glyph.getX(), glyph.getY());
            path.lineTo (edge, glyph.getY());
            path.lineTo (edge, glyph.getBottom());
            path.lineTo (glyph.getRight(), glyph.getBottom());
            break;
        }
        default:
            // Takes in sub and any kind without a case of its own: a sine at 55 percent of the
            // height, moved down by a quarter of that amplitude, which is about 0.9 pixels at a
            // glyph height of 12.9.
            addCurve ([&] (float p) { return std::sin (twoPi * p); }, 0.55f, 0.25f * 0.55f * gh / 2.0f);
            break;
    }

    g.setColour (glyphColour);
    g.strokePath (path, juce::PathStrokeType (selected ? 1.7f : 1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    if (kind == sub)
    {
        g.setFont (juce::Font (uiTypefaceName(), 8.0f, juce::Font::bold));
        g.drawText ("-1", body.withTrimmedRight (1.0f).withTrimmedBottom (0.5f), juce::Justification::bottomRight, false);
    }

    // Comes last, so that neither the face nor the glyph covers it, and gets the same body and
    // corner as the face to match its outline.
    SirenDrawing::drawLearnHighlight (g, *this, body, corner);
}
