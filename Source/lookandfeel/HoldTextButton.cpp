/*
 * The base class handles the mouse event first, then the toggle changes silently, and onPress runs
 * last, so it sees the new state.
 */
#include "lookandfeel/HoldTextButton.h"

void HoldTextButton::mouseDown (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDown (e);
    setToggleState (true, juce::dontSendNotification);

    if (onPress)
        onPress (true);
}

void HoldTextButton::mouseUp (const juce::MouseEvent& e)
{
    juce::TextButton::mouseUp (e);
    setToggleState (false, juce::dontSendNotification);

    if (onPress)
        onPress (false);
}
