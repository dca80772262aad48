/*
 * Exercises a colour-editing panel against the palette it changes. The live palette, the current
 * theme index and the stored custom palette are globals shared by all the tests, so each one
 * starts with a ScopedPaletteRestore before touching them. Changes reach the panel through a start
 * or reset button, or through a colour selector whose component ID names the palette entry, and
 * the panel reports through the callback given to its constructor. Button clicks and selector
 * broadcasts travel as messages, so those checks pump the queue first; layout, painting and direct
 * listener calls need no pumping.
 */
#include "lookandfeel/DrawStylePanel.h"
#include "lookandfeel/LookAndFeelTestSupport.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

namespace
{
    // Leaves the theme applied after reading it. A caller that needs another starting palette has
    // to apply that one afterwards, and one test below relies on theme 2 staying live.
    std::array<juce::Colour, paletteColourCount> paletteOfTheme (int theme)
    {
        applyTheme (theme);
        std::array<juce::Colour, paletteColourCount> colours;
        for (int i = 0; i < paletteColourCount; ++i)
            colours[(size_t) i] = paletteColour (i);
        return colours;
    }

    std::array<juce::Colour, paletteColourCount> livePalette()
    {
        std::array<juce::Colour, paletteColourCount> colours;
        for (int i = 0; i < paletteColourCount; ++i)
            colours[(size_t) i] = paletteColour (i);
        return colours;
    }

    // Gives null when no swatch has that index, and the callers dereference the result unchecked.
    // The panel keeps ownership, so the pointer must not outlive it.
    DrawStylePanel::Swatch* swatchFor (DrawStylePanel& panel, int paletteIndex)
    {
        for (auto& s : panel.getSwatches())
            if (s->getPaletteIndex() == paletteIndex)
                return s.get();
        return nullptr;
    }
}

TEST (DrawStylePanel, LayoutOfTheUsualPanel)
{
    ScopedPaletteRestore restore;
    DrawStylePanel panel ({}, {});
    panel.setSize (520, 620);

    // Buttons 76 wide with gaps of 6 give the step of 82. The sixth starts at 16 + 5 * 82 = 426
    // and ends at 502, just inside the right margin at 504.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (panel.getStartButton (i)->getBounds(), juce::Rectangle<int> (16 + i * 82, 56, 76, 26)) << i;

    EXPECT_EQ (panel.getResetButton().getBounds(), juce::Rectangle<int> (328, 576, 84, 28));
    EXPECT_EQ (panel.getDoneButton().getBounds(), juce::Rectangle<int> (420, 576, 84, 28));

    ASSERT_EQ (panel.getSwatches().size(), 13u);
    // Three columns of 156 with gaps of 10 start at x 16, 182 and 348, and the last ends at 504 =
    // 520 - 16. Rows are 58 high with gaps of 8, so the second starts at 114 + 66 = 180.
    EXPECT_EQ (swatchFor (panel, 0)->getBounds(), juce::Rectangle<int> (16, 114, 156, 58)) << "BACKGROUND";
    EXPECT_EQ (swatchFor (panel, 3)->getBounds(), juce::Rectangle<int> (16, 180, 156, 58)) << "BORDER, second row";
    EXPECT_EQ (swatchFor (panel, 9)->getBounds(), juce::Rectangle<int> (182, 266, 156, 58)) << "TEXT DIM";
    EXPECT_EQ (swatchFor (panel, 12)->getBounds(), juce::Rectangle<int> (348, 504, 156, 58)) << "KNOB RING";

    const auto headings = panel.getGroupHeadingAreas();
    ASSERT_EQ (headings.size(), 4u);
    // The second row ends at 180 + 58 = 238, and 8 more gives 246. The heading's 16 pixels plus a
    // gap of 4 then put the next swatches at y 266.
    EXPECT_EQ (headings[1], juce::Rectangle<int> (16, 246, 488, 16));

    panel.setSize (520, 300);
    EXPECT_EQ (swatchFor (panel, 0)->getHeight(), 28) << "never below 28, even if the grid overflows";
}

TEST (DrawStylePanel, StartButtonSwitchesToACustomCopyOfTheTheme)
{
    ScopedPaletteRestore restore;
    const auto carbon = paletteOfTheme (2);
    // The panel must open on a theme other than the one clicked, or the comparison with carbon
    // would pass without the click doing anything.
    applyTheme (0);

    int changes = 0;
    DrawStylePanel panel ([&] { ++changes; }, {});
    // triggerClick posts a message instead of clicking at once, hence the wait for the callback.
    panel.getStartButton (2)->triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return changes > 0; }));

    EXPECT_EQ (panel.getStartButton (2)->getButtonText(), "CARBON");
    EXPECT_EQ (currentThemeIndex, customThemeIndex);
    EXPECT_EQ (livePalette(), carbon);
    EXPECT_EQ (customPaletteColours, carbon);
    // Gives a second, unwanted report time to arrive before the count is checked.
    pumpMessagesFor (50);
    EXPECT_EQ (changes, 1);

    const auto black = paletteOfTheme (0);
    // Theme 3 is live when reset is clicked, so a palette equal to theme 0 can only come from the
    // reset.
    applyTheme (3);
    panel.getResetButton().triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return changes > 1; }));
    EXPECT_EQ (livePalette(), black);
    EXPECT_EQ (currentThemeIndex, customThemeIndex);
}

TEST (DrawStylePanel, SelectorChangeSetsTheColourOpaqueInTheCustomTheme)
{
    ScopedPaletteRestore restore;
    const auto carbon = paletteOfTheme (2);

    int changes = 0;
    DrawStylePanel panel ([&] { ++changes; }, {});

    juce::ColourSelector selector;
    selector.setComponentID ("4");
    // Half-transparent on purpose: alpha 0x80 must come out as 0xff. The colour is set silently
    // because the listener is called by hand on the next line, which also makes pumping
    // unnecessary.
    selector.setCurrentColour (juce::Colour (0x80123456), juce::dontSendNotification);
    panel.changeListenerCallback (&selector);

    EXPECT_EQ (currentThemeIndex, customThemeIndex);
    EXPECT_EQ (ThemePalette::accent.getARGB(), 0xff123456u);
    EXPECT_EQ (customPaletteColours[4].getARGB(), 0xff123456u);
    EXPECT_EQ (changes, 1);

    auto expected = carbon;
    expected[4] = juce::Colour (0xff123456);
    EXPECT_EQ (customPaletteColours, expected) << "the rest is the Carbon palette that was on screen";

    // A selector that names no palette colour changes nothing but still reports.
    selector.setComponentID ("99");
    panel.changeListenerCallback (&selector);
    EXPECT_EQ (customPaletteColours, expected);
    EXPECT_EQ (changes, 2);

    // Anything but a selector is ignored.
    juce::ChangeBroadcaster other;
    panel.changeListenerCallback (&other);
    EXPECT_EQ (changes, 2);
}

TEST (DrawStylePanel, SwatchHexTextContrastsWithItsColour)
{
    ScopedPaletteRestore restore;
    applyTheme (0);
    DrawStylePanel panel ({}, {});
    panel.setSize (520, 620);
    auto* accent = swatchFor (panel, 4);

    // Pixels of the colour box that the hexadecimal text has pulled far from the box colour.
    const auto inkIn = [&] (juce::Colour box, juce::Colour ink)
    {
        // The swatch is rendered after the global changes, so it has to read its colour from the
        // palette while painting.
        ThemePalette::accent = box;
        const auto image = renderComponent (*accent);
        int count = 0;
        for (int y = 4; y < accent->getHeight() - 18; ++y)
            for (int x = 4; x < accent->getWidth() - 4; ++x)
                if (channelDistance (image.getPixelAt (x, y), ink) < channelDistance (box, ink) / 2)
                    ++count;
        return count;
    };

    EXPECT_GT (inkIn (juce::Colour (0xffffff00), juce::Colours::black), 5);
    EXPECT_EQ (inkIn (juce::Colour (0xffffff00), juce::Colours::white), 0);
    EXPECT_GT (inkIn (juce::Colour (0xff101030), juce::Colours::white), 5);
}

class DrawStylePanelPicker : public MessageThreadTest {};

TEST_F (DrawStylePanelPicker, PickerThatOutlivesThePanelIsHarmless)
{
    ScopedPaletteRestore restore;
    applyTheme (0);

    int changes = 0;
    auto panel = std::make_unique<DrawStylePanel> ([&] { ++changes; }, std::function<void()> {});
    panel->setSize (520, 620);

    // Kept here instead of in a call-out box, which would need a window manager.
    std::unique_ptr<juce::Component> picker;
    panel->showPicker = [&] (std::unique_ptr<juce::Component> p, juce::Rectangle<int>) { picker = std::move (p); };
    panel->openColourPicker (4);

    // Borrowed from picker, which keeps the selector alive after the panel is deleted.
    auto* selector = dynamic_cast<juce::ColourSelector*> (picker.get());
    ASSERT_NE (selector, nullptr);
    EXPECT_EQ (selector->getComponentID(), "4");
    EXPECT_EQ (selector->getCurrentColour().getARGB(), ThemePalette::accent.getARGB());
    EXPECT_EQ (selector->getBounds(), juce::Rectangle<int> (0, 0, 256, 320));

    // The selector broadcasts this change asynchronously, so the count moves once messages are
    // pumped.
    selector->setCurrentColour (juce::Colour (0xff204060));
    ASSERT_TRUE (pumpUntil ([&] { return changes == 1; }));
    EXPECT_EQ (ThemePalette::accent.getARGB(), 0xff204060u);

    // The selector can still broadcast, so the panel must have stopped listening to it by the end
    // of its destructor.
    panel.reset();
    selector->setCurrentColour (juce::Colour (0xff604020));
    pumpFor (100);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (ThemePalette::accent.getARGB(), 0xff204060u) << "the deleted panel hears nothing";

    // And a picker that closes first is simply forgotten.
    panel = std::make_unique<DrawStylePanel> ([&] { ++changes; }, std::function<void()> {});
    panel->showPicker = [&] (std::unique_ptr<juce::Component> p, juce::Rectangle<int>) { picker = std::move (p); };
    // Moving the new picker in deletes the first one, so selector dangles from here on.
    panel->openColourPicker (8);
    picker.reset();
    panel.reset();
}
