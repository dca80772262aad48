/*
 * Runs a second audio device through its own manager and tracks two states: attached, changed by
 * open and detach, and running, changed by the device's start and stop callbacks. Listing devices
 * or reading the setup initialises the manager; open does not, so a setup is fetched first.
 * Attaching the callback makes the manager call audioDeviceAboutToStart, which sizes the mailbox
 * before running turns true.
 */
#include "engine/SideDevice.h"

#include "engine/DeviceSetupChange.h"
#include "platform/JackClientName.h"
#include "platform/JackCycleGuard.h"

SideDevice::SideDevice (int numMailboxChannels, int slotBlocks, const char* clientName)
    : mailbox (numMailboxChannels), blocksPerSlot (slotBlocks), jackClientName (clientName)
{
}

SideDevice::~SideDevice()
{
    // Does nothing when a derived destructor has already detached.
    detach();
}

juce::StringArray SideDevice::deviceNames (bool inputs, int numInputChannels, int numOutputChannels)
{
    initialiseOnce (numInputChannels, numOutputChannels);

    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        return type->getDeviceNames (inputs);

    return {};
}

SideDevice::Setup SideDevice::currentSetup (int numInputChannels, int numOutputChannels)
{
    initialiseOnce (numInputChannels, numOutputChannels);
    return deviceManager.getAudioDeviceSetup();
}

bool SideDevice::open (const Setup& setup)
{
    detach();
    const JackClientName::Scope named (jackClientName);
    const auto error = DeviceSetupChange::apply (deviceManager, setup, true);

    // An empty name "succeeds" without opening anything: that must not count as an open device.
    if (error.isNotEmpty() || deviceManager.getCurrentAudioDevice() == nullptr)
        return false;

    deviceManager.addAudioCallback (this);
    attached = true;
    return true;
}

bool SideDevice::detach()
{
    if (! attached)
        return false;

    // With a device present, the manager calls audioDeviceStopped from here, so running is false
    // before this returns.
    deviceManager.removeAudioCallback (this);
    attached = false;
    return true;
}

void SideDevice::initialiseOnce (int numInputChannels, int numOutputChannels)
{
    // Only the first call's channel counts take effect.
    if (initialised)
        return;

    const JackClientName::Scope named (jackClientName);
    deviceManager.initialise (numInputChannels, numOutputChannels, nullptr, true);
    JackCycleGuard::releaseHeldClients();
    initialised = true;
}

//==================================================================================================
void SideDevice::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;

    // With 4 blocks per slot and a 512-sample device, each slot holds at least 2048 samples.
    setBufferSize (blocksPerSlot * device->getCurrentBufferSizeSamples());
    deviceStarting (*device);
    running.store (true);
}

void SideDevice::audioDeviceStopped()
{
    running.store (false);
    deviceStopped();
}
