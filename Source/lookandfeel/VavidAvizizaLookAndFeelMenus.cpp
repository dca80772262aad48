/*
 * Paints popup menus, combo boxes and labels, and supplies the menu and combo fonts and the
 * preferred size of menu items. JUCE calls these methods one by one as it lays out and repaints,
 * and they keep no state between calls. Measuring and drawing a menu item share getPopupMenuFont
 * and depend on the same paddings, so a change to one side needs a matching change to the other. A
 * combo box picks one of three styles by its component ID.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/DrawingHelpers.h"

#include <cmath>

namespace
{
    using juce::Colour;

    // Fixed insets can exceed a narrow row or box, so negative sizes are cut to zero here.
    juce::Rectangle<float> box (float x, float y, float w, float h)
    {
        return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
    }

    juce::Font valueLabelFont()
    {
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", 11.0f);
    }

    bool isValueLabel (const juce::Label& label)
    {
        // Matches by ID, or when the direct parent is a slider, as with a slider's own text box. A
        // label without a parent makes the cast yield null and so does not match on that test.
        return label.getComponentID() == "valueLabel"
            || dynamic_cast<const juce::Slider*> (label.getParentComponent()) != nullptr;
    }

    void strokeOpenPath (juce::Graphics& g, std::initializer_list<juce::Point<float>> points, float thickness, Colour colour)
    {
        juce::Path path;
        auto first = true;

        for (auto p : points)
        {
            // The first point opens the sub-path and the rest extend it. It is not closed, so a
            // tick or arrow stays a bent line with rounded ends.
            if (first)
                path.startNewSubPath (p);
            else
                path.lineTo (p);

            first = false;
        }

        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void drawScreenScanLines (juce::Graphics& g, float width, float height)
    {
        g.setColour (Colour (0x12000000));
        for (auto y = 2.0f; y < height - 0.5f; y += 2.0f)
            g.fillRect (box (1.5f, y, width - 3.0f, 1.0f));
    }
}

void VavidAvizizaLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    using namespace ThemePalette;

    g.setGradientFill (juce::ColourGradient (panel.brighter (0.04f), 0.0f, 0.0f, bg, 0.0f, (float) height, false));
    g.fillAll();

    // The cast selects the overload that takes alpha as a byte from 0 to 255. A bare integer would
    // be ambiguous between that one and the float version.
    g.setColour (border.withAlpha ((juce::uint8) 0xe6));
    g.drawRect (0, 0, width, height, 1);
    g.setColour (accent.withAlpha ((juce::uint8) 0x1a));
    g.drawRect (1, 1, juce::jmax (width - 2, 0), juce::jmax (height - 2, 0), 1);
}

void VavidAvizizaLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                                 bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                                 const juce::String& itemText, const juce::String& shortcutKeyText,
                                                 const juce::Drawable*, const juce::Colour*)
{
    using namespace ThemePalette;

    const auto x = (float) area.getX(), y = (float) area.getY(), w = (float) area.getWidth(), h = (float) area.getHeight();

    // A separator is a 1 px line at mid height, inset by 10 px at each end, and returns before any
    // text is drawn.
    if (isSeparator)
    {
        g.setColour (border.withAlpha ((juce::uint8) 0xcc));
        g.fillRect (box (x + 10.0f, y + h * 0.5f, w - 20.0f, 1.0f));
        return;
    }

    // An inactive item does not light up under the mouse, and its dimmed text colour takes
    // priority as well.
    const auto highlighted = isActive && isHighlighted;
    const auto f = ! isActive ? textdim.withAlpha ((juce::uint8) 0x99) : (highlighted ? text.brighter (0.1f) : text);

    if (highlighted)
    {
        // A faint rounded wash covers the row, then a solid 3 px accent bar marks its left edge.
        // Both must come before the text.
        g.setColour (accent.withAlpha ((juce::uint8) 0x2e));
        g.fillRoundedRectangle (box (x + 4.0f, y + 1.0f, w - 8.0f, h - 2.0f), 4.0f);
        g.setColour (accent);
        g.fillRect (box (x + 4.0f, y + 1.0f, 3.0f, h - 2.0f));
    }

    // For a row 200 wide, rw is 168 and lead is 20, so the text starts at x + 36 and is 148 wide.
    // The lead column is kept free even without a tick, which keeps the texts of all rows aligned;
    // the tick spans x + 16 to x + 27 inside it.
    const auto rw = juce::jmax (w - 8.0f - 24.0f, 0.0f);
    const auto lead = juce::jmin (rw, 20.0f);
    g.setColour (f);
    g.setFont (getPopupMenuFont());
    g.drawText (itemText, box (x + 16.0f + lead, y + 1.0f, rw - lead, h - 2.0f), juce::Justification::centredLeft, true);

    if (isTicked)
    {
        const auto yc = y + 1.0f + (h - 2.0f) * 0.5f;
        strokeOpenPath (g, { { x + 16.0f, yc }, { x + 20.0f, yc + 4.0f }, { x + 27.0f, yc - 5.0f } }, 1.8f, accent);
    }

    if (hasSubMenu)
    {
        const auto ym = y + h * 0.5f;
        const auto c = juce::jmax (w - 24.0f, 0.0f);
        // With w = 200, c is 176 and the arrow starts at x + 178, with its tip at x + 183. The
        // clamps hold it at x + 12 when the row is too narrow.
        const auto ax = x + 12.0f + c - juce::jmin (c, 10.0f);
        strokeOpenPath (g, { { ax, ym - 4.0f }, { ax + 5.0f, ym }, { ax, ym + 4.0f } }, 1.6f, f);
    }

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (textdim);
        g.setFont (getPopupMenuFont().withHeight (12.0f));
        g.drawText (shortcutKeyText, box (x + 16.0f, y, w - 32.0f, h), juce::Justification::centredRight, true);
    }
}

juce::Font VavidAvizizaLookAndFeel::getPopupMenuFont()
{
    return juce::Font (uiTypefaceName(), 14.0f, juce::Font::plain);
}

void VavidAvizizaLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                         int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        // Separators take half the standard height, or 10 px when no standard height is given.
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    const auto font = getPopupMenuFont();
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : juce::roundToInt (font.getHeight() * 1.3f);
    // The 72 px cover the 52 px that drawPopupMenuItem takes from the text (32 for padding, 20 for
    // the tick column) and leave 20 spare. Text measuring 100.2 is rounded up to 101, giving a
    // width of 173.
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + 72;
}

void VavidAvizizaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int,
                                            juce::ComboBox& box_)
{
    using namespace ThemePalette;

    if (width <= 4 || height <= 4 || width > 4000 || height > 4000)
        return;

    const auto w = (float) width, h = (float) height;
    const auto W = w - 1.0f, H = h - 1.0f;
    // The half-pixel offset puts the centre of a thin outline in the middle of the edge pixels, so
    // it is not spread over two rows.
    const auto body = box (0.5f, 0.5f, W, H);
    const auto screenEdge = box (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    const auto id = box_.getComponentID();
    Colour arrow;

    // Each style fills the body first, then adds its details and edge, and leaves only the arrow
    // colour for the shared triangle at the end. The two screen styles show a press by a stronger
    // edge, the default style by a darker body.
    if (id == "preset_screen")
    {
        g.setColour (Colour (0xff020604));
        g.fillRoundedRectangle (body, 3.0f);
        drawScreenScanLines (g, w, h);
        g.setColour (Colour (0xff00aa22).withAlpha (isButtonDown ? 0.4f : 0.22f));
        g.drawRoundedRectangle (screenEdge, 3.0f, 0.8f);
        g.setColour (Colour (0xff00ff44).withAlpha ((juce::uint8) 0x0d));
        g.drawRoundedRectangle (screenEdge, 3.0f, 1.0f);
        arrow = green.withAlpha ((juce::uint8) 0xb2);
    }
    else if (id == "line_screen")
    {
        g.setColour (Colour (0xff050505));
        g.fillRoundedRectangle (body, 3.0f);
        drawScreenScanLines (g, w, h);
        g.setColour (border.withAlpha (isButtonDown ? 0.85f : 0.55f));
        g.drawRoundedRectangle (screenEdge, 3.0f, 0.8f);
        arrow = Colour (0xbfaaaaaa);
    }
    else
    {
        const auto p = isButtonDown ? panel2.darker (0.2f) : panel2;
        g.setGradientFill (juce::ColourGradient (p.brighter (0.06f), 0.0f, 0.5f, p.darker (0.06f), 0.0f, H + 0.5f, false));
        g.fillRoundedRectangle (body, 4.0f);
        g.setColour (border.withAlpha ((juce::uint8) 0x99));
        g.drawRoundedRectangle (body, 4.0f, 0.8f);
        arrow = box_.findColour (juce::ComboBox::arrowColourId);
    }

    juce::Path triangle;
    // The arrow is 7 px wide and 6 px high, points down and stays 7 px from the right edge
    // whatever the width.
    triangle.addTriangle (w - 14.0f, h * 0.5f - 3.0f, w - 7.0f, h * 0.5f - 3.0f, w - 10.5f, h * 0.5f + 3.0f);
    g.setColour (arrow);
    g.fillPath (triangle);
}

juce::Font VavidAvizizaLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (uiTypefaceName(), 11.0f, juce::Font::bold);
}

void VavidAvizizaLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    const auto valueLabel = isValueLabel (label);
    const auto alphaFactor = label.isEnabled() ? 1.0f : 0.5f;
    // Multiplying the alpha keeps a colour's own transparency: a disabled label at alpha 0.8 is
    // drawn at 0.4.
    const auto scaled = [alphaFactor] (Colour c) { return c.withMultipliedAlpha (alphaFactor); };

    // During editing the text is left out, because JUCE shows a text editor over the label.
    if (! label.isBeingEdited())
    {
        const auto font = valueLabel ? valueLabelFont() : getLabelFont (label);
        // Value labels take the theme's text colour and a fixed 11 px bold font, so a text colour
        // set on such a label is not used.
        const auto colour = valueLabel ? ThemePalette::text : label.findColour (juce::Label::textColourId);
        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());

        g.setColour (scaled (colour));
        g.setFont (font);
        // The area allows as many lines as fit whole: 30 px with an 11 px font gives 2. The
        // minimum of 1 keeps text in a label lower than its font.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());

        // Set after the text so that the drawRect below uses the outline colour and not the text
        // colour.
        g.setColour (scaled (label.findColour (juce::Label::outlineColourId)));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}
