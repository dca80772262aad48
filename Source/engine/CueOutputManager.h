#pragma once

#include "engine/SideDevice.h"

#include <atomic>

/** The callback of the cue (headphone) output device, which runs on a device manager of its own.

    The main audio callback hands it the cue bus of each block through a mailbox; the cue device
    plays the latest handed-over block at the output gain. The cue device always runs at 44100 Hz
    with 512-sample blocks; nothing is resampled, so a main device at another rate plays the cue
    at the wrong speed, and a cue block longer than the handed-over one ends in silence. */
class CueOutputManager  : public SideDevice
{
public:
    CueOutputManager();
    ~CueOutputManager() override;

    /** Gain applied by the cue device (the session's cue volume). */
    void setOutputGain (float gain) noexcept            { outputGain.store (gain); }
    float getOutputGain() const noexcept                { return outputGain.load(); }

    //==============================================================================================
    /** Message thread: the output devices of the cue manager's current device type. */
    juce::StringArray getOutputDeviceNames();

    /** Message thread: opens the named output device at 44100 Hz with 512-sample blocks on its
        default outputs, replacing the previous one. True when it opened and plays this callback;
        otherwise the callback stays detached. */
    bool openDevice (const juce::String& name);

    /** Message thread: detaches the callback; the device falls silent. */
    void closeDevice();

    /** Main audio thread: hands over numSamples of the cue bus and marks them ready. False, with
        nothing changed, when the slots are too short (or being resized). */
    bool handOver (const float* left, const float* right, int numSamples) noexcept;

    /** Main audio thread: in a block that hands nothing over, silences the cue device. */
    void clearReady() noexcept                          { mailbox.setReady (false); }
    bool isReady() const noexcept                       { return mailbox.isReady(); }

    //==============================================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

    static constexpr double deviceSampleRate = 44100.0;
    static constexpr int blocksPerSlot = 2;
    static constexpr float defaultOutputGain = 0.8f;
    /** The cue never passes the master's limiter: a safety clip holds it at this ceiling, just
        under full scale, on this device and on the split cue's channel alike, so that no source,
        however loud, reaches the headphones over it. */
    static constexpr float ceiling = 0.977f;

private:
    bool playLatestBlock (float* const* outputs, int numSamples) noexcept;

    std::atomic<float> outputGain { defaultOutputGain };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CueOutputManager)
};
