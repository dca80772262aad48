#include "engine/DeviceSetupChange.h"

#include "platform/JackCycleGuard.h"

namespace DeviceSetupChange
{
    bool mustCloseBeforeReopening (const juce::AudioIODevice& device)
    {
        return device.getTypeName() == "JACK";
    }

    juce::String apply (juce::AudioDeviceManager& manager, const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                        bool treatAsChosenDevice)
    {
        // The same setup keeps the device as it is; the manager then does nothing at all.
        if (auto* device = manager.getCurrentAudioDevice();
            device != nullptr && mustCloseBeforeReopening (*device) && setup != manager.getAudioDeviceSetup())
            manager.closeAudioDevice();

        const auto error = manager.setAudioDeviceSetup (setup, treatAsChosenDevice);

        // The device has written its sets of ports by now: its cycles may run.
        JackCycleGuard::releaseHeldClients();
        return error;
    }
}
