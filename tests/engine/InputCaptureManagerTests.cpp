/*
 * Checks InputCaptureManager at three levels: its audio callback driven block by block from a fake
 * device, the opening and closing of named devices through its device manager, and a run against
 * JACK. In the callback tests a fixture starts a fake device whose input is a known ramp; each
 * processed block goes into the capture, and a read copies the newest one out for comparison with
 * the ramp. A block has to be processed after the device starts and before a read can succeed, and
 * stopping the device ends the data again.
 */
#include "engine/InputCaptureManager.h"
#include "DeviceTestHelpers.h"
#include "support/AllocationGuard.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    /** Channel c carries (c + 1) + sampleIndex / 100000, so every channel and sample is told apart. */
    float channelRamp (int channel, juce::int64 index)
    {
        // The modulo keeps the fraction below 1, so the whole part still names the channel:
        // channel 1 at index 519 gives 2.00519. No value is ever 0, so a real sample cannot pass
        // for silence.
        return (float) (channel + 1) + (float) (index % 100000) / 100000.0f;
    }

    // The device holds a pointer to the capture as its callback, so the capture is declared first
    // and destroyed last.
    struct CaptureFixture
    {
        explicit CaptureFixture (int numInputs, int blockSize = 512)
            : device (openFakeDevice (numInputs, 2, blockSize))
        {
            // The signal is set before the start, so that the first block already carries the
            // ramp.
            device->inputSignal = channelRamp;
            device->start (&capture);
        }

        ~CaptureFixture() { device->stop(); }

        std::vector<float> read (int channel, int numSamples, bool* result = nullptr)
        {
            // The fill value is neither a ramp value nor zero, so a sample that the read leaves
            // unwritten fails both kinds of check.
            std::vector<float> out ((size_t) numSamples, -99.0f);
            const bool ok = capture.readChannel (channel, out.data(), numSamples);
            if (result != nullptr)
                *result = ok;
            return out;
        }

        InputCaptureManager capture;
        std::unique_ptr<FakeAudioDevice> device;
    };

    bool allZero (const std::vector<float>& samples, size_t from = 0)
    {
        for (auto i = from; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                return false;
        return true;
    }
}

TEST (InputCaptureCallback, PublishesEachChannelOfTheLatestBlock)
{
    CaptureFixture f (8);
    // The slot holds four device blocks, here 2048 samples.
    EXPECT_EQ (f.capture.getBufferSize(), 4 * 512);
    EXPECT_EQ (f.capture.getNumActiveInputChannels(), 8);

    // With the device started but no block delivered yet, a read must report failure.
    bool ok = true;
    f.read (0, 4, &ok);
    EXPECT_FALSE (ok);

    // Two blocks cover indexes 0 to 511 and 512 to 1023; the reads must return the second, so
    // sample 0 is index 512.
    f.device->process (2);
    for (int ch = 0; ch < 8; ++ch)
    {
        const auto samples = f.read (ch, 512, &ok);
        EXPECT_TRUE (ok);
        EXPECT_FLOAT_EQ (samples[0], channelRamp (ch, 512)) << ch;
        EXPECT_FLOAT_EQ (samples[511], channelRamp (ch, 1023)) << ch;
    }

    std::vector<float> left (512), right (512);
    ASSERT_TRUE (f.capture.readStereo (left.data(), right.data(), 512));
    // Position 7 of the second block is index 512 + 7 = 519.
    EXPECT_FLOAT_EQ (left[7], channelRamp (0, 519));
    EXPECT_FLOAT_EQ (right[7], channelRamp (1, 519));
}

TEST (InputCaptureCallback, AMonoDeviceFillsChannel2WithChannel1)
{
    CaptureFixture f (1);
    f.device->process();

    const auto first = f.read (0, 512);
    EXPECT_EQ (first, f.read (1, 512));
    EXPECT_FLOAT_EQ (first[3], channelRamp (0, 3));
    // The copy goes to the second channel alone; the third stays silent.
    EXPECT_TRUE (allZero (f.read (2, 512)));
}

TEST (InputCaptureCallback, ChannelsBeyondTheDeviceOrTheSlotsGiveSilence)
{
    CaptureFixture f (2);
    f.device->process();

    // Indexes 0 to 7 are valid slots even when the device has fewer channels, so 2 and 7 succeed
    // with silence, while 8 and -1 are refused.
    const struct { int channel; bool result; } cases[] = { { 7, true }, { 2, true }, { 8, false }, { -1, false } };

    for (auto c : cases)
    {
        bool ok = ! c.result;
        // The zeros must come from the call itself, even a refused one, because the buffer was
        // prefilled with another value.
        EXPECT_TRUE (allZero (f.read (c.channel, 256, &ok))) << c.channel;
        EXPECT_EQ (ok, c.result) << c.channel;
    }
}

TEST (InputCaptureCallback, AShortBlockIsFollowedBySilence)
{
    CaptureFixture f (2);
    f.device->processBlock (256);

    bool ok = false;
    const auto samples = f.read (0, 512, &ok);
    // A read longer than the block still succeeds; the 256 samples beyond it are zeroed.
    EXPECT_TRUE (ok);
    EXPECT_FLOAT_EQ (samples[255], channelRamp (0, 255));
    EXPECT_TRUE (allZero (samples, 256));
}

TEST (InputCaptureCallback, ABlockLargerThanTheSlotIsDroppedAndTheLastOneStays)
{
    CaptureFixture f (2);
    const auto slot = f.capture.getBufferSize();

    // One sample over the 2048 that fit, so the whole block is dropped, not cut to size.
    f.device->processBlock (slot + 1);
    EXPECT_FALSE (f.capture.hasData());

    f.device->processBlock (100);
    f.device->processBlock (slot + 1);
    EXPECT_TRUE (f.capture.hasData());

    const auto samples = f.read (0, 512);
    // The dropped block still used up indexes 0 to 2048 of the ramp, so the kept block starts at
    // 2049 and its sample 99 is index 2148.
    EXPECT_FLOAT_EQ (samples[99], channelRamp (0, slot + 1 + 99));
    EXPECT_TRUE (allZero (samples, 100));
}

TEST (InputCaptureCallback, StoppingTheDeviceEndsTheData)
{
    CaptureFixture f (2);
    f.device->process();

    std::vector<float> left (512, 5.0f), right (512, 5.0f);
    ASSERT_TRUE (f.capture.readStereo (left.data(), right.data(), 512));
    EXPECT_TRUE (f.capture.isRunning());

    // The fixture's destructor stops the device again, so a second stop has to be harmless.
    f.device->stop();
    EXPECT_FALSE (f.capture.readStereo (left.data(), right.data(), 512));
    EXPECT_FALSE (f.capture.isRunning());
    EXPECT_EQ (f.capture.getNumActiveInputChannels(), 0);
}

TEST (InputCaptureCallback, ZeroesEveryOutput)
{
    CaptureFixture f (2);
    f.device->process();

    const auto& out = f.device->lastOutput();
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        EXPECT_EQ (out.getMagnitude (ch, 0, out.getNumSamples()), 0.0f);
}

TEST (InputCaptureCallback, TheCallbackAndTheReadersNeverAllocate)
{
    InputCaptureManager capture;
    auto device = openFakeDevice (8, 2);
    // The start is called directly, which lets the loop below run the callback without the fake
    // device's own processing inside the guard.
    capture.audioDeviceAboutToStart (device.get());

    juce::AudioBuffer<float> inputs (8, 512), outputs (2, 512);
    inputs.clear();
    std::vector<float> a (512), b (512);

    // Declared after the buffers, so they are allocated before the guard begins and freed after it
    // ends.
    AllocationGuard guard;
    for (int i = 0; i < 4; ++i)
    {
        capture.audioDeviceIOCallbackWithContext (inputs.getArrayOfReadPointers(), 8, outputs.getArrayOfWritePointers(), 2, 512, {});
        capture.readStereo (a.data(), b.data(), 512);
        capture.readChannel (5, a.data(), 512);
        capture.getNumActiveInputChannels();
    }
}

TEST (InputCaptureCallback, SlotsGrowForTheLargerOfTheMainAndDeviceBlocks)
{
    InputCaptureManager capture;
    capture.setBufferSize (4 * 2048);                  // the main side prepared for 2048
    auto device = openFakeDevice (2, 0, 256);
    device->start (&capture);                          // the device asks for only 4 × 256
    // The device's request for 1024 must not shrink the 8192 already set.
    EXPECT_EQ (capture.getBufferSize(), 4 * 2048);

    // This block exceeds the device's own request but fits the larger slot, so it must be kept.
    device->processBlock (4096);
    EXPECT_TRUE (capture.hasData());
    device->stop();
}

//==================================================================================================
class InputCaptureDevices : public MessageThreadTest
{
protected:
    InputCaptureManager capture;
};

TEST_F (InputCaptureDevices, OpensTheNamedDeviceAtTheMainRateWithEightInputs)
{
    FakeAudioDevice::Config mic, interface;
    mic.name = "USB Mic";
    mic.numInputs = 1;
    mic.numOutputs = 0;
    interface.name = "Eight In";
    interface.numInputs = 8;
    interface.numOutputs = 0;
    auto* type = useFakeDevices (capture.getDeviceManager(), { mic, interface });

    EXPECT_EQ (capture.getInputDeviceNames(), juce::StringArray ({ "USB Mic", "Eight In" }));

    // The rate is set before opening, since the device is expected to open at it.
    capture.setMainSampleRate (48000.0);
    ASSERT_TRUE (capture.openDevice ("Eight In"));
    EXPECT_TRUE (capture.isOpen());
    EXPECT_TRUE (capture.isRunning());
    EXPECT_EQ (capture.getNumActiveInputChannels(), 8);

    auto* device = capture.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Eight In");
    EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 512);
    // The capture side must leave outputs unopened.
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 0);

    type->lastCreatedDevice()->process();
    EXPECT_TRUE (capture.hasData());

    // Re-opening another device replaces the first; the old block is forgotten.
    ASSERT_TRUE (capture.openDevice ("USB Mic"));
    EXPECT_FALSE (capture.hasData());
    EXPECT_EQ (capture.getNumActiveInputChannels(), 1);

    capture.closeDevice();
    EXPECT_FALSE (capture.isOpen());
    EXPECT_FALSE (capture.isRunning());
    EXPECT_FALSE (capture.hasData());
}

TEST_F (InputCaptureDevices, UnknownOrEmptyNamesAndRefusingDevicesFail)
{
    FakeAudioDevice::Config broken;
    broken.name = "Broken";
    broken.numOutputs = 0;
    broken.failToOpen = true;
    useFakeDevices (capture.getDeviceManager(), { broken });

    // One name is not listed, one is empty and one is listed but refuses to open; each must leave
    // the manager closed and stopped.
    for (auto name : { "Nowhere", "", "Broken" })
    {
        EXPECT_FALSE (capture.openDevice (name)) << name;
        EXPECT_FALSE (capture.isOpen()) << name;
        EXPECT_FALSE (capture.isRunning()) << name;
    }
}

//==================================================================================================
TEST (InputCaptureJack, ListsTheCaptureDevicesAndOpensOneWithEightInputs)
{
    InputCaptureManager capture;
    ASSERT_TRUE (useJack (capture.getDeviceManager()));

    const auto names = capture.getInputDeviceNames();
    ASSERT_FALSE (names.isEmpty());

    ASSERT_TRUE (capture.openDevice (names[0]));
    EXPECT_TRUE (capture.isRunning());
    // The device counts only the connections the server already shows, and a busy server can
    // show the last few a cycle later; the device restarts with all of them when it does.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return capture.getNumActiveInputChannels() == 8; }, 20000))
        << capture.getNumActiveInputChannels() << " of 8 inputs";
    ASSERT_NE (capture.getDeviceManager().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (capture.getDeviceManager().getCurrentAudioDevice()->getName(), names[0]);
    EXPECT_EQ (capture.getDeviceManager().getAudioDeviceSetup().inputDeviceName, names[0]);

    // Here the blocks come from the server in its own time, so the test polls instead of
    // processing one itself.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return capture.hasData(); }, 20000));

    capture.closeDevice();
    EXPECT_FALSE (capture.isRunning());
}
