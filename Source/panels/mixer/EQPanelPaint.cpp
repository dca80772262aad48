/*
 * Draws everything on the equaliser panel that is not a child control, plus the mode switch's own
 * face. Positions mostly come from the bounds of the switch, faders, knobs and value labels, so
 * the layout must have run before a paint shows anything useful; the helpers that follow such
 * bounds return early while they are empty. Expanded, the panel paints either the graphic scale or
 * the parametric group boxes, depending on graphicMode. Collapsed, it paints one line built from
 * the processor's band records rather than from the sliders. JUCE paints child components after
 * their parent, so all of the panel's own drawing lies beneath the controls.
 */
#include "panels/mixer/EQPanel.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"

#include <cmath>

namespace
{
    juce::Font monospacedBold (float height)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::bold);
    }

    // One style is built per paint and handed to both the frame and the expand toggle, so the two
    // cannot disagree about the expanded state.
    PanelFrameStyle frameStyle (bool expanded)
    {
        PanelFrameStyle style;
        style.expanded = expanded;
        style.accentColour = juce::Colour (0xffefa403);
        style.showAccent = true;
        return style;
    }

    /** "20", "500", "1K", "1.2K", "12K": the caption above a graphic fader. */
    juce::String graphicCaption (float hz)
    {
        // From 10 kHz up the fraction is cut off, not rounded, to keep the caption narrow: 12500
        // gives "12K".
        if (hz >= 10000.0f)
            return juce::String ((int) (hz / 1000.0f)) + "K";

        if (hz >= 1000.0f)
        {
            // Whole thousands drop the decimal, so 2000 reads "2K" and not "2.0K", while 1600
            // falls through to "1.6K".
            if (std::fmod (hz, 1000.0f) == 0.0f)
                return juce::String ((int) (hz / 1000.0f)) + "K";

            return juce::String (hz / 1000.0f, 1) + "K";
        }

        // Truncates as well: 31.5 would read "31".
        return juce::String ((int) hz);
    }

    // Both tables are indexed by the same group number, 0 to 3, in paintBandGroups, so their order
    // and length must stay in step.
    const char* const groupNames[] { "SUB", "BASS", "MID", "HIGH" };
    const juce::uint32 groupColours[] { 0xffcc2020, 0xffff9800, 0xff40c060, 0xff80b0e0 };
}

juce::StringArray EQPanel::summaryEntries() const
{
    juce::StringArray entries;

    for (int b = 0; b < EQPresets::numBands; ++b)
    {
        const auto& record = processor.band[(size_t) b];

        // Disabled bands are left out whatever their gain. Only the plus sign is added by hand,
        // because a negative number already brings its minus: 3 gives "+3.0", -2.5 gives "-2.5".
        if (record.enabled && std::abs (record.gain) >= 0.1f)
            entries.add (juce::String (EQPresets::bandRanges[(size_t) b].name) + " "
                         + (record.gain >= 0.0f ? "+" : "") + juce::String (record.gain, 1));
    }

    return entries;
}

juce::String EQPanel::summaryText() const
{
    const auto entries = summaryEntries();
    // "FLAT" also appears when bands have gain but none of them is enabled.
    return entries.isEmpty() ? juce::String ("FLAT") : entries.joinIntoString ("   ");
}

void EQPanel::paint (juce::Graphics& g)
{
    if (getWidth() <= 3 || getHeight() <= 3)
        return;

    const auto style = frameStyle (expanded);
    drawPanelFrame (g, *this, style);

    if (expanded)
    {
        paintModeCaptions (g);

        if (graphicMode)
            paintGraphicScale (g);
    }

    drawExpandToggle (g, *this, style);

    if (! expanded)
        paintSummary (g);
    else if (! graphicMode)
        paintBandGroups (g);
}

void EQPanel::paintModeCaptions (juce::Graphics& g)
{
    // The captions hang off the switch: the left box is 96 wide and starts 100 before it, leaving
    // the same 4 pixel gap as on the right.
    const auto s = modeSwitch.getBounds();

    if (s.isEmpty())
        return;

    g.setFont (monospacedBold (11.0f));
    const auto dim = juce::Colour (0xff4a4035);

    g.setColour (graphicMode ? dim : ThemePalette::text);
    g.drawText ("PARAMETRIC", s.getX() - 100, s.getY(), 96, s.getHeight(), juce::Justification::centredRight, false);

    g.setColour (graphicMode ? ThemePalette::text : dim);
    g.drawText ("GRAPHIC", s.getRight() + 4, s.getY(), 90, s.getHeight(), juce::Justification::centredLeft, false);
}

void EQPanel::paintGraphicScale (juce::Graphics& g)
{
    const auto& first = graphicFaders.front();

    if (first.getBounds().isEmpty())
        return;

    const auto& last = graphicFaders.back();
    // The first fader supplies the vertical geometry for the whole scale, so the faders must share
    // one top, height and value range for the lines to fit them all.
    const auto top = (float) first.getY(), height = (float) first.getHeight();

    // The look-and-feel keeps the thumb's travel inside the fader, so the scale follows the
    // fader's own positions rather than its whole height.
    const auto scaleY = [&] (int db) { return top + (float) first.getPositionOfValue ((double) db); };

    g.setColour (juce::Colour (0xff2a2520));

    // Draws each fader's left edge; the right edge of the last one is added after the loop to
    // close the grid.
    for (auto& fader : graphicFaders)
        g.fillRect ((float) fader.getX() - 0.5f, top, 1.0f, height);

    g.fillRect ((float) last.getRight() - 0.5f, top, 1.0f, height);

    for (int db = -12; db <= 12; db += 2)
    {
        const auto y = scaleY (db);

        // The zero line runs unbroken across all the faders, whereas the other ticks are drawn
        // separately inside each one.
        if (db == 0)
        {
            g.setColour (juce::Colour (0xff6060ff).withAlpha (0.7f));
            g.drawLine ((float) first.getX() - 2.0f, y, (float) last.getRight() + 2.0f, y, 1.5f);
            continue;
        }

        // Multiples of 4 dB are the stronger lines, and these are the same values that get a
        // number in the label loop below.
        const auto major = db % 4 == 0;
        g.setColour (juce::Colours::white.withAlpha (major ? 0.5f : 0.22f));

        for (auto& fader : graphicFaders)
            g.drawLine ((float) fader.getX() + 1.5f, y, (float) fader.getRight() - 1.5f, y, major ? 0.7f : 0.5f);
    }

    g.setFont (monospacedBold (11.0f));

    for (int db = -12; db <= 12; db += 4)
    {
        // Half of the 14 pixel text box is subtracted so that the number is centred on its line.
        const auto y = juce::roundToInt (scaleY (db)) - 7;
        const auto text = (db > 0 ? "+" : "") + juce::String (db);
        g.setColour (db == 0 ? juce::Colour (0xffff9800).withAlpha (0.9f) : ThemePalette::text.withAlpha (0.55f));
        g.drawText (text, 1, y, 30, 14, juce::Justification::centredRight, false);
        g.drawText (text, getWidth() - 32, y, 30, 14, juce::Justification::centredLeft, false);
    }

    g.setFont (monospacedBold (10.0f));
    g.setColour (ThemePalette::text);

    for (int i = 0; i < EQPresets::numGraphicBands; ++i)
    {
        const auto& fader = graphicFaders[(size_t) i];
        // The caption box is 5 pixels wider than the fader on each side and ends 3 pixels above
        // it.
        g.drawText (graphicCaption (EQProcessor::graphicCentres[(size_t) i]),
                    fader.getX() - 5, fader.getY() - 17, fader.getWidth() + 10, 14, juce::Justification::centred, false);
    }
}

void EQPanel::paintBandGroups (juce::Graphics& g)
{
    const auto& firstGain = bands.front().gain;

    if (firstGain.getBounds().isEmpty())
        return;

    const auto w = getWidth();
    const auto top = (float) firstGain.getY() - 4.0f;
    // The value labels are dereferenced without a check here and in the loop at the end, so they
    // must be built before the first gain knob receives bounds.
    const auto bottom = (float) bands.front().freqValue->getBottom() + 4.0f;

    for (int grp = 0; grp < 4; ++grp)
    {
        // Each group spans two of eight equal columns between 6 pixel margins, and inner edges
        // give up 2 pixels each to leave a gap of 4. With w = 812, group 0 ends at 204 and group 1
        // runs from 208 to 404. Multiplying before the float division avoids integer rounding.
        const auto left = 6.0f + (float) (2 * grp * (w - 12)) / 8.0f + (grp > 0 ? 2.0f : 0.0f);
        const auto right = grp == 3 ? (float) (w - 6) : 6.0f + (float) ((2 * grp + 2) * (w - 12)) / 8.0f - 2.0f;
        const juce::Colour colour (groupColours[grp]);

        g.setColour (colour.withAlpha (0.35f));
        g.drawRoundedRectangle (left, top, right - left, bottom - top, 5.0f, 1.0f);

        // The tab straddles the top edge of the box, and filling it with the panel colour hides
        // the outline behind the group name.
        const juce::Rectangle<float> tab ((left + right) / 2.0f - 18.0f, top - 7.0f, 36.0f, 14.0f);
        g.setColour (ThemePalette::panel);
        g.fillRoundedRectangle (tab, 3.0f);
        g.setColour (colour.withAlpha (0.5f));
        g.drawRoundedRectangle (tab, 3.0f, 0.8f);
        g.setColour (colour);
        g.setFont (juce::Font (uiTypefaceName(), 10.0f, juce::Font::bold));
        g.drawText (groupNames[grp], tab, juce::Justification::centred, false);
    }

    for (int b = 0; b < EQPresets::numBands; ++b)
    {
        // These backgrounds sit under the gain and frequency labels and are 70 % of the label's
        // width; the Q label gets none.
        for (auto* label : { bands[(size_t) b].gainValue.get(), bands[(size_t) b].freqValue.get() })
        {
            const auto area = label->getBounds().toFloat();
            const auto box = area.withSizeKeepingCentre (area.getWidth() * 0.7f, area.getHeight() - 2.0f);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0e0a04), 0.0f, box.getY(),
                                                     juce::Colour (0xff050402), 0.0f, box.getBottom(), false));
            g.fillRoundedRectangle (box, 0.35f * box.getHeight());
            // The cast selects the 0 to 255 overload of withAlpha rather than the 0 to 1 float
            // one; 0x66 is 40 %.
            g.setColour (bandColour (b).withAlpha ((juce::uint8) 0x66));
            g.drawRoundedRectangle (box, 0.35f * box.getHeight(), 0.7f);
        }
    }
}

void EQPanel::paintSummary (juce::Graphics& g)
{
    const auto entries = summaryEntries();
    // Keeps 68 pixels clear on the left and 80 on the right; the width is held at zero when the
    // panel is narrower than that.
    const juce::Rectangle<int> area (68, 8, juce::jmax (getWidth() - 148, 0), getHeight() - 16);
    const auto fontHeight = entries.size() > 4 ? 10.0f : 12.0f;

    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), fontHeight, juce::Font::plain));
    g.setColour (ThemePalette::text.withAlpha ((juce::uint8) (entries.isEmpty() ? 0xbf : 0xd9)));
    // The final true lets JUCE shorten the line with an ellipsis if it still does not fit in the
    // smaller font.
    g.drawText (summaryText(), area, juce::Justification::centred, true);
}

//==================================================================================================
void EQPanel::EQModeSwitch::mouseDown (const juce::MouseEvent&)
{
    // The state flips before the callback runs, so a listener reading either the argument or the
    // field sees the new mode. Assigning the field directly neither repaints nor notifies.
    state = ! state;
    repaint();

    if (onChange)
        onChange (state);
}

void EQPanel::EQModeSwitch::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    if (bounds.getWidth() < 8.0f || bounds.getHeight() < 4.0f)
        return;

    const auto lampRadius = juce::jmin (3.0f, bounds.getHeight() * 0.15f);
    // The inset leaves room for a lamp at each end. At a height of 20 the lamp radius is 3, so the
    // track starts 8 pixels in and is 18 high.
    const auto track = bounds.reduced (lampRadius * 2.0f + 2.0f, 1.0f);
    const auto radius = track.getHeight() / 2.0f;

    g.setColour (juce::Colour (0x8c000000));
    g.fillRoundedRectangle (track.translated (0.0f, 1.0f), radius);

    juce::ColourGradient trackFill (juce::Colour (0xff181614), 0.0f, track.getY(),
                                    juce::Colour (0xff141210), 0.0f, track.getBottom(), false);
    trackFill.addColour (0.45, juce::Colour (0xff0c0b09));
    g.setGradientFill (trackFill);
    g.fillRoundedRectangle (track, radius);

    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), juce::jmax (6.5f, 0.44f * track.getHeight()), juce::Font::bold));
    // The letters occupy two square boxes that meet at the middle of the track, and the active
    // mode's letter is the brighter one.
    const auto letterBox = track.getHeight();
    g.setColour (state ? juce::Colour (0x4d2c2822) : juce::Colour (0x99a09682));
    g.drawText ("P", track.withWidth (letterBox).translated (track.getWidth() * 0.5f - letterBox, 0.0f),
                juce::Justification::centred, false);
    g.setColour (state ? juce::Colour (0x99a09682) : juce::Colour (0x4d2c2822));
    g.drawText ("G", track.withWidth (letterBox).translated (track.getWidth() * 0.5f, 0.0f),
                juce::Justification::centred, false);

    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (track, radius, 1.0f);

    // Leaves a 2 pixel rim around the thumb: a track 18 high gives a thumb of 14, resting left for
    // parametric and right for graphic.
    const auto thumbSize = track.getHeight() - 4.0f;
    const auto thumbX = state ? track.getRight() - 2.0f - thumbSize : track.getX() + 2.0f;
    const juce::Rectangle<float> thumb (thumbX, track.getY() + 2.0f, thumbSize, thumbSize);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe8dcc8), thumb.getCentreX() - thumbSize * 0.2f, thumb.getCentreY() - thumbSize * 0.2f,
                                             juce::Colour (0xffaaaaaa), thumb.getRight(), thumb.getBottom(), true));
    g.fillEllipse (thumb);
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.fillEllipse (thumb.getX() + thumbSize * 0.25f, thumb.getY() + thumbSize * 0.15f, thumbSize * 0.3f, thumbSize * 0.2f);

    // Each branch leaves its own gradient set as the fill, which the shared fillEllipse at the end
    // then uses. The glow of a lit lamp goes down first so that the lamp body covers its centre.
    const auto drawLamp = [&] (float cx, bool lit)
    {
        const auto cy = bounds.getCentreY();
        const juce::Rectangle<float> lamp (cx - lampRadius, cy - lampRadius, lampRadius * 2.0f, lampRadius * 2.0f);

        if (lit)
        {
            g.setColour (juce::Colour (0xffdc5005).withAlpha (0.35f));
            g.fillEllipse (lamp.expanded (lampRadius * 0.8f));
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffffa032), cx, cy - lampRadius * 0.4f,
                                                     juce::Colour (0xff5a1600), cx, cy + lampRadius, true));
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1c18), cx, cy - lampRadius * 0.4f,
                                                     juce::Colour (0xff020604), cx, cy + lampRadius, true));
        }

        g.fillEllipse (lamp);
    };

    // The two calls take opposite conditions, so exactly one lamp is lit. With a radius of 3 the
    // left lamp covers 0.5 to 6.5, just short of the track.
    drawLamp (bounds.getX() + lampRadius + 0.5f, ! state);
    drawLamp (bounds.getRight() - lampRadius - 0.5f, state);
}
