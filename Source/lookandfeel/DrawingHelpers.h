#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Drawing shared by the console's panels: the interface typeface and fonts, the caption button
    width rule, the recessed read-out slot, lit meter segments, the panel frame with its expand
    toggle, the indicator lamp and the MS / SYNC switch. They read ThemePalette while drawing, so
    a theme change shows at the next repaint. */

/** The interface's typeface family, "Helvetica Neue"; the look-and-feel maps it to an installed face. */
const juce::String& uiTypefaceName();

/** The interface typeface, bold, 10 px. */
juce::Font smallBoldFont();

/** Panel titles: the interface typeface, bold, 14 px, slightly spread. */
juce::Font sectionTitleFont();

/** Width of a caption button for the text at the given button height: the bold caption's width
    at 0.55 of the height (9..12 px) plus 24. */
int captionButtonWidth (const juce::String& text, int height);

/** The dark recessed display slot behind value read-outs, inset by dx and dy. */
void drawRecessedSlot (juce::Graphics& g, juce::Rectangle<float> area, float insetX, float insetY);

/** One lit meter segment: the colour lightened at the top and darkened at the bottom, with a
    sheen when the segment is big enough to show it. */
void drawLedSegment (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

/** What a panel asks of its frame. */
struct PanelFrameStyle
{
    juce::String title;                 ///< empty: no title
    bool expanded = false;
    bool accentBright = false;          ///< accent bar lightened instead of dimmed
    juce::Colour accentColour;
    bool showAccent = false;            ///< draw the accent bar on the left edge
};

/** The rounded panel fill, its outline, the accent bar and the title, over the whole component. */
void drawPanelFrame (juce::Graphics& g, const juce::Component& component, const PanelFrameStyle& style);

/** The "+" / "-" expand toggle near the panel's right edge. */
void drawExpandToggle (juce::Graphics& g, const juce::Component& component, const PanelFrameStyle& style);

/** Where a click works the expand toggle: a 24 x 26 box ending 6 px from the right edge, at the
    top of an expanded panel and centred on a collapsed one, a little larger than the sign drawn. */
juce::Rectangle<int> expandToggleHitArea (const juce::Component& component, bool expanded);

/** A press on a panel: on its expand toggle it flips the expanded flag, tells the owner (who gives
    the panel its new height), lays the panel out again and repaints it; elsewhere it does nothing.
    True when it was on the toggle. */
bool handleExpandTogglePress (juce::Component& panel, const juce::MouseEvent& press, bool& expanded,
                              const std::function<void()>& onLayoutChanged);

/** Narrows the clip to a rounded rectangle; the caller keeps the graphics state that undoes it. */
void clipToRoundedRectangle (juce::Graphics& g, juce::Rectangle<float> area, float corner);

/** Leaves out of a parent's clip what a visible child covers with an opaque rounded fill of the
    given corner radius: whatever the parent painted there would be painted over at once, and under
    a child repainted every frame that is most of the frame's cost. The caller keeps the graphics
    state that undoes it. Nothing is left out when `fillsOpaquely` is false. */
void excludeOpaqueChild (juce::Graphics& g, const juce::Component& child, float cornerRadius, bool fillsOpaquely);

/** True when all that the graphics may still paint lies under such a child's opaque fill: the
    parent has nothing of its own to show there (a child repainting its inside every frame). */
bool clipLiesUnderOpaqueChild (const juce::Graphics& g, const juce::Component& child, float cornerRadius,
                               bool fillsOpaquely);

/** A round lamp; lit, it glows orange. */
void drawIndicatorLamp (juce::Graphics& g, float centreX, float centreY, float radius, bool lit);

/** The two-position MS / SYNC switch with its labels and lamps, filling width x height from the
    graphics origin. */
void drawMsSyncSwitch (juce::Graphics& g, float width, float height, bool sync);
