/*
 * Checks that a sample pad keeps right-clicks apart from left-clicks. Mouse handlers are called
 * directly with made-up events, and counters in the callbacks show which path ran. The second test
 * also needs the real pointer over the pad, because dragging makes a JUCE button look at where the
 * mouse is.
 */
#include "lookandfeel/SamplePadButton.h"
#include "lookandfeel/LookAndFeelTestSupport.h"

#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    const auto leftDown = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto rightDown = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
}

TEST (SamplePadButton, RightClickGoesToItsCallbackOnly)
{
    SamplePadButton pad;
    pad.setSize (40, 40);
    pad.setVisible (true);
    pad.padIndex = 5;

    int clicks = 0;
    std::vector<int> rightClicks;
    pad.onClick = [&] { ++clicks; };
    pad.onRightClick = [&] (int index) { rightClicks.push_back (index); };

    pad.mouseDown (mouseEventOn (pad, { 20.0f, 20.0f }, rightDown));
    EXPECT_EQ (pad.getState(), juce::Button::buttonNormal) << "the pad does not go down";
    // The call goes through juce::Component, where mouseUp is public; being virtual, it still runs
    // the pad's version. The release carries no button flags, so the pad has to remember which
    // button began the press.
    static_cast<juce::Component&> (pad).mouseUp (mouseEventOn (pad, { 20.0f, 20.0f }, {}));
    EXPECT_EQ (rightClicks, std::vector<int> { 5 });
    EXPECT_EQ (clicks, 0);

    pad.onRightClick = nullptr;
    pad.mouseDown (mouseEventOn (pad, { 20.0f, 20.0f }, rightDown));
    static_cast<juce::Component&> (pad).mouseUp (mouseEventOn (pad, { 20.0f, 20.0f }, {}));
    EXPECT_EQ (clicks, 0) << "a right-click with no callback does not trigger the pad";

    // A left press after two right-clicks still works, so neither left the pad stuck in its
    // right-click handling.
    pad.mouseDown (mouseEventOn (pad, { 20.0f, 20.0f }, leftDown));
    EXPECT_EQ (pad.getState(), juce::Button::buttonDown);
}

TEST (SamplePadButton, RightClickWithATwitchOfTheMouseStillDoesNotTriggerThePad)
{
    // The real pointer has to be over the pad, or the framework never lets it go down.
    SamplePadButton pad;
    pad.setBounds (100, 100, 40, 40);
    pad.addToDesktop (0);
    pad.setVisible (true);
    // The centre of the pad, which covers 100 to 140 both ways on the screen.
    juce::Desktop::setMousePosition ({ 120, 120 });
    pumpMessagesUntil ([&] { return pad.isMouseOver(); });

    if (! pad.isMouseOver())
        GTEST_SKIP() << "the X server does not move its pointer";

    int clicks = 0, rightClicks = 0;
    pad.onClick = [&] { ++clicks; };
    pad.onRightClick = [&] (int) { ++rightClicks; };

    pad.mouseDown (mouseEventOn (pad, { 20.0f, 20.0f }, rightDown));
    // A plain JUCE button goes down on any drag while the pointer is over it, so the pad must hold
    // back drags that began with the right button.
    static_cast<juce::Component&> (pad).mouseDrag (mouseEventOn (pad, { 21.0f, 20.0f }, rightDown));
    EXPECT_NE (pad.getState(), juce::Button::buttonDown) << "the pad does not go down while the right button drags";
    static_cast<juce::Component&> (pad).mouseUp (mouseEventOn (pad, { 21.0f, 20.0f }, rightDown));
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (clicks, 0);

    // One click in total shows that the earlier release ended the right-click handling.
    pad.mouseDown (mouseEventOn (pad, { 20.0f, 20.0f }, leftDown));
    static_cast<juce::Component&> (pad).mouseDrag (mouseEventOn (pad, { 21.0f, 20.0f }, leftDown));
    static_cast<juce::Component&> (pad).mouseUp (mouseEventOn (pad, { 21.0f, 20.0f }, leftDown));
    EXPECT_EQ (clicks, 1) << "a left click after it still plays the pad";
}
