/*
 * Checks how buttons get their colours, how captions are sorted into sets, and what the drawing
 * functions leave in an image. The static lookups are compared with tables keyed by component ID
 * or caption. The drawing tests paint into a transparent image, directly or through the component,
 * and sample pixels at places where a lamp, symbol, ring or letter must be. The palette and the
 * learn modes are global, so theme-dependent tests apply a theme before they draw or read colours,
 * and scoped objects surround the changes.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/GlyphButton.h"
#include "lookandfeel/LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using LF = VavidAvizizaLookAndFeel;

    // The expected colour is a function and not a value, so that it's worked out when the check
    // runs, under the theme then applied.
    struct CaptionCase
    {
        const char* caption;
        std::function<juce::Colour()> expected;
    };

    // Captures the number itself, so the result is the same under every theme.
    std::function<juce::Colour()> fixed (juce::uint32 argb) { return [argb] { return juce::Colour (argb); }; }
    // Reads the palette global at the time of the call, so the result follows the theme.
    std::function<juce::Colour()> paletteText()             { return [] { return ThemePalette::text; }; }
    std::function<juce::Colour()> paletteGreen()            { return [] { return ThemePalette::green; }; }

    std::vector<CaptionCase> captionCases()
    {
        // The lookup goes by the exact caption. Lower-case "play" gets the same 0xffff9800 as a
        // caption that isn't in the table, while "PLAY" gets the palette green.
        return {
            { "RADIO ON", paletteGreen() },          { "RECORD", fixed (0xffff4040) },
            { "KILL", fixed (0xffcc2020) },          { "KILL LOW", fixed (0xffcc3838) },
            { "SOLO", fixed (0xffffb41f) },          { "CUE", fixed (0xff3c7fb8) },
            { "CUE STOP", fixed (0xffff9800) },      { "LOAD", paletteText() },
            { "2 DECKS", fixed (0xffff9800) },       { "NO SUCH CAPTION", fixed (0xffff9800) },
            { "Test", paletteText() },               { "Show advanced settings", fixed (0xffaaaaaa) },
            { "REC PLAYLIST", fixed (0xffff4040) },  { "PLAYLIST", paletteGreen() },
            { "A", paletteGreen() },                 { "H", fixed (0xffcfa235) },
            { "PLAY", paletteGreen() },              { "REWIND", fixed (0xffe08040) },
            { "DUB IT", fixed (0xffbb1010) },        { "play", fixed (0xffff9800) },
            { "MIC", fixed (0xff44aacc) },           { "SOFT", fixed (0xffbb8820) },
        };
    }

    // The component ID and the caption both steer the look and feel, so each test picks the pair
    // it needs. The button is held by pointer because JUCE components can't be copied.
    std::unique_ptr<juce::TextButton> makeButton (const juce::String& id, const juce::String& caption, int w = 60, int h = 24)
    {
        auto b = std::make_unique<juce::TextButton> (caption);
        b->setComponentID (id);
        b->setSize (w, h);
        return b;
    }

    juce::Image drawBackground (LF& lf, juce::Button& b, int w, int h, bool isOver = false, bool isDown = false)
    {
        // Cleared to transparent, so pixels that nothing draws on keep alpha 0, which the guard
        // tests rely on. The over and down flags are passed in, so no mouse events are needed.
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        lf.drawButtonBackground (g, b, {}, isOver, isDown);
        return image;
    }
}

TEST (VavidAvizizaLookAndFeelButtons, CaptionColoursFollowTheTableAndThePalette)
{
    ScopedPaletteRestore restore;

    // Black and Cream differ in text and green, so captions tied to the palette must change
    // between the two rounds while the fixed ones must not.
    for (auto theme : { 0, 5 })
    {
        applyTheme (theme);

        for (auto& c : captionCases())
            EXPECT_EQ (LF::buttonCaptionColour (c.caption).getARGB(), c.expected().getARGB())
                << "theme " << theme << ", caption " << c.caption;
    }

    // The table compares with the live palette and would also pass if both themes had the same
    // text colour. This check with Black's literal value rules that out.
    applyTheme (5);
    EXPECT_NE (LF::buttonCaptionColour ("LOAD").getARGB(), juce::Colour (0xffe8dcc8).getARGB()) << "Cream's text is not Black's";
}

TEST (VavidAvizizaLookAndFeelButtons, LampAndSirenColoursFollowTheirTables)
{
    ScopedPaletteRestore restore;
    applyTheme (0);

    // The palette colours are copied into the table as it's built, so the theme must be applied
    // before this line. The last row has a kill ID together with the caption "PHASE" and expects
    // red, not accent: the ID wins over the caption. An ID and caption that match nothing get
    // 0xffe08040.
    const struct { const char* id; const char* caption; juce::Colour lamp; } lamps[] {
        { "xover_kill_low", "", ThemePalette::red },       { "xover_solo_mid", "", juce::Colour (0xffffb41f) },
        { "", "DUB", ThemePalette::red },                  { "", "PHASE", ThemePalette::accent },
        { "", "THROW", ThemePalette::green },              { "", "SPIN", juce::Colour (0xffe08040) },
        { "dubSiren", "SIREN", juce::Colour (0xffcf4418) },{ "cp_drawer_tab", "", juce::Colour (0xffa06e16) },
        { "lim_hard", "", juce::Colour (0xffff4040) },     { "lim_medium", "", juce::Colour (0xffffb41f) },
        { "xover_dlg_fir", "", juce::Colour (0xff3a9aaa) },{ "xover_dlg_iir", "", juce::Colour (0xffaaaaaa) },
        { "xover_dlg_other", "", ThemePalette::green },    { "anything", "", juce::Colour (0xffe08040) },
        { "xover_kill_1", "PHASE", ThemePalette::red },
    };

    for (auto& c : lamps)
        EXPECT_EQ (LF::buttonLampColour (*makeButton (c.id, c.caption)).getARGB(), c.lamp.getARGB()) << c.id << " / " << c.caption;

    // The captions are left empty below, so the ID alone decides both colours. Lamp and key are
    // separate lookups and agree only for siren_engine2.
    const struct { const char* id; juce::uint32 lamp, key; } sirens[] {
        { "siren_trigger", 0xffff4040, 0xffcf4418 }, { "siren_hold", 0xffe08040, 0xffcc3333 },
        { "siren_retrig", 0xfff0f0f0, 0xffffd060 },  { "siren_engine2", 0xfff0f0f0, 0xfff0f0f0 },
        { "siren_route", 0xffe8dcc8, 0xffb8aa90 },   { "siren_slot1", 0xffaaaaaa, 0xff888888 },
    };

    for (auto& s : sirens)
    {
        auto b = makeButton (s.id, "");
        EXPECT_EQ (LF::sirenLampColour (*b).getARGB(), s.lamp) << s.id;
        EXPECT_EQ (LF::sirenKeyColour (*b).getARGB(), s.key) << s.id;
    }
}

TEST (VavidAvizizaLookAndFeelButtons, CaptionSetsAreExactAndCaseSensitive)
{
    for (auto* caption : { "PLAY", "PAUSE", "STOP", "RESTART", "REWIND", "LOAD", "CUE STOP", "NEXT", "SPIN" })
        EXPECT_TRUE (LF::isTransportCaption (caption)) << caption;

    // "PLAY " with its trailing space and "LOAD 1" show that the whole caption must match. "CUE"
    // is not in the set although "CUE STOP" is.
    for (auto* caption : { "play", "CUE", "LOAD 1", "PLAY " })
        EXPECT_FALSE (LF::isTransportCaption (caption)) << caption;

    // The two sets overlap but neither contains the other: "REWIND" and "SPIN" are in both, while
    // "PLAY" and "LOAD" are transport captions that are not momentary.
    for (auto* caption : { "REWIND", "THROW", "PHASE", "SPIN", "Srn1", "S4", "TRIGGER", "BEND", "CRASH", "MIC SET",
                           "LINE", "AUDIO SETUP", "MIDI LEARN", "KEY ASSIGN", "THEME", "FULL CONTROL", "DROP" })
        EXPECT_TRUE (LF::isMomentaryCaption (caption)) << caption;

    for (auto* caption : { "PLAY", "LOAD", "HOLD", "srn1", "S5" })
        EXPECT_FALSE (LF::isMomentaryCaption (caption)) << caption;
}

TEST (VavidAvizizaLookAndFeelButtons, LampButtonLightsInItsLampColour)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;

    auto kill = makeButton ("xover_kill_2", "KILL");
    kill->setToggleState (true, juce::dontSendNotification);
    // Samples near the middle of the 60 x 24 face. Red must lead green and blue by more than 80,
    // so a bright but neutral face would fail.
    const auto lit = drawBackground (lf, *kill, 60, 24).getPixelAt (30, 13);
    EXPECT_GT (lit.getRed(), 180);
    EXPECT_GT (lit.getRed() - lit.getGreen(), 80);
    EXPECT_GT (lit.getRed() - lit.getBlue(), 80);

    kill->setToggleState (false, juce::dontSendNotification);
    const auto dark = drawBackground (lf, *kill, 60, 24).getPixelAt (30, 13);
    // Takes the largest channel, so no tint of any kind may reach 64 when the lamp is off.
    EXPECT_LT (juce::jmax (dark.getRed(), dark.getGreen(), dark.getBlue()), 0x40);
}

TEST (VavidAvizizaLookAndFeelButtons, PlaySymbolIsGreenWhenToggledAndGreyOtherwise)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;

    auto play = makeButton ("", "PLAY", 60, 30);
    // renderComponent goes through the button's own paint path, so the look and feel has to be
    // attached, unlike in the tests that call the drawing functions themselves.
    play->setLookAndFeel (&lf);

    play->setToggleState (true, juce::dontSendNotification);
    // Point (20, 15) lies inside the filled symbol at half height, away from smoothed edges, so
    // the colour can be compared exactly.
    EXPECT_EQ (renderComponent (*play).getPixelAt (20, 15).getARGB(), ThemePalette::green.getARGB());

    play->setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (renderComponent (*play).getPixelAt (20, 15).getARGB(), 0xffaaaaaau);

    // Too narrow for the symbol box (9 - 2 x 4 = 1 px): the caption draws nothing.
    auto narrow = makeButton ("", "PLAY", 9, 30);
    juce::Image image (juce::Image::ARGB, 9, 30, true);
    juce::Graphics g (image);
    lf.drawButtonText (g, *narrow, false, false);
    EXPECT_TRUE (isFullyTransparent (image));

    // JUCE expects no component to refer to a look and feel that is being destroyed, so the button
    // is detached first.
    play->setLookAndFeel (nullptr);
}

TEST (VavidAvizizaLookAndFeelButtons, ToggleButtonLampDotShowsTheState)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;

    juce::ToggleButton toggle ("VINYL STOP MODE");
    toggle.setSize (140, 20);
    toggle.setLookAndFeel (&lf);

    toggle.setToggleState (true, juce::dontSendNotification);
    // Point (8, 10) is in the dot at the left end, at half of the 20 px height. Off is shown by
    // the dim text colour, not by leaving the dot out.
    EXPECT_EQ (renderComponent (toggle).getPixelAt (8, 10).getARGB(), ThemePalette::green.getARGB());

    toggle.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (renderComponent (toggle).getPixelAt (8, 10).getARGB(), ThemePalette::textdim.getARGB());

    toggle.setLookAndFeel (nullptr);
}

TEST (VavidAvizizaLookAndFeelButtons, PressedGlyphButtonDrawsADarkGlyphOnALitFace)
{
    ScopedPaletteRestore restore;
    applyTheme (0);

    GlyphButton glyph;
    glyph.setSize (40, 40);
    glyph.setGlyphColour (juce::Colour (0xff33dd77));
    // Sets the pressed look directly, without a mouse press.
    glyph.setState (juce::Button::buttonDown);
    const auto pressed = renderComponent (glyph);
    EXPECT_EQ (pressed.getPixelAt (20, 20).getARGB(), 0xff0a0806u);

    // The face around the glyph is lit in the glyph colour.
    const auto face = pressed.getPixelAt (8, 8);
    // The glyph colour 0xff33dd77 has far more green than red, so this order tells a lit face from
    // a neutral one.
    EXPECT_GT (face.getGreen(), face.getRed());

    glyph.setGlyph (4);
    glyph.setState (juce::Button::buttonNormal);
    // In the normal state a pixel near the corner must stay fully transparent for this glyph.
    EXPECT_EQ (renderComponent (glyph).getPixelAt (3, 3).getAlpha(), 0) << "glyph 4 has no plate";
}

TEST (VavidAvizizaLookAndFeelButtons, SizeAndIdGuardsDrawNothing)
{
    LF lf;

    // The first three rows break a size limit: 2 px is too narrow, and 4001 px is too much in
    // either direction. The last row has an ordinary size, so its ID alone must stop the drawing.
    const struct { const char* id; const char* caption; int w, h; } cases[] {
        { "", "LOAD", 2, 24 }, { "", "LOAD", 10, 4001 }, { "", "LOAD", 4001, 10 },
        { "xoverCollapsedKill", "KILL", 60, 24 },
    };

    for (auto& c : cases)
    {
        auto b = makeButton (c.id, c.caption, c.w, c.h);
        juce::Image image (juce::Image::ARGB, c.w, c.h, true);
        juce::Graphics g (image);
        // Over and down are both true, so not even the hover and pressed effects may leave a
        // pixel.
        lf.drawButtonBackground (g, *b, {}, true, true);
        lf.drawButtonText (g, *b, true, true);
        EXPECT_TRUE (isFullyTransparent (image)) << c.id << " " << c.w << "x" << c.h;
    }

    // Siren keys have a higher minimum width than the plain buttons above, so 8 px must already
    // draw nothing.
    auto key = makeButton ("siren_slot1", "S1", 8, 24);
    EXPECT_TRUE (isFullyTransparent (drawBackground (lf, *key, 8, 24))) << "a siren key needs 9 px";

    juce::ToggleButton toggle ("X");
    toggle.setSize (2, 20);
    juce::Image image (juce::Image::ARGB, 2, 20, true);
    juce::Graphics g (image);
    lf.drawToggleButton (g, toggle, false, false);
    EXPECT_TRUE (isFullyTransparent (image));

    auto clear = makeButton ("", "LOAD");
    // Size, ID and caption are ordinary here, so only the colour set on the button itself can
    // suppress the background.
    clear->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    EXPECT_TRUE (isFullyTransparent (drawBackground (lf, *clear, 60, 24))) << "a transparent own colour draws no background";
}

TEST (VavidAvizizaLookAndFeelButtons, LearnHighlightIsBlueInMidiLearnAndPurpleInKeyAssign)
{
    LF lf;
    auto b = makeButton ("", "LOAD", 60, 24);

    juce::Image plain;
    {
        // Drawn with both modes off, as the reference for the two cases below. Each mode object
        // lives in its own block, so its lifetime is over before the next one is set up.
        ScopedLearnModes modes (false, false);
        plain = drawBackground (lf, *b, 60, 24);
    }

    {
        ScopedLearnModes modes (true, false);
        // Point (30, 1) is in the middle of the top edge, where the highlight ring runs.
        const auto ring = drawBackground (lf, *b, 60, 24).getPixelAt (30, 1);
        EXPECT_GT (ring.getBlue(), ring.getRed());
        EXPECT_NE (ring, plain.getPixelAt (30, 1));
    }

    {
        ScopedLearnModes modes (false, true);
        const auto ring = drawBackground (lf, *b, 60, 24).getPixelAt (30, 1);
        // Purple means that red and blue both stand above green. The blue ring is only asked to
        // have more blue than red.
        EXPECT_GT (ring.getRed(), ring.getGreen());
        EXPECT_GT (ring.getBlue(), ring.getGreen());
        EXPECT_NE (ring, plain.getPixelAt (30, 1));
    }
}

TEST (VavidAvizizaLookAndFeelButtons, MomentaryCaptionsLightWhileHeldAndOthersDoNot)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;

    // A lit standard lamp is bright in its middle; an unlit one stays dark.
    const auto centreBrightness = [&] (const char* caption, bool isDown)
    {
        auto b = makeButton ("", caption, 60, 24);
        // The toggle state is off and the mouse isn't over, so the down flag alone can light the
        // lamp.
        return drawBackground (lf, *b, 60, 24, false, isDown).getPixelAt (30, 12).getBrightness();
    };

    EXPECT_GT (centreBrightness ("THROW", true), 0.4f) << "THROW is a lamp button and lights while held";
    EXPECT_GT (centreBrightness ("CRASH", true), 0.4f);
    // The same caption without the press. The gap between the limits 0.4 and 0.2 keeps small
    // drawing differences from deciding the result.
    EXPECT_LT (centreBrightness ("CRASH", false), 0.2f);
    EXPECT_LT (centreBrightness ("LOAD", true), 0.2f) << "LOAD is not momentary";
}

TEST (VavidAvizizaLookAndFeelButtons, CaptionSizeAndStyleRules)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;

    const auto caption = [&] (juce::TextButton& b)
    {
        // Only the text is drawn, without a background, so each pixel with alpha belongs to the
        // caption.
        juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
        juce::Graphics g (image);
        lf.drawButtonText (g, b, false, false);
        return image;
    };

    // Width of the caption's ink: long enough that a pixel of rounding hardly matters.
    const auto inkWidth = [] (const juce::Image& image)
    {
        // The scan goes column by column, so first is set once and last ends on the rightmost
        // inked column. An alpha of 60 or less is taken as a smoothed edge and ignored. With no
        // ink at all both stay -1 and the width comes out as 1, so the ratio below never divides
        // by zero.
        int first = -1, last = -1;
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 60)
                {
                    first = first < 0 ? x : first;
                    last = x;
                }
        return last - first + 1;
    };

    const auto strongestAlpha = [] (const juce::Image& image)
    {
        // The highest alpha is found inside a stroke, where edge smoothing doesn't thin the
        // colour, so it shows how opaque the text was drawn.
        int most = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                most = juce::jmax (most, (int) image.getPixelAt (x, y).getAlpha());
        return most;
    };

    // The clamp applies first, then the scale.
    auto plain = makeButton ("", "LOAD LOAD", 200, 40);
    auto scaled = makeButton ("", "LOAD LOAD", 200, 40);
    // Both buttons have the same caption and size, so the property is the only difference. A limit
    // applied after the scale could cut the larger font back and pull the ratio below 1.5.
    scaled->getProperties().set ("fontScale", 1.5);
    const auto ratio = (float) inkWidth (caption (*scaled)) / (float) inkWidth (caption (*plain));
    EXPECT_NEAR (ratio, 1.5f, 0.1f);

    // "DELAY" is a section switch from 66 px on: full text colour; narrower, a dimmed generic caption.
    auto narrow = makeButton ("", "DELAY", 65, 28);
    auto wide = makeButton ("", "DELAY", 66, 28);
    EXPECT_LT (strongestAlpha (caption (*narrow)), 160);
    EXPECT_GT (strongestAlpha (caption (*wide)), 240);

    // "H" is a generic caption except on the preset screen, where it is an LCD letter.
    auto letter = makeButton ("preset_screen", "H", 40, 28);
    letter->setToggleState (true, juce::dontSendNotification);
    const auto image = caption (*letter);
    // Starts fully transparent, so the first inked pixel replaces it.
    juce::Colour strongest;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                strongest = image.getPixelAt (x, y);
    // The most opaque pixel is mixed least with the empty background, so its colour is close to
    // the one the text was drawn in; 8 allows for rounding.
    EXPECT_LT (channelDistance (strongest, juce::Colour (0xff88ffaa)), 8);
}
