/*
 * Lays out and paints the window-level parts of a JUCE interface: alert boxes, document title bars
 * and their buttons, tooltips and call-out bubbles. The framework calls these overrides separately
 * and nothing is stored between calls, so values that must agree come from shared constants and
 * helpers. A tooltip is measured first and painted later through the same layout function, and an
 * alert is enlarged once at creation, then painted at whatever size it has.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/DrawingHelpers.h"

namespace
{
    using juce::Colour;

    // Applied to every side, so a 300 by 120 alert becomes 350 by 170.
    constexpr int alertGrowth = 25;
    // Child positions are relative to the window, so 25 across matches the growth on the left and
    // keeps the buttons centred, while 40 down leaves 10 of the 50 extra pixels below them. Change
    // it together with alertGrowth.
    const juce::Point<int> alertButtonShift { 25, 40 };
    constexpr float tooltipMaxTextWidth = 320.0f;

    juce::Font tooltipFont()
    {
        return juce::Font (uiTypefaceName(), 12.5f, juce::Font::plain);
    }

    // Measuring and painting both call this, so lines break in the same places as long as painting
    // passes at least the measured width.
    juce::TextLayout layoutTooltip (const juce::String& text, float width)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::centredLeft);
        s.setWordWrap (juce::AttributedString::byWord);
        s.append (text, tooltipFont(), ThemePalette::text);

        juce::TextLayout layout;
        layout.createLayout (s, width);
        return layout;
    }
}

juce::AlertWindow* VavidAvizizaLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                               const juce::String& button1, const juce::String& button2,
                                                               const juce::String& button3, juce::MessageBoxIconType iconType,
                                                               int numButtons, juce::Component* associatedComponent)
{
    // The V4 base already grows the window and shifts its buttons; starting from the plain layout
    // keeps the extra room from being added twice.
    auto* window = juce::LookAndFeel_V2::createAlertWindow (title, message, button1, button2, button3, iconType,
                                                            numButtons, associatedComponent);

    window->setBounds (window->getBounds().expanded (alertGrowth));

    for (auto* child : window->getChildren())
    {
        // Only buttons move; other children, such as text editors, keep their position.
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->setBounds (button->getBounds() + alertButtonShift);
            button->setComponentID ("header");
        }
    }

    // The window is handed over as a raw pointer, so the caller has to delete it.
    return window;
}

void VavidAvizizaLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                            juce::TextLayout& textLayout)
{
    const auto w = (float) alert.getWidth(), h = (float) alert.getHeight();

    g.setColour (ThemePalette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (Colour (0x8c888888));
    // The inset is half the stroke width, which keeps the whole outline inside the component
    // instead of clipping its outer half.
    g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, 6.0f, 1.5f);

    g.setColour (ThemePalette::text);
    textLayout.draw (g, textArea.toFloat());
}

juce::Font VavidAvizizaLookAndFeel::getAlertWindowTitleFont()   { return juce::Font (uiTypefaceName(), 17.0f, juce::Font::bold); }
juce::Font VavidAvizizaLookAndFeel::getAlertWindowMessageFont() { return juce::Font (uiTypefaceName(), 13.5f, juce::Font::plain); }
juce::Font VavidAvizizaLookAndFeel::getAlertWindowFont()        { return getAlertWindowMessageFont(); }

void VavidAvizizaLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width, int height,
                                                          int titleSpaceX, int titleSpaceW, const juce::Image*,
                                                          bool drawTitleTextOnLeft)
{
    g.setGradientFill (juce::ColourGradient (ThemePalette::panel.brighter (0.05f), 0.0f, 0.0f,
                                             ThemePalette::bg, 0.0f, (float) height, false));
    g.fillRect (0, 0, width, height);

    // The cast selects the eight-bit overload of withAlpha; the float one expects 0 to 1.
    g.setColour (ThemePalette::border.withAlpha ((juce::uint8) 0xb2));
    g.fillRect (0, height - 1, width, 1);

    g.setColour (ThemePalette::text.withAlpha ((juce::uint8) 0xf2));
    // A 30 pixel bar gives 16.5, while 40 would give 22 and is capped at 20. This must come before
    // drawLetterSpacedText, which reads the font back from the graphics context.
    g.setFont (juce::Font (uiTypefaceName(), juce::jmin (0.55f * (float) height, 20.0f), juce::Font::bold));

    if (drawTitleTextOnLeft)
        g.drawText (window.getName(), titleSpaceX + 4, 0, titleSpaceW, height, juce::Justification::centredLeft, true);
    else
        drawLetterSpacedText (g, window.getName(), (float) width * 0.5f, (float) height * 0.5f, 2.2f);
}

// Measures each character separately, then draws from the left edge of the centred total. Widths
// of 10, 4 and 6 with 2.2 spacing total 24.4, so drawing starts 12.2 left of centreX. No gap is
// counted after the last character, since that would push the text off centre. Empty text draws
// nothing.
void VavidAvizizaLookAndFeel::drawLetterSpacedText (juce::Graphics& g, const juce::String& text, float centreX, float centreY,
                                                    float extraSpacing)
{
    const auto font = g.getCurrentFont();
    const auto count = text.length();
    auto total = 0.0f;

    for (int i = 0; i < count; ++i)
        total += font.getStringWidthFloat (text.substring (i, i + 1)) + (i + 1 < count ? extraSpacing : 0.0f);

    auto x = centreX - total * 0.5f;
    const auto h = font.getHeight();

    for (int i = 0; i < count; ++i)
    {
        const auto character = text.substring (i, i + 1);
        const auto cw = font.getStringWidthFloat (character);
        g.drawText (character, juce::Rectangle<float> (x, centreY - h * 0.5f, cw, h), juce::Justification::centred, false);
        x += cw + extraSpacing;
    }
}

juce::Button* VavidAvizizaLookAndFeel::createDocumentWindowButton (int buttonType)
{
    // Shapes are described in a unit square because the button scales its path to its bounds when
    // painting, so only the proportions matter.
    juce::Path shape;

    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.16f);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.16f);
    }
    else if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.16f);
    }
    else
    {
        shape.addLineSegment ({ 0.0f, 0.05f, 1.0f, 0.05f }, 0.096f);
        shape.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    }

    // The three colours are for the normal, hovered and pressed states. The caller takes ownership
    // of the button.
    auto* button = new juce::ShapeButton ({}, ThemePalette::textdim, ThemePalette::accent, ThemePalette::accent.darker (0.3f));
    button->setShape (shape, false, true, false);
    return button;
}

void VavidAvizizaLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                                             int titleBarH, juce::Button*, juce::Button*, juce::Button* closeButton,
                                                             bool positionTitleBarButtonsOnLeft)
{
    // A window may be built without a close button; the others are left where they are.
    if (closeButton == nullptr)
        return;

    // For a bar at 0, 0 that is 400 wide and 30 high, the size is 18 and the right-hand position
    // is x 370, y 6. Bars lower than 30 shrink the button.
    const auto s = juce::jmin (titleBarH - 12, 18);
    const auto x = positionTitleBarButtonsOnLeft ? titleBarX + 12 : titleBarX + titleBarW - s - 12;
    closeButton->setBounds (x, titleBarY + (titleBarH - s) / 2, s, s);
}

juce::Rectangle<int> VavidAvizizaLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                                juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText, tooltipMaxTextWidth);
    // Padding is one pixel more than the 22 and 14 that drawTooltip takes off, because the cast
    // drops the fraction. A measured width of 100.6 gives 123, leaving 101 for the text; without
    // the spare pixel the last word could wrap.
    const auto w = (int) (layout.getWidth() + 23.0f);
    const auto h = (int) (layout.getHeight() + 15.0f);

    // The tip opens towards the roomier side of the pointer: with a parent 1000 wide, a pointer at
    // 900 and a width of 123, x is 765.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 18;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 8 : screenPos.y + 10;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void VavidAvizizaLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width, h = (float) height;

    g.setColour (ThemePalette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);
    g.setColour (Colour (0x80888888));
    g.drawRoundedRectangle (0.75f, 0.75f, w - 1.5f, h - 1.5f, 5.0f, 1.0f);
    g.setColour (Colour (0xffef8c20));
    g.fillRoundedRectangle (2.5f, 3.5f, 2.5f, juce::jmax (h - 7.0f, 0.0f), 1.0f);

    // The left offset of 11 clears the orange strip, which ends at 5, and equals the right margin.
    layoutTooltip (text, w - 22.0f).draw (g, { 11.0f, 7.0f, juce::jmax (w - 22.0f, 0.0f), juce::jmax (h - 14.0f, 0.0f) });
}

void VavidAvizizaLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& outline, juce::Image&)
{
    g.setColour (ThemePalette::panel);
    // Filling first lets the stroke, centred on the path, keep its inner half visible.
    g.fillPath (outline);
    g.setColour (Colour (0x8c888888));
    g.strokePath (outline, juce::PathStrokeType (1.5f));
}
