#include "lookandfeel/SamplePadButton.h"

void SamplePadButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick (padIndex);

        return;
    }

    juce::TextButton::mouseDown (e);
}
