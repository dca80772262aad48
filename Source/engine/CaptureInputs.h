#pragma once

#include "engine/InputCaptureManager.h"

#include <atomic>

/** The mic and the two line inputs as switches on the capture device: the first input switched on
    opens the chosen input device, the last one switched off closes it, unless the inputs are on
    screen.

    The flags are single words: the message thread writes them, the main audio thread reads them
    to decide which inputs to mix. Everything else is message thread only. */
class CaptureInputs
{
public:
    explicit CaptureInputs (InputCaptureManager& captureManager) : capture (captureManager) {}

    /** Opens the chosen input device unless it already runs. False, with nothing changed, when no
        device is chosen; otherwise the open's result, which is also told to onOpenResult. */
    bool openInputDevice();

    /** Switching on first opens the device and leaves the flag unchanged when that fails;
        switching the last input off closes the device. */
    void setMicEnabled (bool shouldBeOn)    { setInput (micEnabled, shouldBeOn); }
    void setLine1Enabled (bool shouldBeOn)  { setInput (lineEnabled, shouldBeOn); }
    void setLine2Enabled (bool shouldBeOn)  { setInput (line2Enabled, shouldBeOn); }

    bool isMicEnabled() const noexcept      { return micEnabled.load(); }
    bool isLine1Enabled() const noexcept    { return lineEnabled.load(); }
    bool isLine2Enabled() const noexcept    { return line2Enabled.load(); }
    bool isCaptureActive() const noexcept   { return captureActive.load(); }

    /** The capture device's input, else the main device's input, else empty. */
    juce::String getInputDeviceName (juce::AudioDeviceManager& mainDeviceManager) const;

    /** While the inputs are on screen the capture device stays open with every input off, so
        that its channels show and a line input can be switched on. Showing opens the chosen
        device, else the one the audio settings name, else the system's default input, without
        a word when it will not open: the input page says so. Hiding closes it unless an input
        is on. */
    void showDevice (bool shown, juce::AudioDeviceManager& mainDeviceManager);
    bool isDeviceShown() const noexcept     { return deviceShown; }

    //==============================================================================================
    juce::String inputDeviceName;                ///< the device the inputs open; chosen by the input panel
    std::atomic<bool> micEnabled { false };
    std::atomic<bool> lineEnabled { false };
    std::atomic<bool> line2Enabled { false };
    std::atomic<bool> captureActive { false };

private:
    void setInput (std::atomic<bool>& flag, bool shouldBeOn);
    bool anyInputOn() const noexcept;
    void closeUnlessNeeded();
    juce::String deviceToShow (juce::AudioDeviceManager& mainDeviceManager);

    bool deviceShown = false;

    InputCaptureManager& capture;
};
