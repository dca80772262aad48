#pragma once

#include "engine/AudioBlockMailbox.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

/** What the cue output and the input capture share: a device callback on an audio device of its
    own, opened on a device manager that nothing else uses, beside the main output device, and the
    mailbox in which blocks pass between that device's callback and the main one.

    The manager is set up the first time it is used, with the channels that use asks for. A class
    built on this one detaches its callback in its own destructor, before its parts are gone. */
class SideDevice  : public juce::AudioIODeviceCallback
{
public:
    ~SideDevice() override;

    /** Message thread: this callback is attached to an open device. */
    bool isOpen() const noexcept                        { return attached; }

    /** Any thread, the main audio thread too: the device is started and calling this callback. */
    bool isRunning() const noexcept                     { return running.load(); }

    /** Not from a device callback: makes every slot hold at least numSamples. The main side calls
        it with a few of its blocks on prepare; the device side does the same on start. */
    void setBufferSize (int numSamples)                 { mailbox.reserve (numSamples); }
    int getBufferSize() const noexcept                  { return mailbox.getCapacity(); }

    /** The device's own manager, for listing types and for tests. */
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }

    /** Makes room in the slots for blocksPerSlot of the device's blocks, then counts as running. */
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    static constexpr int requestedBlockSize = 512;

protected:
    using Setup = juce::AudioDeviceManager::AudioDeviceSetup;

    /** jackClientName: the name its device registers under on a JACK server (JackClientName). */
    SideDevice (int numMailboxChannels, int blocksPerSlot, const char* jackClientName);

    /** Message thread: the input or output devices of the manager's current device type. */
    juce::StringArray deviceNames (bool inputs, int numInputChannels, int numOutputChannels);

    /** Message thread: the manager's setup, to be changed and handed to open. */
    Setup currentSetup (int numInputChannels, int numOutputChannels);

    /** Message thread: detaches this callback, opens the device of the setup, replacing the
        previous one, and attaches this callback to it. False, with the callback detached, when
        no device opened. */
    bool open (const Setup& setup);

    /** Message thread: detaches this callback from the device; true when it was attached. */
    bool detach();

    /** Device thread, while starting, before the device counts as running. */
    virtual void deviceStarting (juce::AudioIODevice&) {}

    /** Device thread, once the device no longer counts as running. */
    virtual void deviceStopped() {}

    AudioBlockMailbox mailbox;

private:
    void initialiseOnce (int numInputChannels, int numOutputChannels);

    const int blocksPerSlot;
    const char* const jackClientName;
    juce::AudioDeviceManager deviceManager;
    bool initialised = false;
    bool attached = false;
    std::atomic<bool> running { false };

    JUCE_DECLARE_NON_COPYABLE (SideDevice)
};
