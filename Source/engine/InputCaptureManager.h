#pragma once

#include "engine/SideDevice.h"

#include <atomic>
#include <functional>

/** The callback of the input capture device (microphone and line inputs), which runs on a device
    manager of its own beside the main output device.

    Each incoming block is copied into an 8-channel slot of a mailbox and published; the main audio
    callback reads the latest published block and picks the channels it needs. The two devices run
    at the same rate when the capture device accepts the main rate; nothing is resampled. */
class InputCaptureManager  : public SideDevice
{
public:
    InputCaptureManager();
    ~InputCaptureManager() override;

    /** Told the result of each open made on the engine's behalf. */
    std::function<void (bool)> onOpenResult;

    /** Reserved for the engine; nothing here calls it. */
    std::function<void()> onChanged;

    /** The input device name last opened on the engine's behalf. */
    juce::String deviceName;

    //==============================================================================================
    /** Message thread: the input devices of the capture manager's current device type. */
    juce::StringArray getInputDeviceNames();

    /** Message thread: (re)opens the named input device, input only, at the main rate when it
        accepts it, 512-sample blocks, inputs 1 to 8. True when the device opened and this callback
        is attached to it. */
    bool openDevice (const juce::String& name);

    /** Message thread: detaches this callback from the device and forgets the published block. */
    void closeDevice();

    /** Any thread, the main audio thread too: active inputs of the running device, else 0. */
    int getNumActiveInputChannels() const noexcept      { return activeInputChannels.load(); }

    /** The main device's rate, asked of the capture device at the next open. */
    void setMainSampleRate (double sampleRate) noexcept { mainSampleRate.store (juce::jmax (0.0, sampleRate)); }
    double getMainSampleRate() const noexcept           { return mainSampleRate.load(); }

    /** A block has been published since the device started. */
    bool hasData() const noexcept                       { return mailbox.isReady(); }

    /** Main audio thread: copies capture channels 0 and 1 of the latest block into left and right
        (up to its length, silence after). False, leaving them untouched, when there is no data. */
    bool readStereo (float* left, float* right, int numSamples) noexcept;

    /** Main audio thread: copies one capture channel (0..7) of the latest block, silence after its
        length. False when there is no data; false with silence for a channel outside 0..7. */
    bool readChannel (int channel, float* destination, int numSamples) noexcept;

    //==============================================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;

    static constexpr int numCaptureChannels = 8;
    static constexpr int blocksPerSlot = 4;

private:
    void deviceStarting (juce::AudioIODevice& device) override;
    void deviceStopped() override;
    static void copyWithSilenceAfter (const juce::AudioBuffer<float>& slot, int channel, int available,
                                      float* destination, int numSamples) noexcept;

    std::atomic<int> activeInputChannels { 0 };
    std::atomic<double> mainSampleRate { 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputCaptureManager)
};
