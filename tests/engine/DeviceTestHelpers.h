#pragma once

#include "support/FakeAudioDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

/** Puts fake devices in a device manager before anything initialises it, so that the manager's
    own first-use initialisation picks them. Returns the type, which the manager owns. */
inline FakeAudioDeviceType* useFakeDevices (juce::AudioDeviceManager& manager, juce::Array<FakeAudioDevice::Config> devices)
{
    auto type = std::make_unique<FakeAudioDeviceType> (std::move (devices));
    auto* raw = type.get();
    manager.addAudioDeviceType (std::move (type));
    manager.setCurrentAudioDeviceType ("Fake", true);
    return raw;
}

/** Switches a device manager to the JACK dummy server that the "Jack" suites run with. */
inline bool useJack (juce::AudioDeviceManager& manager)
{
    manager.getAvailableDeviceTypes();
    manager.setCurrentAudioDeviceType ("JACK", true);
    return manager.getCurrentAudioDeviceType() == "JACK";
}

/** A fake device opened on its own, to drive a callback directly. */
inline std::unique_ptr<FakeAudioDevice> openFakeDevice (int numInputs, int numOutputs, int blockSize = 512)
{
    FakeAudioDevice::Config config;
    config.numInputs = numInputs;
    config.numOutputs = numOutputs;
    auto device = std::make_unique<FakeAudioDevice> (config);

    juce::BigInteger inputs, outputs;
    inputs.setRange (0, numInputs, true);
    outputs.setRange (0, numOutputs, true);
    device->open (inputs, outputs, 48000.0, blockSize);
    return device;
}
