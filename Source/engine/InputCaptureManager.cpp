/*
 * Captures input channels from a device of its own and passes them on through a mailbox. The
 * device callback writes each block into a slot, and readStereo and readChannel copy from a slot
 * into the caller's memory, with silence after the samples available. Opening closes the former
 * device first, and both closing and stopping mark the mailbox as not ready, so that audio from a
 * device that has gone is not taken for live input.
 */
#include "engine/InputCaptureManager.h"
#include "platform/JackClientName.h"
#include "platform/SaneSamples.h"

InputCaptureManager::InputCaptureManager()
    : SideDevice (numCaptureChannels, blocksPerSlot, JackClientName::input)
{
}

InputCaptureManager::~InputCaptureManager()
{
    // Done here because the device callback is overridden in this class and must not arrive once
    // this part of the object is gone.
    closeDevice();
}

juce::StringArray InputCaptureManager::getInputDeviceNames()
{
    return deviceNames (true, 0, 0);
}

bool InputCaptureManager::openDevice (const juce::String& name)
{
    closeDevice();

    auto setup = currentSetup (numCaptureChannels, 0);
    setup.inputDeviceName = name;
    setup.outputDeviceName = {};
    // Until the main rate is known this is 0, which leaves the choice of rate to JUCE.
    setup.sampleRate = mainSampleRate.load() > 0.0 ? mainSampleRate.load() : 0.0;
    setup.bufferSize = requestedBlockSize;
    setup.inputChannels.clear();
    setup.inputChannels.setRange (0, numCaptureChannels, true);
    // With this flag on, JUCE would ignore the channel set chosen above.
    setup.useDefaultInputChannels = false;
    setup.outputChannels.clear();
    setup.useDefaultOutputChannels = false;

    return open (setup);
}

void InputCaptureManager::closeDevice()
{
    if (detach())
        mailbox.setReady (false);
}

//==================================================================================================
bool InputCaptureManager::readStereo (float* left, float* right, int numSamples) noexcept
{
    // Either pointer may be null; that side is then skipped and the other still filled.
    return mailbox.read ([&] (const juce::AudioBuffer<float>& slot, int available)
    {
        copyWithSilenceAfter (slot, 0, available, left, numSamples);
        copyWithSilenceAfter (slot, 1, available, right, numSamples);
    });
}

// False does not tell whether the destination was written: it is left untouched while the mailbox
// is not ready, but cleared for a channel out of range.
bool InputCaptureManager::readChannel (int channel, float* destination, int numSamples) noexcept
{
    if (! mailbox.isReady())
        return false;

    if (! juce::isPositiveAndBelow (channel, numCaptureChannels))
    {
        juce::FloatVectorOperations::clear (destination, juce::jmax (0, numSamples));
        return false;
    }

    return mailbox.read ([&] (const juce::AudioBuffer<float>& slot, int available)
    {
        copyWithSilenceAfter (slot, channel, available, destination, numSamples);
    });
}

void InputCaptureManager::copyWithSilenceAfter (const juce::AudioBuffer<float>& slot, int channel, int available,
                                                float* destination, int numSamples) noexcept
{
    if (destination == nullptr || numSamples <= 0)
        return;

    // With 256 samples available and 512 asked for, 256 are copied and 256 cleared. A negative
    // count is taken as 0.
    const auto copied = juce::jmax (0, juce::jmin (available, numSamples, slot.getNumSamples()));
    juce::FloatVectorOperations::copy (destination, slot.getReadPointer (channel), copied);
    juce::FloatVectorOperations::clear (destination + copied, numSamples - copied);
}

//==================================================================================================
void InputCaptureManager::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                            float* const* outputs, int numOutputs, int numSamples,
                                                            const juce::AudioIODeviceCallbackContext&)
{
    // Comes before the early return below, as the device would otherwise play whatever its output
    // buffers held.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);

    if (numInputs <= 0 || inputs == nullptr)
        return;

    // A block that does not fit the slots is dropped; the last published one stays readable.
    mailbox.write (numSamples, [&] (juce::AudioBuffer<float>& slot)
    {
        for (int ch = 0; ch < numCaptureChannels; ++ch)
        {
            // A missing channel is cleared, or the slot would keep its earlier audio there.
            if (ch < numInputs && inputs[ch] != nullptr)
            {
                // Whatever a device or another program hands over, the inputs mix only sound.
                slot.copyFrom (ch, 0, inputs[ch], numSamples);
                SaneSamples::clean (slot.getWritePointer (ch), numSamples);
            }
            else
                slot.clear (ch, 0, numSamples);
        }

        // A mono device feeds both sides of a line input set to channels 1 and 2.
        if (numInputs == 1)
            slot.copyFrom (1, 0, slot, 0, 0, numSamples);
    });
}

void InputCaptureManager::deviceStarting (juce::AudioIODevice& device)
{
    // Counts the channels the device really opened, which can be fewer than were asked for.
    activeInputChannels.store (device.getActiveInputChannels().countNumberOfSetBits());
}

void InputCaptureManager::deviceStopped()
{
    activeInputChannels.store (0);
    mailbox.setReady (false);
}
