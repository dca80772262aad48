#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <thread>

/** An audio device that a test drives by hand: chosen rates, block sizes and channel counts, with
    callbacks run on the test's own thread (process) or on a thread of the device (runOnOwnThread). */
class FakeAudioDevice final : public juce::AudioIODevice
{
public:
    struct Config
    {
        juce::String name = "Fake Device";
        int numInputs = 2;
        int numOutputs = 2;
        juce::Array<double> sampleRates { 44100.0, 48000.0 };
        juce::Array<int> bufferSizes { 64, 128, 256, 512, 1024, 2048 };
        int defaultBufferSize = 512;
        bool runOnOwnThread = false;  ///< when started, a thread of the device runs the callbacks
        bool realTimePacing = true;   ///< that thread waits one block's time between callbacks
        bool failToOpen = false;
    };

    explicit FakeAudioDevice (Config config, const juce::String& typeName = "Fake");
    ~FakeAudioDevice() override;

    /** Input for the next callbacks: sample value per channel and running sample index. */
    std::function<float (int channel, juce::int64 sampleIndex)> inputSignal;

    /** What every output sample holds when a callback begins. A sound server's port buffer still
        holds the last cycle, so a sample the callback leaves alone goes out as it was; 0 stands
        for a device that hands cleared buffers. */
    float staleOutput = 0.0f;

    /** Runs the callback for the given number of blocks of the open block size, on this thread. */
    void process (int numBlocks = 1);

    /** Runs one callback of any size, on this thread. */
    void processBlock (int numSamples);

    /** The outputs of the last callback. */
    const juce::AudioBuffer<float>& lastOutput() const noexcept { return output; }

    juce::int64 callbackCount() const noexcept { return callbacks.load(); }

    /** Stops the device from the device side, as when it is unplugged. */
    void simulateError (const juce::String& message);

    // juce::AudioIODevice
    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return config.sampleRates; }
    juce::Array<int> getAvailableBufferSizes() override    { return config.bufferSizes; }
    int getDefaultBufferSize() override                    { return config.defaultBufferSize; }
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                                  { return opened; }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override                               { return currentCallback != nullptr; }
    juce::String getLastError() override                    { return lastError; }
    int getCurrentBufferSizeSamples() override              { return blockSize; }
    double getCurrentSampleRate() override                  { return sampleRate; }
    int getCurrentBitDepth() override                       { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override  { return activeInputs; }
    int getOutputLatencyInSamples() override                { return 0; }
    int getInputLatencyInSamples() override                 { return 0; }

private:
    void runCallback (int numSamples);
    void stopThread();

    Config config;
    bool opened = false;
    double sampleRate = 0.0;
    int blockSize = 0;
    juce::BigInteger activeInputs, activeOutputs;
    juce::String lastError;

    juce::AudioBuffer<float> input, output;
    juce::int64 samplePosition = 0;
    std::atomic<juce::int64> callbacks { 0 };

    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* currentCallback = nullptr;
    std::thread callbackThread;
    std::atomic<bool> threadShouldRun { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FakeAudioDevice)
};

/** A device type listing fake devices, for juce::AudioDeviceManager::addAudioDeviceType. */
class FakeAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit FakeAudioDeviceType (juce::Array<FakeAudioDevice::Config> devices, const juce::String& typeName = "Fake");

    /** The device created last, while it exists. */
    FakeAudioDevice* lastCreatedDevice() const { return lastCreated.get(); }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    juce::Array<FakeAudioDevice::Config> devices;
    juce::WeakReference<FakeAudioDevice> lastCreated;
};
