/*
 * Draws each helper into a small off-screen image and judges it by reading pixels back. The image
 * starts as opaque blue, 0xff0000ff, so a pixel still of that colour shows that nothing was
 * painted there, and isUntouched asks the same of a whole image. Panel frames go through frame(),
 * which supplies a component with nothing but a size. Tests that set palette colours do so before
 * drawing and restore them on leaving; the caption widths are compared as numbers without an
 * image.
 */
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    template <typename Draw>
    juce::Image draw (int w, int h, Draw&& drawing)
    {
        auto image = blankImage (w, h);
        juce::Graphics g (image);
        drawing (g);
        return image;
    }

    juce::Image frame (int w, int h, const PanelFrameStyle& style)
    {
        juce::Component component;
        component.setSize (w, h);
        return draw (w, h, [&] (juce::Graphics& g) { drawPanelFrame (g, component, style); });
    }

    // The limits admit the bright accent, whose green and blue are 51, and reject the dim one,
    // whose red is only about 161, as well as the dark panel.
    bool isAccentRed (juce::Colour c) { return c.getRed() > 180 && c.getGreen() < 60 && c.getBlue() < 60; }
}

TEST (DrawingHelpers, PanelAccentBarNeedsMoreThanSixteenPixels)
{
    ScopedPaletteRestore restore;
    ThemePalette::panel = juce::Colour (0xff141414);

    PanelFrameStyle style;
    style.showAccent = true;
    style.accentBright = true;
    style.accentColour = juce::Colour (0xffff0000);

    const auto tall = frame (200, 30, style);            // bar from y 4 to 26: 22 px
    EXPECT_TRUE (isAccentRed (tall.getPixelAt (2, 5)));
    EXPECT_TRUE (isAccentRed (tall.getPixelAt (2, 25)));
    EXPECT_FALSE (isAccentRed (tall.getPixelAt (2, 27)));
    // Pure red has no green, so moving 20 % toward white gives 255 * 0.2 = 51.
    EXPECT_NEAR (tall.getPixelAt (2, 12).getGreen(), 51, 1) << "20 % toward white";

    // With the same 4 pixel margins a bar here would be 8 high, yet none is drawn. The style must
    // still be bright at this point, because isAccentRed would not notice a dim bar.
    const auto shortStrip = frame (200, 16, style);
    for (int y = 0; y < 16; ++y)
        EXPECT_FALSE (isAccentRed (shortStrip.getPixelAt (2, y))) << y;

    style.accentBright = false;
    const auto dim = frame (200, 30, style).getPixelAt (2, 15);
    // 0x14 is 20, so the expected red is 20 + 235 * 0.6 = 161.
    EXPECT_NEAR ((double) dim.getRed(), 0x14 + (255 - 0x14) * 0.6, 2.0) << "accent at alpha 0.6 over the panel";
}

TEST (DrawingHelpers, NarrowPanelStillGivesItsTitleFortyPixels)
{
    ScopedPaletteRestore restore;
    // White text over dark panel and border colours lets a plain brightness test pick out the
    // title.
    ThemePalette::panel = juce::Colour (0xff141414);
    ThemePalette::border = juce::Colour (0xff000000);
    ThemePalette::text = juce::Colour (0xffffffff);

    PanelFrameStyle style;
    style.title = "WWWWWWWWWWWW";
    // At width 70, w - 80 is -10, so the minimum of 40 applies. From x 12 the title box then ends
    // at 52, which is why ink is expected up to there and none from 53 on.
    const auto image = frame (70, 40, style);

    // Returns a number of bright pixels, not of columns, over rows 4 to 25.
    const auto textColumns = [&image] (int fromX, int toX)
    {
        int bright = 0;
        for (int x = fromX; x < toX; ++x)
            for (int y = 4; y < 26; ++y)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                    ++bright;
        return bright;
    };

    EXPECT_GT (textColumns (12, 30), 0);
    EXPECT_GT (textColumns (36, 52), 0) << "title box is max(w - 80, 40) wide";
    EXPECT_EQ (textColumns (53, 70), 0);
}

TEST (DrawingHelpers, LedSegmentRunsFromLighterToDarker)
{
    for (auto argb : { 0xff3cb43cu, 0xffdd3030u, 0xff808080u })
    {
        const juce::Colour colour (argb);
        // At 200 pixels high, the first and last rows lie almost exactly on the gradient's end
        // colours, and a width of 4 keeps the sheen out.
        const auto image = draw (4, 200, [&] (juce::Graphics& g) { drawLedSegment (g, { 0.0f, 0.0f, 4.0f, 200.0f }, colour); });

        // The factors are 1 / 1.3 and 1 / 1.2, the arithmetic of juce::Colour's brighter (0.3f)
        // and darker (0.2f). A channel of 180 gives 255 - 75 * 0.769 = 197 at the top and 149 at
        // the bottom, as the casts cut off the fraction.
        const auto lighter = [] (int c) { return (int) (255.0 - (255.0 - c) * 0.7692308); };
        const auto darker = [] (int c) { return (int) (c * 0.8333333); };
        const juce::Colour expectedTop ((juce::uint8) lighter (colour.getRed()), (juce::uint8) lighter (colour.getGreen()),
                                        (juce::uint8) lighter (colour.getBlue()));
        const juce::Colour expectedBottom ((juce::uint8) darker (colour.getRed()), (juce::uint8) darker (colour.getGreen()),
                                           (juce::uint8) darker (colour.getBlue()));

        EXPECT_LE (channelDistance (image.getPixelAt (1, 0), expectedTop), 2) << juce::String::toHexString ((int) argb);
        EXPECT_LE (channelDistance (image.getPixelAt (1, 199), expectedBottom), 2) << juce::String::toHexString ((int) argb);
    }

    // Big enough for the sheen: the top third is brighter than the gradient alone.
    const juce::Colour green (0xff3cb43c);
    const auto withSheen = draw (10, 20, [&] (juce::Graphics& g) { drawLedSegment (g, { 0.0f, 0.0f, 10.0f, 20.0f }, green); });
    const auto noSheen = draw (4, 20, [&] (juce::Graphics& g) { drawLedSegment (g, { 0.0f, 0.0f, 4.0f, 20.0f }, green); });
    // Both pixels are in row 2 of 20, so the gradient contributes the same to each and the
    // difference is the sheen.
    EXPECT_GT (withSheen.getPixelAt (5, 2).getBrightness(), noSheen.getPixelAt (2, 2).getBrightness());
}

TEST (DrawingHelpers, SizeGuardsDrawNothing)
{
    // Title, accent and toggle are all switched on, so a frame that ignored the size guard would
    // leave marks.
    PanelFrameStyle style { "TITLE", true, true, juce::Colour (0xffff0000), true };

    // Width and height are guarded separately: 1 wide or 1.5 high draws nothing, while 6 by 6 with
    // no insets does.
    EXPECT_TRUE (isUntouched (draw (10, 10, [] (juce::Graphics& g) { drawRecessedSlot (g, { 2.0f, 2.0f, 1.0f, 8.0f }, 0.0f, 0.0f); })));
    EXPECT_TRUE (isUntouched (draw (10, 10, [] (juce::Graphics& g) { drawRecessedSlot (g, { 2.0f, 2.0f, 8.0f, 1.5f }, 0.0f, 0.0f); })));
    EXPECT_FALSE (isUntouched (draw (10, 10, [] (juce::Graphics& g) { drawRecessedSlot (g, { 2.0f, 2.0f, 6.0f, 6.0f }, 0.0f, 0.0f); })));

    EXPECT_TRUE (isUntouched (frame (3, 40, style)));
    EXPECT_TRUE (isUntouched (frame (40, 3, style)));
    EXPECT_FALSE (isUntouched (frame (4, 4, style)));
}

TEST (DrawingHelpers, RecessedSlotIsDarkInsideItsInsets)
{
    const auto image = draw (100, 20, [] (juce::Graphics& g) { drawRecessedSlot (g, { 0.0f, 0.0f, 100.0f, 20.0f }, 8.0f, 1.5f); });

    EXPECT_EQ (image.getPixelAt (3, 10), juce::Colour (0xff0000ff)) << "left of the inset";
    EXPECT_LE (channelDistance (image.getPixelAt (50, 10), juce::Colour (0xff100d07)), 3) << "middle of the gradient";
}

TEST (DrawingHelpers, CaptionWidthUsesAFontOfNineToTwelvePixels)
{
    // Equal widths at heights 40 and 100 show the font's upper limit, and equal widths at 10 and 4
    // its lower one. Empty text has no width of its own, so the last check leaves just the padding
    // of 24.
    EXPECT_EQ (captionButtonWidth ("PLAY", 40), captionButtonWidth ("PLAY", 100));
    EXPECT_EQ (captionButtonWidth ("PLAY", 10), captionButtonWidth ("PLAY", 4));
    EXPECT_GT (captionButtonWidth ("PLAY", 40), captionButtonWidth ("PLAY", 10));
    EXPECT_EQ (captionButtonWidth ("", 30), 24);
}

TEST (DrawingHelpers, ExpandToggleSitsInItsBox)
{
    juce::Component panel;
    panel.setSize (200, 100);
    const auto inBox = [] (const juce::Image& image, int top)
    {
        // The box sits 8 pixels from the right edge: 172 + 20 = 192. Its top is 6 when expanded
        // and (100 - 20) / 2 = 40 when collapsed; the two boxes do not overlap, so a toggle in the
        // wrong place fails both checks.
        const auto box = image.getClippedImage ({ 172, top, 20, 20 });
        return ! isUntouched (box);
    };

    PanelFrameStyle style;
    style.expanded = true;
    const auto expanded = draw (200, 100, [&] (juce::Graphics& g) { drawExpandToggle (g, panel, style); });
    EXPECT_TRUE (inBox (expanded, 6));
    EXPECT_FALSE (inBox (expanded, 40));

    style.expanded = false;
    const auto collapsed = draw (200, 100, [&] (juce::Graphics& g) { drawExpandToggle (g, panel, style); });
    EXPECT_TRUE (inBox (collapsed, 40));
    EXPECT_FALSE (inBox (collapsed, 6));
}

TEST (DrawingHelpers, LampGlowsOrangeOnlyWhenLit)
{
    const auto lit = draw (40, 40, [] (juce::Graphics& g) { drawIndicatorLamp (g, 20.0f, 20.0f, 6.0f, true); });
    const auto unlit = draw (40, 40, [] (juce::Graphics& g) { drawIndicatorLamp (g, 20.0f, 20.0f, 6.0f, false); });

    const auto litCentre = lit.getPixelAt (20, 20);
    EXPECT_GT (litCentre.getRed(), 180);
    // A white glow would pass the red check alone; the gap of 100 over blue demands a warm colour.
    EXPECT_GT (litCentre.getRed(), litCentre.getBlue() + 100);
    EXPECT_LT (unlit.getPixelAt (20, 20).getBrightness(), 0.15f);

    // This point is 12 pixels below the centre, twice the size passed in, so paint here comes from
    // the glow and not the body.
    EXPECT_NE (lit.getPixelAt (20, 32), juce::Colour (0xff0000ff)) << "glow beyond the body";
    EXPECT_EQ (unlit.getPixelAt (20, 32), juce::Colour (0xff0000ff));
}

TEST (DrawingHelpers, MsSyncKnobMovesToTheSelectedSide)
{
    const auto brightnessAt = [] (bool sync, int x)
    {
        const auto image = draw (120, 40, [sync] (juce::Graphics& g) { drawMsSyncSwitch (g, 120.0f, 40.0f, sync); });
        // L = 12, A = 28, T = 20.16: the centre line is at y 26.
        return image.getPixelAt (x, 26).getBrightness();
    };

    // Margin 2p + q + 3 = 14.7; the slot runs from x 16 to 104.
    EXPECT_GT (brightnessAt (true, 92), 0.6f);
    EXPECT_LT (brightnessAt (true, 28), 0.3f);
    EXPECT_GT (brightnessAt (false, 28), 0.6f);
    EXPECT_LT (brightnessAt (false, 92), 0.3f);
}
