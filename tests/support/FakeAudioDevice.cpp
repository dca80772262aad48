/*
 * Stands in for sound hardware behind JUCE's device interface. open() trims the channel masks and
 * sizes the buffers, start() prepares a callback and installs it, and from then on runCallback()
 * delivers blocks, called by the test through process() and processBlock() or by a loop on the
 * device's own thread. callbackLock guards the installed callback while a block runs and while it
 * is swapped in or out. The device type at the end creates devices from a list of configs and
 * keeps a weak reference to the latest.
 */
#include "support/FakeAudioDevice.h"

FakeAudioDevice::FakeAudioDevice (Config deviceConfig, const juce::String& typeName)
    : juce::AudioIODevice (deviceConfig.name, typeName), config (std::move (deviceConfig))
{
}

FakeAudioDevice::~FakeAudioDevice()
{
    // Joins the device's thread while the members it uses still exist; destroying a std::thread
    // that is still joinable would end the process.
    stop();
    close();
}

juce::StringArray FakeAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < config.numOutputs; ++i)
        names.add ("Output " + juce::String (i + 1));
    return names;
}

juce::StringArray FakeAudioDevice::getInputChannelNames()
{
    juce::StringArray names;
    for (int i = 0; i < config.numInputs; ++i)
        names.add ("Input " + juce::String (i + 1));
    return names;
}

juce::String FakeAudioDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                    double newSampleRate, int bufferSizeSamples)
{
    // Reopening begins from a stopped device, so no block runs while the masks, rate and buffers
    // change.
    close();

    if (config.failToOpen)
        return lastError = "The fake device refuses to open";

    activeInputs = inputChannels;
    // Clears the bits the device has no channel for: with 2 inputs and bits 0 to 4 requested, 4 +
    // 1 - 2 = 3 bits are cleared from bit 2 on. An empty mask has -1 as its highest bit, and jmax
    // turns the negative count into 0.
    activeInputs.setRange (config.numInputs, juce::jmax (0, activeInputs.getHighestBit() + 1 - config.numInputs), false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (config.numOutputs, juce::jmax (0, activeOutputs.getHighestBit() + 1 - config.numOutputs), false);

    sampleRate = newSampleRate > 0.0 ? newSampleRate : config.sampleRates.getFirst();
    blockSize = bufferSizeSamples > 0 ? bufferSizeSamples : config.defaultBufferSize;

    // One channel is kept even when none is active; runCallback() then passes null and a count of
    // 0 instead of the buffer.
    input.setSize (juce::jmax (1, activeInputs.countNumberOfSetBits()), blockSize);
    output.setSize (juce::jmax (1, activeOutputs.countNumberOfSetBits()), blockSize);
    opened = true;
    lastError = {};
    return {};
}

void FakeAudioDevice::close()
{
    stop();
    opened = false;
}

void FakeAudioDevice::start (juce::AudioIODeviceCallback* callback)
{
    if (! opened || callback == nullptr)
        return;

    stop();
    // Called before the callback is installed, so it has prepared itself by the time the first
    // block arrives.
    callback->audioDeviceAboutToStart (this);

    {
        const juce::ScopedLock sl (callbackLock);
        currentCallback = callback;
    }

    if (config.runOnOwnThread)
    {
        // Raised before the thread exists, or its loop could end before the first block.
        threadShouldRun = true;
        callbackThread = std::thread ([this]
        {
            // One block's length in milliseconds: 512 samples at 44100 Hz last about 11.6.
            const auto blockMs = 1000.0 * blockSize / sampleRate;
            auto next = juce::Time::getMillisecondCounterHiRes();

            while (threadShouldRun)
            {
                runCallback (blockSize);

                if (config.realTimePacing)
                {
                    // The deadline moves on by whole blocks, not from the present time, so a late
                    // wake-up shortens the next wait and delays do not add up.
                    next += blockMs;
                    const auto wait = next - juce::Time::getMillisecondCounterHiRes();
                    if (wait > 0)
                        std::this_thread::sleep_for (std::chrono::microseconds ((int) (wait * 1000.0)));
                }
                else
                {
                    std::this_thread::yield();
                }
            }
        });
    }
}

// The join waits for the block in progress. That block needs callbackLock, so a caller must not
// hold it here, nor be the device's thread itself.
void FakeAudioDevice::stopThread()
{
    threadShouldRun = false;
    if (callbackThread.joinable())
        callbackThread.join();
}

void FakeAudioDevice::stop()
{
    stopThread();

    juce::AudioIODeviceCallback* previous = nullptr;
    {
        const juce::ScopedLock sl (callbackLock);
        // Swapping in null means one start gets at most one notice: a second stop() finds no
        // callback to tell. The notice itself goes out after the lock is released.
        std::swap (previous, currentCallback);
    }

    if (previous != nullptr)
        previous->audioDeviceStopped();
}

// Works like stop(), but the callback hears of the error instead of the stop. The device stays
// open, and a later stop() has no callback left to notify.
void FakeAudioDevice::simulateError (const juce::String& message)
{
    stopThread();

    juce::AudioIODeviceCallback* previous = nullptr;
    {
        const juce::ScopedLock sl (callbackLock);
        std::swap (previous, currentCallback);
    }

    if (previous != nullptr)
        previous->audioDeviceError (message);
}

void FakeAudioDevice::process (int numBlocks)
{
    for (int i = 0; i < numBlocks; ++i)
        runCallback (blockSize);
}

void FakeAudioDevice::processBlock (int numSamples)
{
    runCallback (numSamples);
}

void FakeAudioDevice::runCallback (int numSamples)
{
    // Held for the whole block, so stop() cannot withdraw the callback part way through it.
    const juce::ScopedLock sl (callbackLock);
    if (currentCallback == nullptr || numSamples <= 0)
        return;

    // Test-side sizes may exceed the open block size; the buffers grow here, never in the callback.
    input.setSize (input.getNumChannels(), numSamples, false, false, true);
    output.setSize (output.getNumChannels(), numSamples, false, false, true);

    if (staleOutput == 0.0f)
        output.clear();
    else
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (output.getWritePointer (ch), staleOutput, numSamples);

    const int numIn = activeInputs.countNumberOfSetBits();
    const int numOut = activeOutputs.countNumberOfSetBits();

    // Active channels are packed together: if only the second input is active, its samples lie in
    // buffer channel 0, and inputSignal is asked for channel 0.
    for (int ch = 0; ch < numIn; ++ch)
        for (int i = 0; i < numSamples; ++i)
            input.setSample (ch, i, inputSignal ? inputSignal (ch, samplePosition + i) : 0.0f);

    currentCallback->audioDeviceIOCallbackWithContext (numIn > 0 ? input.getArrayOfReadPointers() : nullptr, numIn,
                                                       numOut > 0 ? output.getArrayOfWritePointers() : nullptr, numOut,
                                                       numSamples, {});
    // Neither open() nor start() resets this, so the index given to inputSignal runs on across
    // restarts.
    samplePosition += numSamples;
    ++callbacks;
}

//==============================================================================
FakeAudioDeviceType::FakeAudioDeviceType (juce::Array<FakeAudioDevice::Config> configs, const juce::String& typeName)
    : juce::AudioIODeviceType (typeName), devices (std::move (configs))
{
}

juce::StringArray FakeAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    juce::StringArray names;
    for (auto& device : devices)
        if (wantInputNames ? device.numInputs > 0 : device.numOutputs > 0)
            names.add (device.name);
    return names;
}

int FakeAudioDeviceType::getDefaultDeviceIndex (bool) const
{
    return devices.isEmpty() ? -1 : 0;
}

// The index is a position in the name list for that direction, not in devices: after one
// output-only config, the next config with inputs has input index 0. Null or an unlisted name
// gives -1.
int FakeAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device == nullptr ? -1 : getDeviceNames (asInput).indexOf (device->getName());
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                        const juce::String& inputDeviceName)
{
    // The output name decides when both are given. With both empty, the first config is taken.
    const auto& wanted = outputDeviceName.isNotEmpty() ? outputDeviceName : inputDeviceName;

    for (auto& config : devices)
    {
        if (config.name == wanted || wanted.isEmpty())
        {
            auto* device = new FakeAudioDevice (config, getTypeName());
            // The caller owns the device; this weak reference turns null once it is deleted.
            lastCreated = device;
            return device;
        }
    }

    return nullptr;
}
