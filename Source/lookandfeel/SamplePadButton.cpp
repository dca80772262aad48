/*
 * Records at mouse-down whether the gesture is a right-click; if so, the base button sees none of
 * its press, drag or release, and onRightClick gets the pad index.
 */
#include "lookandfeel/SamplePadButton.h"

void SamplePadButton::mouseDown (const juce::MouseEvent& e)
{
    rightClickHeld = e.mods.isRightButtonDown();

    if (rightClickHeld)
    {
        if (onRightClick)
            onRightClick (padIndex);

        return;
    }

    juce::TextButton::mouseDown (e);
}

void SamplePadButton::mouseDrag (const juce::MouseEvent& e)
{
    if (! rightClickHeld)
        juce::TextButton::mouseDrag (e);
}

void SamplePadButton::mouseUp (const juce::MouseEvent& e)
{
    if (std::exchange (rightClickHeld, false))
        return;

    juce::TextButton::mouseUp (e);
}
