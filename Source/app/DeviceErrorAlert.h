#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The message box shown when an audio device cannot be opened. */
namespace DeviceErrorAlert
{
    /** "Device Error", "Could not open: " and the name, one "OK" button, the warning icon. */
    juce::MessageBoxOptions options (const juce::String& deviceName);

    /** Shows the box without waiting for it. */
    void show (const juce::String& deviceName);
}
