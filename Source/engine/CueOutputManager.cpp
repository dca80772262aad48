/*
 * Plays the cue bus on a second output device, whose callback runs apart from the main audio
 * callback. The main side copies each stereo block into a mailbox slot through handOver; the
 * device callback reads the latest slot, applies the gain, clips and writes it out. Outputs that
 * get no cue are filled with silence. The two sides share only the mailbox and the atomic gain.
 */
#include "engine/CueOutputManager.h"
#include "platform/JackClientName.h"

CueOutputManager::CueOutputManager()
    : SideDevice (2, blocksPerSlot, JackClientName::cue)
{
}

CueOutputManager::~CueOutputManager()
{
    // Detached here because this class's callback override and gain are gone once the base
    // destructor runs.
    detach();
}

juce::StringArray CueOutputManager::getOutputDeviceNames()
{
    return deviceNames (false, 0, 2);
}

bool CueOutputManager::openDevice (const juce::String& name)
{
    auto setup = currentSetup (0, 2);
    setup.outputDeviceName = name;
    setup.inputDeviceName = {};
    setup.useDefaultInputChannels = false;
    setup.inputChannels.clear();
    setup.sampleRate = deviceSampleRate;
    setup.bufferSize = requestedBlockSize;
    setup.useDefaultOutputChannels = true;

    return open (setup);
}

void CueOutputManager::closeDevice()
{
    detach();
}

//==================================================================================================
bool CueOutputManager::handOver (const float* left, const float* right, int numSamples) noexcept
{
    return mailbox.write (numSamples, [&] (juce::AudioBuffer<float>& slot)
    {
        slot.copyFrom (0, 0, left, numSamples);
        slot.copyFrom (1, 0, right, numSamples);
    });
}

void CueOutputManager::audioDeviceIOCallbackWithContext (const float* const*, int,
                                                         float* const* outputs, int numOutputs, int numSamples,
                                                         const juce::AudioIODeviceCallbackContext&)
{
    // Both pointers are tested first, since playLatestBlock writes to them unchecked.
    const bool played = numOutputs >= 2 && outputs[0] != nullptr && outputs[1] != nullptr
                         && playLatestBlock (outputs, numSamples);

    // With four outputs, a played block leaves 2 and 3 to clear; otherwise all four are cleared.
    for (int ch = played ? 2 : 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
}

bool CueOutputManager::playLatestBlock (float* const* outputs, int numSamples) noexcept
{
    // The ready flag belongs to the main side: the same block plays again until a new one comes.
    const auto gain = outputGain.load();

    return mailbox.read ([&] (const juce::AudioBuffer<float>& slot, int available)
    {
        // If 512 frames are available and the device asks for 600, 512 are played and the last 88
        // cleared.
        const auto played = juce::jmax (0, juce::jmin (available, numSamples, slot.getNumSamples()));

        // Each output sample is written once, already clipped: a late cycle may hand the
        // device's buffer on while it is being filled.
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* cue = slot.getReadPointer (ch);
            auto* out = outputs[ch];

            // At gain 0.8 a sample of 1.5 becomes 1.2 and is held at 0.977.
            for (int i = 0; i < played; ++i)
                out[i] = juce::jlimit (-ceiling, ceiling, gain * cue[i]);

            juce::FloatVectorOperations::clear (out + played, numSamples - played);
        }
    });
}
