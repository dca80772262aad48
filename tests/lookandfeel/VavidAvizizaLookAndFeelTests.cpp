/*
 * Checks which colours the look-and-feel takes from the palette and which typefaces it hands out.
 * The colour tests construct it under one theme, switch to another and compare its colour IDs with
 * a table that is rebuilt from the current palette. A theme change reaches a look-and-feel when
 * that object is the installed default, so the tests control installation through a scoped object.
 * The font tests share a fixture that installs the look-and-feel and empties JUCE's typeface cache
 * on the way in and out, because a cached face would bypass the lookup being tested.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // One row of the colour table: a JUCE colour ID and what findColour must return for it.
    struct ExpectedId
    {
        int id;
        juce::Colour colour;
        // True for IDs that do not keep to the palette after a theme change: they then show the
        // colour of a plain LookAndFeel_V4. Nine of the 31 rows are marked so.
        bool darkSchemeAfterThemeChange;
    };

    // The palette is read at the moment of the call, so the result describes the theme active
    // then. Call it again after applyTheme; an older list keeps the former colours.
    std::vector<ExpectedId> expectedIds()
    {
        using namespace ThemePalette;
        // Colour::withAlpha takes either a byte from 0 to 255 or a float from 0 to 1. The cast
        // selects the byte form, so 0x66 means 102 of 255, or 40 percent.
        const auto withAlpha = [] (juce::Colour c, int alpha) { return c.withAlpha ((juce::uint8) alpha); };

        return {
            { juce::ResizableWindow::backgroundColourId,      bg,                         false },
            { juce::Label::textColourId,                      text,                       false },
            { juce::Label::backgroundColourId,                juce::Colour (0x00000000),  true },
            { juce::ComboBox::backgroundColourId,             panel2,                     false },
            { juce::ComboBox::outlineColourId,                border,                     false },
            { juce::ComboBox::textColourId,                   text,                       false },
            { juce::ComboBox::arrowColourId,                  accent,                     false },
            { juce::PopupMenu::backgroundColourId,            panel,                      false },
            { juce::PopupMenu::textColourId,                  text,                       false },
            { juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x4c8a8a8a),  false },
            { juce::ScrollBar::thumbColourId,                 border,                     false },
            { juce::Slider::thumbColourId,                    accent,                     false },
            { juce::Slider::trackColourId,                    withAlpha (accent, 0x66),   false },
            { juce::TextButton::buttonColourId,               panel2,                     false },
            { juce::TextButton::buttonOnColourId,             withAlpha (accent, 0x40),   false },
            { juce::TextButton::textColourOffId,              text,                       false },
            { juce::TextButton::textColourOnId,               accent,                     false },
            { juce::ListBox::backgroundColourId,              bg,                         false },
            { juce::ListBox::outlineColourId,                 border,                     false },
            { juce::TableHeaderComponent::backgroundColourId, panel2,                     false },
            { juce::TableHeaderComponent::textColourId,       text,                       false },
            { juce::TableHeaderComponent::outlineColourId,    border,                     false },
            { juce::ScrollBar::backgroundColourId,            bg,                         false },
            { juce::AlertWindow::backgroundColourId,          panel,                      true },
            { juce::AlertWindow::textColourId,                text,                       true },
            { juce::AlertWindow::outlineColourId,             juce::Colour (0x8c888888),  true },
            { juce::TextEditor::backgroundColourId,           bg,                         true },
            { juce::TextEditor::textColourId,                 accent,                     true },
            { juce::TextEditor::highlightColourId,            withAlpha (accent, 0x4c),   true },
            { juce::TextEditor::outlineColourId,              border,                     true },
            { juce::TextEditor::focusedOutlineColourId,       withAlpha (accent, 0xb2),   true },
        };
    }
}

// Two phases share one object: first the colours set by the constructor, then those left by a
// theme change while it is the default.
TEST (VavidAvizizaLookAndFeelColours, ConstructionAndThemeChangeSetTheStatedIds)
{
    ScopedPaletteRestore restore;
    applyTheme (0);

    // Must come after applyTheme (0), because the constructor takes its colours from the palette
    // as it stands at that moment.
    VavidAvizizaLookAndFeel lookAndFeel;
    const auto black = expectedIds();
    // Keeps the loops from passing on a shortened table; adding a row means raising this number.
    ASSERT_EQ (black.size(), 31u);

    for (auto& e : black)
        EXPECT_EQ (lookAndFeel.findColour (e.id).getARGB(), e.colour.getARGB()) << "id " << juce::String::toHexString (e.id);

    {
        // The theme has to change inside this scope, since the recolouring goes to the default
        // look-and-feel. The checks below query the object directly and no longer need it
        // installed.
        ScopedDefaultLookAndFeel installed (lookAndFeel);
        applyTheme (3);
    }

    // An untouched framework object supplies the expected values for the marked rows, so no
    // framework colours are copied into the test.
    const juce::LookAndFeel_V4 framework;
    const auto sunsetDub = expectedIds();

    for (auto& e : sunsetDub)
    {
        const auto wanted = e.darkSchemeAfterThemeChange ? framework.findColour (e.id) : e.colour;
        EXPECT_EQ (lookAndFeel.findColour (e.id).getARGB(), wanted.getARGB()) << "id " << juce::String::toHexString (e.id);
    }

    // Shows that the text editor's colour really left the palette: if the framework's colour
    // happened to equal the accent, the loop above could not tell the two apart.
    EXPECT_NE (lookAndFeel.findColour (juce::TextEditor::textColourId), ThemePalette::accent);
    // The loop compares with the palette itself and would accept a palette that failed to change.
    // This literal ties the result to theme 3.
    EXPECT_EQ (lookAndFeel.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff120a14u);
}

// Covers both ways of being passed over: notInstalled has the right type but is not the default,
// and other is the default but a plain LookAndFeel_V4.
TEST (VavidAvizizaLookAndFeelColours, ThemeChangeLeavesALookAndFeelThatIsNotTheDefaultAlone)
{
    ScopedPaletteRestore restore;
    applyTheme (0);

    VavidAvizizaLookAndFeel notInstalled;
    juce::LookAndFeel_V4 other;
    ScopedDefaultLookAndFeel installed (other);
    // Taken before the theme changes, so the last check compares the object with its own earlier
    // state.
    const auto otherBackground = other.findColour (juce::ResizableWindow::backgroundColourId);

    applyTheme (1);

    EXPECT_EQ (ThemePalette::bg.getARGB(), 0xff0a0f1au) << "the palette changes anyway";
    // Still the background of theme 0, because the colours were stored in the object at
    // construction and are not looked up in the palette on each query.
    EXPECT_EQ (notInstalled.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff0d0d0du);
    EXPECT_EQ (other.findColour (juce::ResizableWindow::backgroundColourId), otherBackground);
}

//==================================================================================================
class VavidAvizizaLookAndFeelFonts : public ::testing::Test
{
protected:
    VavidAvizizaLookAndFeelFonts() : installed (lookAndFeel)
    {
        // Faces resolved before this look-and-feel was the default may still sit in the cache.
        juce::Typeface::clearTypefaceCache();
    }

    // Faces resolved through this look-and-feel must not reach later tests by way of the cache.
    // The body runs before the members are destroyed, so the clearing happens while the
    // look-and-feel is still installed.
    ~VavidAvizizaLookAndFeelFonts() override { juce::Typeface::clearTypefaceCache(); }

    // Must stay declared before installed, which is constructed from it. Members are destroyed in
    // reverse order, so the scoped installation ends while this object is still alive.
    VavidAvizizaLookAndFeel lookAndFeel;
    ScopedDefaultLookAndFeel installed;
};

// The requested family need not exist on the machine. The test therefore asks for the name the
// interface uses and then examines the face that was really delivered.
TEST_F (VavidAvizizaLookAndFeelFonts, InterfaceFontResolvesToAnInstalledBoldFace)
{
    EXPECT_EQ (uiTypefaceName(), "Helvetica Neue");

    const juce::Font bold (uiTypefaceName(), 12.0f, juce::Font::bold);
    const juce::Font plain (uiTypefaceName(), 12.0f, juce::Font::plain);
    // JUCE resolves the face here, through the default look-and-feel, and not when the Font is
    // constructed.
    auto face = bold.getTypefacePtr();
    ASSERT_NE (face, nullptr);

    // A substitute has to be a family that is really installed, not just the requested name passed
    // back.
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (face->getName())) << face->getName();
    EXPECT_TRUE (face->getStyle().containsIgnoreCase ("Bold")) << face->getStyle();
    EXPECT_GT (bold.getAscent(), 0.0f);
    EXPECT_LT (bold.getAscent(), bold.getHeight());
    // Bold and plain must differ in measured width. Equal widths would suggest that both requests
    // ended at the same face.
    EXPECT_GT (bold.getStringWidthFloat ("PLAY"), plain.getStringWidthFloat ("PLAY"));
    EXPECT_GT (captionButtonWidth ("PLAY", 30), 24);

    // The exact substitute can be demanded only where that family is installed; elsewhere the
    // general checks above have to do.
    if (juce::Font::findAllTypefaceNames().contains ("Nimbus Sans"))
        EXPECT_EQ (face->getName(), "Nimbus Sans");
}

// Substituting a family must not lose the requested style, so italic and plain are resolved
// separately and each is checked for its own style name.
TEST_F (VavidAvizizaLookAndFeelFonts, QuoteFontKeepsItsStylesOnASerifFace)
{
    const juce::Font italic ("Georgia", 16.0f, juce::Font::italic);
    const juce::Font plain ("Georgia", 16.0f, juce::Font::plain);
    auto italicFace = italic.getTypefacePtr();
    auto plainFace = plain.getTypefacePtr();

    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (plainFace->getName())) << plainFace->getName();
    EXPECT_TRUE (italicFace->getStyle().containsIgnoreCase ("Italic")) << italicFace->getStyle();
    EXPECT_FALSE (plainFace->getStyle().containsIgnoreCase ("Bold"));

    if (juce::Font::findAllTypefaceNames().contains ("C059"))
        EXPECT_EQ (plainFace->getName(), "C059");
}

// The expected face comes from the framework's own lookup for the same font, so the test holds
// whichever monospaced family the machine has. Names are compared because the two lookups may
// return separate objects.
TEST_F (VavidAvizizaLookAndFeelFonts, OtherFamiliesAreLeftToTheFramework)
{
    const juce::Font mono (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::bold);
    EXPECT_EQ (mono.getTypefacePtr()->getName(),
               juce::Font::getDefaultTypefaceForFont (mono)->getName());
}
