/*
 * Follows the cue signal from hand-over to device output, first with a fake device started by
 * hand, then with fake devices opened by name, and last through JACK. The main side's part is
 * played by handOver, which leaves a stereo block in the manager; the fake's process() then runs
 * the device callback, and lastOutput() holds what was played. The tests also cover how the slots
 * are sized, since the main block and the cue device's block can differ in length.
 */
#include "engine/CueOutputManager.h"
#include "DeviceTestHelpers.h"
#include "support/AllocationGuard.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    // Stereo ramp with no zero samples and opposite signs per channel, so silence, a shifted read
    // or swapped channels all show up. Sample 100 is 0.6 on the left and -0.6 on the right.
    struct CueBlock
    {
        explicit CueBlock (int numSamples) : left ((size_t) numSamples), right ((size_t) numSamples)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                left[(size_t) i] = 0.5f + (float) i / 1000.0f;
                right[(size_t) i] = -0.5f - (float) i / 1000.0f;
            }
        }

        int size() const { return (int) left.size(); }
        std::vector<float> left, right;
    };

    // A cue manager already attached to a running fake device. The manager is declared first, so
    // it outlives the device that calls it, and the destructor stops the device while both still
    // exist.
    struct CueFixture
    {
        explicit CueFixture (int numOutputs = 2) : device (openFakeDevice (0, numOutputs))
        {
            device->start (&cue);
        }

        ~CueFixture() { device->stop(); }

        CueOutputManager cue;
        std::unique_ptr<FakeAudioDevice> device;
    };

    // The magnitude is the largest absolute sample value, so exactly zero means the whole channel
    // is silent. The streamed index names the channel that failed.
    void expectSilent (const juce::AudioBuffer<float>& out)
    {
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            EXPECT_EQ (out.getMagnitude (ch, 0, out.getNumSamples()), 0.0f) << ch;
    }
}

TEST (CueOutputCallback, PlaysTheHandedOverBlockAtTheGainThenSilence)
{
    CueFixture f;
    const CueBlock block (256);
    ASSERT_TRUE (f.cue.handOver (block.left.data(), block.right.data(), block.size()));

    for (int repeat = 0; repeat < 2; ++repeat)   // nothing new arrives: the same block again
    {
        f.device->process();
        const auto& out = f.device->lastOutput();
        // The device asks for 512 samples but only 256 were handed over, so the second half of the
        // output has to be filled with silence.
        ASSERT_EQ (out.getNumSamples(), 512);

        for (int i : { 0, 100, 255 })
        {
            // The factor 0.8 is the gain in force before setOutputGain is called: sample 100 on
            // the left comes out as 0.8 * 0.6 = 0.48.
            EXPECT_FLOAT_EQ (out.getSample (0, i), 0.8f * block.left[(size_t) i]) << i;
            EXPECT_FLOAT_EQ (out.getSample (1, i), 0.8f * block.right[(size_t) i]) << i;
        }

        EXPECT_EQ (out.getMagnitude (0, 256, 256), 0.0f);
        EXPECT_EQ (out.getMagnitude (1, 256, 256), 0.0f);
    }

    // No new block is handed over, so the gain must be applied while playing and not stored into
    // the samples: sample 10 becomes 0.25 * 0.51 = 0.1275.
    f.cue.setOutputGain (0.25f);
    f.device->process();
    EXPECT_FLOAT_EQ (f.device->lastOutput().getSample (0, 10), 0.25f * block.left[10]);
}

TEST (CueOutputCallback, SilentWhenNotReadyOrWithOneChannel)
{
    const CueBlock block (512);

    {
        CueFixture f;
        // The device may call back before any block has arrived, and must then get silence.
        f.device->process();
        expectSilent (f.device->lastOutput());

        f.cue.handOver (block.left.data(), block.right.data(), block.size());
        f.cue.clearReady();          // the main side routed the cue elsewhere this block
        f.device->process();
        expectSilent (f.device->lastOutput());
    }

    {
        // With a single output the cue stays silent even though a block is ready; it does not fall
        // back to playing one side.
        CueFixture f (1);
        f.cue.handOver (block.left.data(), block.right.data(), block.size());
        f.device->process();
        expectSilent (f.device->lastOutput());
    }

    {
        CueFixture f (4);            // outputs beyond the first two stay silent
        f.cue.handOver (block.left.data(), block.right.data(), block.size());
        f.device->process();
        const auto& out = f.device->lastOutput();
        // Shows that the block really was played, so the silence on outputs 2 and 3 is not just an
        // idle callback.
        EXPECT_GT (out.getMagnitude (0, 0, 512), 0.0f);
        EXPECT_EQ (out.getMagnitude (2, 0, 512), 0.0f);
        EXPECT_EQ (out.getMagnitude (3, 0, 512), 0.0f);
    }
}

TEST (CueOutputCallback, ABlockLongerThanTheSlotsChangesNothing)
{
    CueFixture f;
    // Read after the fixture has started the device, so this is the size the slots have once
    // prepared; one sample more must be refused.
    const auto slot = f.cue.getBufferSize();
    const CueBlock tooLong (slot + 1), fits (64);

    EXPECT_FALSE (f.cue.handOver (tooLong.left.data(), tooLong.right.data(), tooLong.size()));
    EXPECT_FALSE (f.cue.isReady());

    ASSERT_TRUE (f.cue.handOver (fits.left.data(), fits.right.data(), fits.size()));
    // A refused block must leave the earlier one ready, so the device goes on playing it.
    EXPECT_FALSE (f.cue.handOver (tooLong.left.data(), tooLong.right.data(), tooLong.size()));
    EXPECT_TRUE (f.cue.isReady());
}

TEST (CueOutputCallback, SlotsHoldBothTheMainBlockAndTheCueBlock)
{
    // A main block of 2048 is more than twice the cue device's 512: the slots must still take it,
    // whichever side prepared last.
    const CueBlock mainBlock (2048);

    for (bool mainFirst : { true, false })
    {
        CueOutputManager cue;
        auto device = openFakeDevice (0, 2, 512);

        if (mainFirst)
            cue.setBufferSize (2 * mainBlock.size());

        device->start (&cue);

        if (! mainFirst)
            cue.setBufferSize (2 * mainBlock.size());

        // Both orders must end at 4096: starting the device later must not shrink the slots to
        // suit its 512 samples, and setBufferSize must still take effect on slots the device has
        // already prepared.
        EXPECT_EQ (cue.getBufferSize(), 2 * mainBlock.size()) << mainFirst;
        EXPECT_TRUE (cue.handOver (mainBlock.left.data(), mainBlock.right.data(), mainBlock.size())) << mainFirst;
        device->stop();
    }
}

TEST (CueOutputCallback, TheCallbackAndTheHandOverNeverAllocate)
{
    CueOutputManager cue;
    auto device = openFakeDevice (0, 2);
    // The start callback is called directly and the device itself is never started, so the
    // callbacks below run on this thread.
    cue.audioDeviceAboutToStart (device.get());
    cue.setBufferSize (1024);

    const CueBlock block (512);
    juce::AudioBuffer<float> outputs (2, 512);

    // The slots, the block and the output buffer are all set up before this point, because the
    // guard stays in force to the end of the test.
    AllocationGuard guard;
    for (int i = 0; i < 4; ++i)
    {
        // Each round takes both paths through the callback: once with a block ready, and once
        // after clearReady, when it has to write silence.
        cue.handOver (block.left.data(), block.right.data(), block.size());
        cue.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, 512, {});
        cue.clearReady();
        cue.audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2, 512, {});
        cue.isRunning();
    }
}

// The device is started by hand without openDevice, so the running state has to come from the
// device's own start and stop notifications.
TEST (CueOutputCallback, RunningFollowsTheDevice)
{
    CueOutputManager cue;
    auto device = openFakeDevice (0, 2);
    EXPECT_FALSE (cue.isRunning());

    device->start (&cue);
    EXPECT_TRUE (cue.isRunning());

    device->stop();
    EXPECT_FALSE (cue.isRunning());
}

//==================================================================================================
class CueOutputDevices : public MessageThreadTest
{
protected:
    CueOutputManager cue;
};

TEST_F (CueOutputDevices, OpensTheNamedDeviceAt44100With512Samples)
{
    // Speakers offers two inputs and four outputs, so the channel checks below show what the
    // manager chose to open, not merely what the device has.
    FakeAudioDevice::Config headphones, speakers;
    headphones.name = "Headphones";
    headphones.numInputs = 0;
    speakers.name = "Speakers";
    speakers.numInputs = 2;
    speakers.numOutputs = 4;
    auto* type = useFakeDevices (cue.getDeviceManager(), { headphones, speakers });

    EXPECT_EQ (cue.getOutputDeviceNames(), juce::StringArray ({ "Headphones", "Speakers" }));

    ASSERT_TRUE (cue.openDevice ("Speakers"));
    EXPECT_TRUE (cue.isRunning());

    auto* device = cue.getDeviceManager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Speakers");
    EXPECT_EQ (device->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 512);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);
    EXPECT_GE (device->getActiveOutputChannels().countNumberOfSetBits(), 2);

    const CueBlock block (512);
    cue.handOver (block.left.data(), block.right.data(), block.size());
    // The fake plays only when told to, so one block is pulled by hand. Sample 3 on the right is
    // -0.503, which gives about -0.4024 at the gain of 0.8.
    type->lastCreatedDevice()->process();
    EXPECT_FLOAT_EQ (type->lastCreatedDevice()->lastOutput().getSample (1, 3), 0.8f * block.right[3]);

    // A new open replaces the device; an unknown name leaves the manager detached.
    ASSERT_TRUE (cue.openDevice ("Headphones"));
    EXPECT_EQ (cue.getDeviceManager().getCurrentAudioDevice()->getName(), "Headphones");

    // Headphones was open until now: a failed open must not leave the previous device playing.
    EXPECT_FALSE (cue.openDevice ("Nowhere"));
    EXPECT_FALSE (cue.isRunning());
    EXPECT_FALSE (cue.isOpen());
}

//==================================================================================================
TEST (CueOutputJack, OpensByNameAndRefusesAnUnknownName)
{
    CueOutputManager cue;
    ASSERT_TRUE (useJack (cue.getDeviceManager()));

    const auto names = cue.getOutputDeviceNames();
    // Indexing an empty StringArray yields an empty string, so without this check the open below
    // would be tried with no name.
    ASSERT_FALSE (names.isEmpty());

    ASSERT_TRUE (cue.openDevice (names[0]));
    EXPECT_TRUE (cue.isRunning());
    EXPECT_EQ (cue.getDeviceManager().getCurrentAudioDevice()->getName(), names[0]);

    // The refusal comes while a device is running, and that device has to be stopped as well.
    EXPECT_FALSE (cue.openDevice ("No Such Headphones"));
    EXPECT_FALSE (cue.isRunning());
}
