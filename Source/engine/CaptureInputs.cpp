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

    flag.store (shouldBeOn);

    if (! anyInputOn())
    {
        capture.closeDevice();
        captureActive.store (false);
    }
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
