/*
 * Keeps one capture device open for as long as an input switch is on or the inputs are shown. Each
 * switch goes through setInput, which opens the device before raising its flag. Turning a switch
 * off or hiding the inputs ends in closeUnlessNeeded, which closes the device once nothing needs
 * it. captureActive is updated after each open or close.
 */
#include "engine/CaptureInputs.h"

bool CaptureInputs::openInputDevice()
{
    if (capture.isOpen())
    {
        captureActive.store (true);
        return true;
    }

    if (inputDeviceName.isEmpty())
        return false;

    capture.deviceName = inputDeviceName;
    const bool ok = capture.openDevice (inputDeviceName);

    if (capture.onOpenResult != nullptr)
        capture.onOpenResult (ok);

    captureActive.store (ok && capture.isOpen());
    return ok;
}

void CaptureInputs::setInput (std::atomic<bool>& flag, bool shouldBeOn)
{
    if (shouldBeOn && ! openInputDevice())
        return;

    // Stored before closeUnlessNeeded, which reads the flags: the last input switched off must
    // already count as off there.
    flag.store (shouldBeOn);
    closeUnlessNeeded();
}

void CaptureInputs::closeUnlessNeeded()
{
    if (anyInputOn() || deviceShown)
        return;

    capture.closeDevice();
    captureActive.store (false);
}

void CaptureInputs::showDevice (bool shown, juce::AudioDeviceManager& mainDeviceManager)
{
    deviceShown = shown;

    if (! shown)
    {
        closeUnlessNeeded();
        return;
    }

    if (capture.isOpen())
        return;

    const auto name = deviceToShow (mainDeviceManager);
    if (name.isEmpty())
        return;

    // Nothing was switched on, so a refusal is no input failing: the page shows that the device
    // did not open, and a default that failed is not kept as the performer's choice.
    capture.deviceName = name;
    const auto opened = capture.openDevice (name) && capture.isOpen();
    captureActive.store (opened);

    // From now on this name comes first in deviceToShow and is the one openInputDevice opens.
    if (opened)
        inputDeviceName = name;
}

juce::String CaptureInputs::deviceToShow (juce::AudioDeviceManager& mainDeviceManager)
{
    if (inputDeviceName.isNotEmpty())
        return inputDeviceName;

    const auto names = capture.getInputDeviceNames();

    // The name may come from the main device manager, so it counts only if the capture side lists
    // it too.
    if (const auto fromSettings = getInputDeviceName (mainDeviceManager); names.contains (fromSettings))
        return fromSettings;

    // The index is -1 when there is no default; with three names only 0 to 2 pass.
    if (auto* type = capture.getDeviceManager().getCurrentDeviceTypeObject())
        if (const auto index = type->getDefaultDeviceIndex (true); juce::isPositiveAndBelow (index, names.size()))
            return names[index];

    return {};
}

bool CaptureInputs::anyInputOn() const noexcept
{
    return micEnabled.load() || lineEnabled.load() || line2Enabled.load();
}

juce::String CaptureInputs::getInputDeviceName (juce::AudioDeviceManager& mainDeviceManager) const
{
    const auto captureName = capture.getDeviceManager().getAudioDeviceSetup().inputDeviceName;
    return captureName.isNotEmpty() ? captureName : mainDeviceManager.getAudioDeviceSetup().inputDeviceName;
}
