#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

/** Every change of a device manager's setup goes through here, so that no change races the
    device's own thread.

    The framework reopens an open device in place when only its channels, rate or block size
    change. Its JACK device then rewrites the sets of active ports that its JACK thread reads in
    every cycle without a lock, as stopping that device only takes the callback away; the reopen
    also disconnects the ports, and the news of that comes back later on the message thread to
    rewrite the sets once more while the new setup runs. So an open JACK device is closed fully
    first, its JACK client and thread gone with it, and the new setup opens a fresh device; the
    fresh device's own first writing of its sets is held apart from its cycles by JackCycleGuard,
    which lets them run again once the change is done. */
namespace DeviceSetupChange
{
    /** As AudioDeviceManager::setAudioDeviceSetup, which it calls: the error, empty on success. */
    juce::String apply (juce::AudioDeviceManager& manager, const juce::AudioDeviceManager::AudioDeviceSetup& setup,
                        bool treatAsChosenDevice);

    /** True for a device that must be closed before it is opened with another setup. */
    bool mustCloseBeforeReopening (const juce::AudioIODevice& device);
}
