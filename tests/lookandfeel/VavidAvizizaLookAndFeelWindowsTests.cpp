/*
 * Checks the geometry and button styling that the look-and-feel gives to alert windows, document
 * windows and tooltips. The alert test builds the same window twice, once through the
 * look-and-feel and once through the JUCE base version, and measures the difference. The remaining
 * tests call the layout methods directly with chosen rectangles and need no visible window.
 */
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "lookandfeel/LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
    using LF = VavidAvizizaLookAndFeel;

    // Looks at direct children only and keeps their order, so lists from two windows built alike
    // can be compared index by index. The pointers belong to the window and end with it.
    std::vector<juce::TextButton*> textButtonsOf (juce::Component& window)
    {
        std::vector<juce::TextButton*> buttons;
        for (auto* child : window.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child))
                buttons.push_back (b);
        return buttons;
    }
}

TEST (VavidAvizizaLookAndFeelWindows, AlertWindowGrowsOnceAndItsButtonsMoveOnce)
{
    tolerateMissingWindowManager();
    ScopedPaletteRestore restore;
    applyTheme (0);
    LF lf;
    ScopedDefaultLookAndFeel installed (lf);

    std::unique_ptr<juce::AlertWindow> ours (lf.createAlertWindow ("Replace Currently Playing Track?", "Deck 1 is playing.",
                                                                  "Save", "Cancel", {}, juce::MessageBoxIconType::QuestionIcon,
                                                                  2, nullptr));
    // The qualified call skips the overrides and gives the bare JUCE layout. LookAndFeel_V2 is
    // named because the V4 version already enlarges the window and moves the buttons itself, which
    // would hide a change made twice.
    std::unique_ptr<juce::AlertWindow> plain (lf.juce::LookAndFeel_V2::createAlertWindow ("Replace Currently Playing Track?",
                                                                                          "Deck 1 is playing.", "Save", "Cancel", {},
                                                                                          juce::MessageBoxIconType::QuestionIcon,
                                                                                          2, nullptr));

    // expanded (25) adds 25 px on each side, so a 400 by 150 window becomes 450 by 200 around the
    // same centre. Growing twice would give 50 px a side.
    EXPECT_EQ (ours->getBounds(), plain->getBounds().expanded (25));

    const auto ourButtons = textButtonsOf (*ours);
    const auto plainButtons = textButtonsOf (*plain);
    // Both sizes are asserted because the loop uses one index for the two lists.
    ASSERT_EQ (ourButtons.size(), 2u);
    ASSERT_EQ (plainButtons.size(), 2u);

    for (size_t i = 0; i < ourButtons.size(); ++i)
    {
        // Button bounds are relative to the window, whose corner moved 25 px left and up. The
        // button thus keeps its horizontal place on screen and ends 40 - 25 = 15 px lower.
        EXPECT_EQ (ourButtons[i]->getBounds(), plainButtons[i]->getBounds() + juce::Point<int> (25, 40));
        EXPECT_EQ (ourButtons[i]->getComponentID(), "header");
    }

    // Inside the alert "Save" is the amber primary button, whatever its "header" id says.
    auto* save = ourButtons[0]->getButtonText() == "Save" ? ourButtons[0] : ourButtons[1];
    const auto saveImage = renderComponent (*save);
    const auto face = saveImage.getPixelAt (save->getWidth() / 2, save->getHeight() / 2 + 4);
    EXPECT_GT (face.getRed(), 180);
    EXPECT_GT (face.getRed(), face.getBlue() + 100);
}

TEST (VavidAvizizaLookAndFeelWindows, CloseButtonPlacementAndAWindowWithoutOne)
{
    LF lf;
    juce::DocumentWindow window ("Mapping", juce::Colours::black, 0, false);
    juce::TextButton minimise, maximise, close;
    // Arbitrary marker bounds: if the layout touched this button, they would change.
    minimise.setBounds (1, 2, 3, 4);

    lf.positionDocumentWindowButtons (window, 0, 0, 300, 24, &minimise, &maximise, &close, false);
    // In a 24 px bar the button is 12 px, centred at (24 - 12) / 2 = 6, with its right edge 12 px
    // short of 300.
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (276, 6, 12, 12));
    EXPECT_EQ (minimise.getBounds(), juce::Rectangle<int> (1, 2, 3, 4)) << "only the close button is placed";

    // Buttons on the left, with the other two absent. The size is capped at 18 here, where half of
    // the 40 px bar would be 20, and (40 - 18) / 2 gives the top at 11.
    lf.positionDocumentWindowButtons (window, 0, 0, 300, 40, nullptr, nullptr, &close, true);
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (12, 11, 18, 18));

    // A window may have no close button, so a null pointer must be accepted and must not cause
    // another button to be placed instead.
    lf.positionDocumentWindowButtons (window, 0, 0, 300, 24, &minimise, &maximise, nullptr, false);
    EXPECT_EQ (minimise.getBounds(), juce::Rectangle<int> (1, 2, 3, 4));
}

TEST (VavidAvizizaLookAndFeelWindows, DocumentWindowButtonsAreShapeButtons)
{
    LF lf;

    for (auto type : { juce::DocumentWindow::closeButton, juce::DocumentWindow::minimiseButton, juce::DocumentWindow::maximiseButton })
    {
        // The method returns a raw pointer that the caller owns, so it goes straight into a
        // unique_ptr.
        std::unique_ptr<juce::Button> button (lf.createDocumentWindowButton (type));
        EXPECT_NE (dynamic_cast<juce::ShapeButton*> (button.get()), nullptr);
        EXPECT_TRUE (button->getName().isEmpty());
    }
}

TEST (VavidAvizizaLookAndFeelWindows, TooltipBoundsWrapAndStayInsideTheParent)
{
    LF lf;
    const juce::Rectangle<int> parent (0, 0, 1000, 800);
    const auto longTip = juce::String::repeatedString ("Settings: Audio, MIDI, Key Assignments, Theme. ", 6);

    // With room on both sides the tip sits 18 px right of and 10 px below the mouse.
    const auto nearTopLeft = lf.getTooltipBounds ("UI colour theme", { 100, 100 }, parent);
    EXPECT_EQ (nearTopLeft.getX(), 118);
    EXPECT_EQ (nearTopLeft.getY(), 110);

    // Only 10 px remain to the right and below, so the tip has to change to the other side of the
    // mouse on both axes.
    const auto nearBottomRight = lf.getTooltipBounds (longTip, { 990, 790 }, parent);
    EXPECT_TRUE (parent.contains (nearBottomRight));
    EXPECT_LE (nearBottomRight.getWidth(), 320 + 23);
    EXPECT_GT (nearBottomRight.getHeight(), 30) << "wrapped onto several lines";
    EXPECT_LT (nearBottomRight.getRight(), 990) << "left of the mouse";
    EXPECT_LT (nearBottomRight.getBottom(), 790) << "above the mouse";

    // The wrapped tip can be larger than this 200 by 100 parent, so just its top-left corner is
    // required to lie inside.
    const auto cornered = lf.getTooltipBounds (longTip, { 5, 5 }, { 0, 0, 200, 100 });
    EXPECT_TRUE (juce::Rectangle<int> (0, 0, 200, 100).contains (cornered.getPosition()));
}
