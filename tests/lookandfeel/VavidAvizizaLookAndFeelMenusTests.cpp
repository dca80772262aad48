/*
 * Checks popup menu item sizes and drawing, combo box styles and value labels. Sizes are compared
 * as numbers, while the drawing functions paint into transparent images whose pixels are read
 * back, so a pixel that must stay empty is tested by its alpha. The drawing tests fix the theme to
 * Black first, because several expected colours are read from the global palette.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using LF = VavidAvizizaLookAndFeel;

TEST (VavidAvizizaLookAndFeelMenus, IdealItemSizes)
{
    LF lf;
    int w = 0, h = 0;

    // A separator takes half the standard height, so 24 gives 12. With no standard height, 0, it
    // falls back to 10 as checked below.
    lf.getIdealPopupMenuItemSize ({}, true, 24, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 12);

    lf.getIdealPopupMenuItemSize ({}, true, 0, w, h);
    EXPECT_EQ (h, 10);

    // A text item without a standard height is 18 high. Its width is the text width rounded up
    // plus 72 px; a positive standard height, as in the next call, is used unchanged.
    lf.getIdealPopupMenuItemSize ("Load Sample...", false, 0, w, h);
    EXPECT_EQ (h, 18);
    EXPECT_EQ (w, (int) std::ceil (lf.getPopupMenuFont().getStringWidthFloat ("Load Sample...")) + 72);

    lf.getIdealPopupMenuItemSize ("Load Sample...", false, 24, w, h);
    EXPECT_EQ (h, 24);
}

TEST (VavidAvizizaLookAndFeelMenus, ItemsSeparatorsAndTheHighlight)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;

    const auto drawItem = [&] (bool separator, bool active, bool highlighted, bool ticked)
    {
        // The item fills the whole image, so the sampled coordinates are also positions within the
        // item.
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        juce::Graphics g (image);
        lf.drawPopupMenuItem (g, { 0, 0, 200, 24 }, separator, active, highlighted, ticked, false, "Item", {}, nullptr, nullptr);
        return image;
    };

    const auto separator = drawItem (true, true, false, false);
    // The line is drawn on an empty image, so its own alpha 0xcc must come back unmixed.
    EXPECT_EQ (separator.getPixelAt (100, 12).getARGB(), ThemePalette::border.withAlpha ((juce::uint8) 0xcc).getARGB());
    EXPECT_EQ (separator.getPixelAt (5, 12).getAlpha(), 0) << "10 px in from the sides";

    const auto highlighted = drawItem (false, true, true, false);
    EXPECT_EQ (highlighted.getPixelAt (5, 12).getARGB(), ThemePalette::accent.getARGB()) << "accent bar";

    // Asks for the highlight on an inactive item; the accent bar seen at x 5 above must then be
    // missing.
    const auto disabled = drawItem (false, false, true, false);
    EXPECT_EQ (disabled.getPixelAt (5, 12).getAlpha(), 0) << "an inactive item never shows the highlight";

    // Ticked or not, the text starts at the same x.
    const auto leftmostInk = [] (const juce::Image& image, int fromX)
    {
        // Columns are searched from left to right, so the first hit is the left edge of the text.
        // The callers start at x 30 to pass over the tick, which would otherwise be found first.
        for (int x = fromX; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    return x;
        return -1;
    };
    EXPECT_EQ (leftmostInk (drawItem (false, true, false, true), 30), leftmostInk (drawItem (false, true, false, false), 30));
}

TEST (VavidAvizizaLookAndFeelMenus, ComboBoxStylesAndGuard)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;
    juce::ComboBox box;

    const auto draw = [&] (int w, int h, bool down)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (w, 1), juce::jmax (h, 1), true);
        juce::Graphics g (image);
        lf.drawComboBox (g, w, h, down, 0, 0, 0, 0, box);
        return image;
    };

    // A box only 4 px high must draw nothing.
    EXPECT_TRUE (isFullyTransparent (draw (100, 4, false)));

    // The ID switches to the LCD style, so it is set only after the size check on the ordinary
    // box.
    box.setComponentID ("preset_screen");
    const auto lcd = draw (100, 24, false);
    // Point (50, 11) is in the plain inside of the box, while y 1 in the next check is on the
    // outline.
    EXPECT_EQ (lcd.getPixelAt (50, 11).getARGB(), 0xff020604u);
    EXPECT_GT (draw (100, 24, true).getPixelAt (50, 1).getGreen(), lcd.getPixelAt (50, 1).getGreen()) << "brighter outline while pressed";
}

TEST (VavidAvizizaLookAndFeelMenus, ValueLabelsUseThePaletteTextAtHalfAlphaWhenDisabled)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;

    // The label gets a parent so that it can be disabled through it, which shows that the
    // inherited state counts too.
    juce::Component parent;
    juce::Label label;
    label.setComponentID ("valueLabel");
    label.setText ("MMMMMMMM", juce::dontSendNotification);
    // A strong blue unlike the palette text, so it's plain which of the two colours was used.
    label.setColour (juce::Label::textColourId, juce::Colour (0xff0000ff));
    label.setSize (80, 20);
    label.setLookAndFeel (&lf);
    parent.addAndMakeVisible (label);

    // The most opaque pixel is inside a glyph stroke.
    const auto strongestInk = [] (const juce::Image& image)
    {
        juce::Colour most (0x00000000);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > most.getAlpha())
                    most = image.getPixelAt (x, y);
        return most;
    };

    const auto enabled = strongestInk (renderComponent (label));
    EXPECT_GT (enabled.getAlpha(), 240);
    EXPECT_LT (channelDistance (enabled, ThemePalette::text), 8) << "palette text, not the label's own blue";

    parent.setEnabled (false);
    const auto disabled = strongestInk (renderComponent (label));
    // Half of 255 is about 128, and the limits 100 and 140 leave room on both sides for smoothing.
    EXPECT_LT (disabled.getAlpha(), 140);
    EXPECT_GT (disabled.getAlpha(), 100);

    label.setLookAndFeel (nullptr);
}
