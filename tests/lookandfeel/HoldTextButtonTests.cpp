/*
 * Sends hand-made mouse events to a button and checks that it reports true on press and false on
 * release.
 */
#include "lookandfeel/HoldTextButton.h"
#include "lookandfeel/LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    const auto leftDown = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
}

TEST (HoldTextButton, ReportsPressAndReleaseEvenWhenReleasedOutside)
{
    HoldTextButton button;
    button.setSize (60, 24);
    button.setVisible (true);

    std::vector<bool> reports;
    button.onPress = [&] (bool down) { reports.push_back (down); };

    button.mouseDown (mouseEventOn (button, { 30.0f, 12.0f }, leftDown));
    EXPECT_TRUE (button.getToggleState()) << "shows down while held";

    // Far outside the 60 by 24 button, where a plain click would not count; the release must still
    // be reported.
    button.mouseUp (mouseEventOn (button, { 500.0f, 400.0f }, {}));
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (reports, (std::vector<bool> { true, false }));

    // The press and release below must not call the empty function.
    button.onPress = nullptr;
    button.mouseDown (mouseEventOn (button, { 30.0f, 12.0f }, leftDown));
    button.mouseUp (mouseEventOn (button, { 30.0f, 12.0f }, {}));
    EXPECT_EQ (reports.size(), 2u) << "an empty callback is skipped";
}
