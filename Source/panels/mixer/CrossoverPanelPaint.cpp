/*
 * Draws the four-band strip in its expanded and collapsed layouts and computes the snapshot that
 * stands for the collapsed drawing. paint lays down the shared frame, colour stripes and title,
 * passes on to one of the two body painters and draws the expand toggle last so that it ends up on
 * top. Both painters take kill and solo from the buttons' toggle states and levels from the
 * meters, while the collapsed gain text is read from the processor. collapsedPicture uses the same
 * status and segment helpers as paintCollapsed, so a change to one must be carried into the other.
 */
#include "panels/mixer/CrossoverPanel.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/MeterBallistics.h"
#include "lookandfeel/ThemePalette.h"

#include <cmath>

namespace
{
    PanelFrameStyle frameStyle (bool expanded)
    {
        PanelFrameStyle style;
        style.expanded = expanded;
        style.accentColour = ThemePalette::accent;
        style.showAccent = false;
        return style;
    }

    // Only selects the gradient as the current fill; nothing is drawn until the caller's next fill
    // call, which must follow before another setColour replaces it.
    void verticalGradient (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour top, juce::Colour bottom)
    {
        g.setGradientFill (juce::ColourGradient (top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false));
    }

    /** The lit backdrop behind KILL or SOLO. */
    void drawSwitchBackdrop (juce::Graphics& g, juce::Rectangle<float> area, bool on, juce::Colour onColour,
                             float onTopAlpha, float onBottomAlpha, juce::Colour offTop, juce::Colour offBottom, float onSheen)
    {
        // A switch that was given no room has empty bounds and gets no backdrop.
        if (area.isEmpty())
            return;

        if (on)
            verticalGradient (g, area, onColour.withAlpha (onTopAlpha), onColour.withAlpha (onBottomAlpha));
        else
            verticalGradient (g, area, offTop, offBottom);

        g.fillRoundedRectangle (area, 4.0f);
        g.setColour (juce::Colours::white.withAlpha (on ? onSheen : 0.06f));
        // The sheen covers the top 35 percent and goes over the fill but under the outline, so the
        // border keeps its full darkness.
        g.fillRoundedRectangle (area.withHeight (area.getHeight() * 0.35f), 3.0f);
        g.setColour (juce::Colour (0xff020604));
        g.drawRoundedRectangle (area, 4.0f, 0.8f);
    }

    /** The collapsed level bar's segments for a bar width, and how many a level lights. */
    int collapsedSegmentCount (float barWidth) { return juce::jmax (6, juce::roundToInt ((barWidth + 0.6f) / 7.6f)); }
    // A partly reached segment counts as lit: with 10 segments and level 0.25 the limit is 2.5, so
    // 0, 1 and 2 light. Level 0 lights none, because 0 < 0 is false.
    bool collapsedSegmentLit (int segment, int count, float level) { return (float) segment < (float) count * level; }

    int collapsedLitSegments (float barWidth, float level)
    {
        // One segment and its gap take about 7.6 px, so a 100 px bar gives 100.6 / 7.6 = 13.2,
        // hence 13 segments; narrow bars still get 6.
        const auto count = collapsedSegmentCount (barWidth);
        int lit = 0;

        // Lit segments are always contiguous from the left, so counting can stop at the first dark
        // one. The count bound ends the loop when the level is above 1.
        while (lit < count && collapsedSegmentLit (lit, count, level))
            ++lit;

        return lit;
    }

    juce::String collapsedStatus (bool killed, bool soloed, float gainDb)
    {
        // The order sets the precedence: a band both killed and soloed reads KILL, and either flag
        // hides the gain.
        if (killed) return "KILL";
        if (soloed) return "SOLO";
        // Gains that would print as 0.0 with a stray sign, such as -0.04, become a plain "0 dB".
        // Above that only positive values need a sign added: 6 gives "+6.0 dB", while -3.5 brings
        // its own minus.
        if (std::abs (gainDb) < 0.05f) return "0 dB";
        return (gainDb > 0.0f ? "+" : "") + juce::String (gainDb, 1) + " dB";
    }
}

void CrossoverPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    if (w <= 3 || h <= 3)
        return;

    const auto style = frameStyle (expanded);
    drawPanelFrame (g, *this, style);

    if (h > 16)
    {
        // The stripes share the height less 4 px at top and bottom: at h = 208 each is 50 px, and
        // band 2 starts at 4 + 100 = 104.
        const auto segment = (float) juce::jmax (h - 8, 1) / 4.0f;

        for (int b = 0; b < numBands; ++b)
        {
            g.setColour (bandColour (b).withAlpha (0.8f));
            g.fillRoundedRectangle (1.0f, 4.0f + (float) b * segment, 3.0f, segment, 0.5f);
        }
    }

    g.setFont (sectionTitleFont());
    g.setColour (ThemePalette::text);
    g.drawText ("4 WAY XOVER", 12, 4, 220, 22, juce::Justification::centredLeft, false);

    if (expanded)
        paintExpanded (g);
    else
        paintCollapsed (g);

    drawExpandToggle (g, *this, style);
}

void CrossoverPanel::paintExpanded (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    // The division is done in integers before the cast, so columns start on whole pixels: a width
    // of 605 gives 141, not 141.25.
    const auto column = (float) ((w - 40) / 4);

    for (int b = 0; b < numBands; ++b)
    {
        const auto& strip = strips[(size_t) b];
        const auto killed = strip.kill->getToggleState();
        const auto soloed = strip.solo->getToggleState();
        const auto colour = bandColour (b);
        const auto left = 6.0f + (float) b * column;

        // The cast picks the withAlpha overload that takes 0..255; 76 is about 30 percent. The
        // float overload expects 0..1.
        g.setColour (killed ? colour.withAlpha ((juce::uint8) 76) : colour);
        g.fillRect (left + 1.0f, 26.0f, column - 2.0f, 4.0f);

        // The level scales an alpha below, which has to stay within 0..1.
        const auto level = juce::jlimit (0.0f, 1.0f, meters[(size_t) b].displayedLevel);

        if (! killed && level > 0.02f)
        {
            // The gradient runs from y 30 to 50 but the rectangle ends at 46, so the glow is cut
            // off at 80 percent of its ramp: at level 1 the strongest alpha drawn is about 0.44.
            g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.0f), 0.0f, 30.0f, colour.withAlpha (level * 0.55f), 0.0f, 50.0f, false));
            g.fillRect (left + 1.0f, 30.0f, column - 2.0f, 16.0f);
        }

        if (soloed)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x59));
            g.drawRect (juce::Rectangle<float> (left + 1.0f, 26.0f, column - 2.0f, (float) h - 30.0f), 1.5f);
        }

        if (b > 0)
        {
            g.setColour (juce::Colour (0x80000000));
            g.fillRect (left, 28.0f, 1.0f, (float) h - 32.0f);
            g.setColour (ThemePalette::border.withAlpha ((juce::uint8) 0x26));
            g.fillRect (left + 1.0f, 28.0f, 1.0f, (float) h - 32.0f);
        }

        // The backdrops belong in this paint because JUCE draws child components after their
        // parent, which leaves the label and button text on top.
        const auto valueArea = strip.value->getBounds().toFloat();

        if (! valueArea.isEmpty())
        {
            verticalGradient (g, valueArea, juce::Colour (0xff0e0a04), juce::Colour (0xff050402));
            g.fillRoundedRectangle (valueArea, 0.4f * valueArea.getHeight());
            g.setColour (colour.withAlpha (0.5f));
            g.drawRoundedRectangle (valueArea, 0.4f * valueArea.getHeight(), 0.8f);
        }

        drawSwitchBackdrop (g, strip.kill->getBounds().toFloat(), killed, juce::Colour (0xffcc2020), 0.18f, 0.5f,
                            juce::Colour (0xff1a0908), juce::Colour (0xff0a0504), 0.15f);
        drawSwitchBackdrop (g, strip.solo->getBounds().toFloat(), soloed, juce::Colour (0xffff9800), 0.18f, 0.55f,
                            juce::Colour (0xff1a1408), juce::Colour (0xff0a0805), 0.18f);
    }
}

void CrossoverPanel::paintCollapsed (juce::Graphics& g)
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto& button = *collapsedKills[(size_t) b];
        const auto area = button.getBounds().toFloat();

        if (area.isEmpty())
            continue;

        const auto killed = button.getToggleState();
        const auto soloed = strips[(size_t) b].solo->getToggleState();
        const auto hovered = button.isOver();
        const auto colour = bandTextColour (b);

        if (hovered)
            verticalGradient (g, area, juce::Colour (0xff1a1612), juce::Colour (0xff0e0a06));
        else
            verticalGradient (g, area, juce::Colour (0xff0e0c0a), juce::Colour (0xff020604));

        g.fillRoundedRectangle (area, 3.5f);

        g.setColour (colour.withAlpha (killed ? 0.3f : 0.88f));
        g.fillRoundedRectangle (area.withHeight (3.5f), 2.0f);

        if (killed || soloed)
        {
            // Red takes precedence over orange when both flags are set, matching the order in
            // collapsedStatus.
            g.setColour ((killed ? juce::Colour (0xffcc2020) : juce::Colour (0xffff9800)).withAlpha ((juce::uint8) 46));
            g.fillRoundedRectangle (area, 3.5f);
        }

        g.setColour (colour.withAlpha (killed || soloed ? 0.6f : (hovered ? 0.5f : 0.25f)));
        g.drawRoundedRectangle (area, 3.5f, hovered ? 1.0f : 0.8f);

        g.setFont (juce::Font (uiTypefaceName(), 11.0f, juce::Font::bold));
        g.setColour (colour.withAlpha (killed ? 0.45f : 0.95f));
        g.drawText (bandName (b), juce::Rectangle<float> (area.getX() + 10.0f, area.getY(), 60.0f, area.getHeight()),
                    juce::Justification::centredLeft, false);

        const auto gain = processor.bandGainDb[(size_t) b].load();
        g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.5f, juce::Font::bold));
        g.setColour (killed ? juce::Colour (0xffcc2020) : soloed ? juce::Colour (0xffff9800) : ThemePalette::text);
        g.drawText (collapsedStatus (killed, soloed, gain),
                    juce::Rectangle<float> (area.getRight() - 68.0f, area.getY(), 60.0f, area.getHeight()),
                    juce::Justification::centredRight, false);

        const auto barWidth = area.getWidth() - 16.0f;

        // collapsedPicture repeats this size test; if the two drift apart, the snapshot no longer
        // describes what is drawn here.
        if (area.getHeight() >= 18.0f && barWidth > 8.0f)
        {
            const juce::Rectangle<float> bar (area.getX() + 8.0f, area.getBottom() - 7.0f - 4.0f, barWidth, 4.0f);
            g.setColour (juce::Colour (0xff020604));
            g.fillRoundedRectangle (bar, 1.5f);

            const auto count = collapsedSegmentCount (barWidth);
            // Takes the gaps out first so that the segments fill the bar exactly: 13 segments in
            // 100 px leave (100 - 12 x 0.6) / 13, about 7.14 px each.
            const auto segmentWidth = (barWidth - 0.6f * (float) (count - 1)) / (float) count;
            const auto level = killed ? 0.0f : meters[(size_t) b].displayedLevel;

            for (int s = 0; s < count; ++s)
            {
                // The colour depends on the segment's place, not on the level. With 13 segments
                // only the last one (12 / 13 = 0.92) is orange; red needs more than 20 segments,
                // since the last position must exceed 0.95.
                const auto position = (float) s / (float) count;
                const auto lit = collapsedSegmentLit (s, count, level);

                if (lit)
                    g.setColour (position > 0.95f ? juce::Colour (0xffcc2020)
                                 : position > 0.85f ? juce::Colour (0xffff9800) : ThemePalette::green);
                else
                    g.setColour (juce::Colour (0x991a1612));

                g.fillRect (bar.getX() + (float) s * (segmentWidth + 0.6f), bar.getY(), segmentWidth, bar.getHeight());
            }
        }
    }
}

// Holds the lit count instead of the raw level, so meter movement smaller than one segment leaves
// the picture equal to the previous one. Hover is not part of it.
CrossoverPanel::CollapsedPicture CrossoverPanel::collapsedPicture() const
{
    CollapsedPicture picture;

    for (int b = 0; b < numBands; ++b)
    {
        const auto area = collapsedKills[(size_t) b]->getBounds().toFloat();
        const auto killed = collapsedKills[(size_t) b]->getToggleState();
        const auto soloed = strips[(size_t) b].solo->getToggleState();
        const auto barWidth = area.getWidth() - 16.0f;

        picture.status[(size_t) b] = collapsedStatus (killed, soloed, processor.bandGainDb[(size_t) b].load());

        // A killed band or one too small for a bar keeps the zero that lit starts with, just as
        // its bar is drawn empty or left out.
        if (area.getHeight() >= 18.0f && barWidth > 8.0f && ! killed)
            picture.lit[(size_t) b] = collapsedLitSegments (barWidth, meters[(size_t) b].displayedLevel);
    }

    return picture;
}
