/*
 * Builds the warning's text and button apart from showing it, so calling options() alone opens no
 * window.
 */
#include "app/DeviceErrorAlert.h"

namespace DeviceErrorAlert
{
    juce::MessageBoxOptions options (const juce::String& deviceName)
    {
        return juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle ("Device Error")
            .withMessage ("Could not open: " + deviceName)
            .withButton ("OK");
    }

    void show (const juce::String& deviceName)
    {
        // With a null callback, nothing is told when the box is dismissed.
        juce::AlertWindow::showAsync (options (deviceName), nullptr);
    }
}
