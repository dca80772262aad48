/*
 * Checks the global theme palette: the thirteen colours that each theme index puts on screen, what
 * an unknown index does, and the custom palette with its text form. The live colours, the custom
 * copy, its ready flag and the current index are all globals that applyTheme and the custom
 * palette functions change in place. The fixture therefore sets them to a known state before each
 * test body: Black on screen and no custom palette captured. Tests then change the palette through
 * those functions and read the globals back, either one by one or as a full snapshot.
 */
#include "lookandfeel/ThemePalette.h"
#include "lookandfeel/LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // Entries stand in palette index order, from bg at 0 to knobRing at 12, and the last one also
    // ends with a semicolon. The text is compared whole, so order, lower-case hex digits and that
    // final semicolon all count.
    const juce::String blackPaletteText =
        "bg:ff0d0d0d;panel:ff141414;panel2:ff111111;border:ff000000;accent:ffffb41f;accent2:ffff6b35;"
        "green:ff33dd77;red:ffff3b3b;text:ffe8dcc8;textdim:ff6e6e6e;knobBase:ff161616;knobRim:ff3c3c3c;"
        "knobRing:ff74cc3e;";

    // The pointer refers to the live global, so reading through it after applyTheme gives the
    // colour of the theme now on screen.
    struct ThemeRow
    {
        juce::Colour* colour;
        // Indexed by built-in theme, 0 to 5. Theme 0 is Black and theme 5 is the light one.
        std::array<juce::uint32, 6> perTheme;
    };

    // Written colour by colour, as the design lists the themes, to cross-check the source's
    // theme by theme tables.
    std::vector<ThemeRow> themeTable()
    {
        using namespace ThemePalette;
        // Rows follow palette index order, so the colour number in a failure message can be looked
        // up with paletteNameOf. Accent, accent2, green, red and knobRing are the same in themes 0
        // to 4 and differ only in theme 5.
        return {
            { &bg,       { 0xff0d0d0d, 0xff0a0f1a, 0xff0c0d0f, 0xff120a14, 0xff0f0d0b, 0xfff4ecda } },
            { &panel,    { 0xff141414, 0xff131a2a, 0xff181a1e, 0xff1f1018, 0xff1a1612, 0xffe8dbbf } },
            { &panel2,   { 0xff111111, 0xff1a2238, 0xff22252b, 0xff2a1620, 0xff241e18, 0xffdcceaf } },
            { &border,   { 0xff000000, 0xff2a3854, 0xff3a3e46, 0xff4a2838, 0xff3d3028, 0xffa68c54 } },
            { &accent,   { 0xffffb41f, 0xffffb41f, 0xffffb41f, 0xffffb41f, 0xffffb41f, 0xffb0680a } },
            { &accent2,  { 0xffff6b35, 0xffff6b35, 0xffff6b35, 0xffff6b35, 0xffff6b35, 0xffc84e15 } },
            { &green,    { 0xff33dd77, 0xff33dd77, 0xff33dd77, 0xff33dd77, 0xff33dd77, 0xff1f8a40 } },
            { &red,      { 0xffff3b3b, 0xffff3b3b, 0xffff3b3b, 0xffff3b3b, 0xffff3b3b, 0xffc42a2a } },
            { &text,     { 0xffe8dcc8, 0xffdde6f0, 0xffe0e2e6, 0xffebd8d0, 0xffe8d8b8, 0xff2a2013 } },
            { &textdim,  { 0xff6e6e6e, 0xff6478a0, 0xff707480, 0xff8a6068, 0xff7a6a50, 0xff6e5f42 } },
            { &knobBase, { 0xff161616, 0xff0f1828, 0xff15171b, 0xff1a0e14, 0xff1a1410, 0xffbfa877 } },
            { &knobRim,  { 0xff3c3c3c, 0xff3a4e78, 0xff4a4e58, 0xff5a3848, 0xff4a3c28, 0xff7c6a3a } },
            { &knobRing, { 0xff74cc3e, 0xff74cc3e, 0xff74cc3e, 0xff74cc3e, 0xff74cc3e, 0xff186808 } },
        };
    }

    // The theme must be 0 to 5, because it indexes perTheme without a check.
    void expectTheme (size_t theme)
    {
        const auto table = themeTable();
        for (size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ (table[i].colour->getARGB(), table[i].perTheme[theme]) << "theme " << theme << ", colour " << i;
    }

    // Returns copies, so a snapshot taken before a theme change can be compared with one taken
    // after it.
    std::array<juce::Colour, paletteColourCount> livePalette()
    {
        std::array<juce::Colour, paletteColourCount> colours;
        for (int i = 0; i < paletteColourCount; ++i)
            colours[(size_t) i] = paletteColour (i);
        return colours;
    }

    class ThemePaletteTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Puts Black on screen first and clears the custom state afterwards, so a test starts
            // without a captured palette whatever the theme switch did to it.
            applyTheme (0);
            customPaletteReady = false;
            customPaletteColours = {};
        }

        // As a member it is built before SetUp and destroyed after the test body, so its lifetime
        // encloses every palette change a test makes.
        ScopedPaletteRestore restore;
    };
}

TEST_F (ThemePaletteTest, BlackPaletteFormatsExactlyAndSurvivesARoundTrip)
{
    // Black is live here, so capturing it must give exactly the Black text.
    captureCustomPalette();
    EXPECT_EQ (formatCustomPalette(), blackPaletteText);

    parseCustomPalette (formatCustomPalette());
    EXPECT_EQ (formatCustomPalette(), blackPaletteText);

    // Leading zeros go, and a zero colour is the single digit 0.
    setCustomPaletteColour (0, juce::Colour (0x00000abc));
    // Index 0 is bg and index 1 is panel. The check runs on into panel2 at index 2 to show that
    // the entry after them keeps its eight digits.
    setCustomPaletteColour (1, juce::Colour (0x00000000));
    EXPECT_TRUE (formatCustomPalette().startsWith ("bg:abc;panel:0;panel2:ff111111;"));
}

TEST_F (ThemePaletteTest, EveryBuiltInThemeSetsAllThirteenColours)
{
    // Go through the light theme between the dark ones, so shared colours must be set again.
    for (size_t theme : { 5, 0, 1, 5, 2, 3, 5, 4 })
    {
        applyTheme ((int) theme);
        expectTheme (theme);
        EXPECT_EQ (currentThemeIndex, (int) theme);
    }
}

TEST_F (ThemePaletteTest, OutOfRangeIndicesGiveBlackAndAreKeptAsGiven)
{
    // Index 6 is left out because it selects the custom theme; 7 is the first index past it.
    for (int index : { 7, -1, 1000 })
    {
        // Starts from the light theme, so the Black colours checked below must come from the bad
        // index and can't be left over from SetUp.
        applyTheme (5);
        applyTheme (index);
        expectTheme (0);
        EXPECT_EQ (currentThemeIndex, index);
    }
}

TEST_F (ThemePaletteTest, CustomThemeBeforeAnyCustomColoursChangesNothingOnScreen)
{
    // Theme 3 differs from Black, so a custom palette filled from Black instead of from the screen
    // would show up.
    applyTheme (3);
    const auto before = livePalette();

    // Index 6 is the custom theme. Nothing has been captured yet, so the switch must first copy
    // the live colours and then show that copy.
    applyTheme (6);

    EXPECT_EQ (livePalette(), before);
    EXPECT_TRUE (customPaletteReady);
    EXPECT_EQ (customPaletteColours, before);
}

TEST_F (ThemePaletteTest, CustomColourReachesTheScreenOnlyInTheCustomTheme)
{
    applyTheme (2);
    // Theme 2 is on, so the new colour goes to the custom copy at index 12 and not to the live
    // knobRing. The other custom entries are filled from the live palette by the same call.
    setCustomPaletteColour (12, juce::Colour (0xff010203));
    EXPECT_EQ (ThemePalette::knobRing.getARGB(), 0xff74cc3eu);
    EXPECT_EQ (customPaletteColours[12].getARGB(), 0xff010203u);
    EXPECT_EQ (customPaletteColours[0], ThemePalette::bg) << "captured before the first change";

    applyTheme (6);
    setCustomPaletteColour (12, juce::Colour (0xff040506));
    EXPECT_EQ (ThemePalette::knobRing.getARGB(), 0xff040506u);

    // Index 13 is one past the end and -1 is below the start; both must be ignored.
    setCustomPaletteColour (13, juce::Colour (0xffffffff));
    setCustomPaletteColour (-1, juce::Colour (0xffffffff));
    EXPECT_EQ (ThemePalette::knobRing.getARGB(), 0xff040506u);
}

TEST_F (ThemePaletteTest, ParsingFollowsTheStoredTextRules)
{
    struct Case
    {
        const char* text;
        // An empty list means that the text is accepted but changes no colour.
        std::vector<std::pair<int, juce::uint32>> changes;   // index and colour; all else stays Black
    };

    // In the second case the spaces around name and value are dropped and upper-case hex is read,
    // so index 4 changes. The unknown name is skipped, and red with its two colons keeps its
    // colour.
    const Case cases[] {
        { "",                                               {} },
        { " accent : FF123456 ;bogus:ff000000;red:ff:00;",  { { 4, 0xff123456 } } },
        { "accent:ff0000;",                                 { { 4, 0x00ff0000 } } },     // six digits: transparent
        { "Accent:ff112233;",                               {} },                        // names are case-sensitive
        { "accent:0xff445566",                              { { 4, 0xff445566 } } },     // prefix read, last ; optional
        { "text:ff000001;text:ff000002;;;",                 { { 8, 0xff000002 } } },     // later wins, empties skipped
        { "noColon;knobRing:ff0a0b0c;",                     { { 12, 0xff0a0b0c } } },
    };

    for (auto& c : cases)
    {
        // Clears the custom palette for each case, so that no colour from the case before can pass
        // for a parsed one.
        customPaletteReady = false;
        customPaletteColours = {};
        parseCustomPalette (c.text);

        // Entries that the text doesn't name must match the live palette, which is Black here. The
        // ready flag must be set even after an empty text.
        auto expected = livePalette();
        for (auto& [index, argb] : c.changes)
            expected[(size_t) index] = juce::Colour (argb);

        EXPECT_TRUE (customPaletteReady) << c.text;
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ (customPaletteColours[i].getARGB(), expected[i].getARGB()) << "\"" << c.text << "\" index " << i;
    }
}

TEST_F (ThemePaletteTest, IndexAndNameAccessorsGuardTheirRange)
{
    EXPECT_EQ (paletteIndexOfName ("knobRing"), 12);
    EXPECT_EQ (paletteIndexOfName ("bg"), 0);
    EXPECT_EQ (paletteIndexOfName ("BG"), -1);
    EXPECT_EQ (paletteNameOf (9), "textdim");
    // Past the end each accessor has its own fallback: an empty name, a null slot or opaque black.
    EXPECT_EQ (paletteNameOf (13), "");
    EXPECT_EQ (paletteSlot (4), &ThemePalette::accent);
    EXPECT_EQ (paletteSlot (-1), nullptr);
    EXPECT_EQ (paletteColour (13).getARGB(), 0xff000000u);

    // Names and indices must be exact inverses over the whole range.
    for (int i = 0; i < paletteColourCount; ++i)
        EXPECT_EQ (paletteIndexOfName (paletteNameOf (i)), i);
}

// Runs without the fixture, since it reads start values that none of the tests above write.
TEST (ThemePaletteDefaults, AppearanceValuesStartAsStated)
{
    EXPECT_FALSE (waveformMono);
    EXPECT_EQ (waveformMonoColour.getARGB(), 0xffe08040u);
    EXPECT_FALSE (knobRingAmber);
}
