#include "engine/CueOutputManager.h"
#include "engine/InputCaptureManager.h"
#include "DeviceTestHelpers.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    std::unique_ptr<FakeAudioDevice> startOwnThreadDevice (juce::AudioIODeviceCallback& callback, int numInputs, int numOutputs,
                                                            int blockSize)
    {
        FakeAudioDevice::Config config;
        config.numInputs = numInputs;
        config.numOutputs = numOutputs;
        config.runOnOwnThread = true;
        config.realTimePacing = false;
        auto device = std::make_unique<FakeAudioDevice> (config);

        juce::BigInteger ins, outs;
        ins.setRange (0, numInputs, true);
        outs.setRange (0, numOutputs, true);
        device->open (ins, outs, 48000.0, blockSize);
        device->inputSignal = [] (int channel, juce::int64) { return (float) (channel + 1); };
        device->start (&callback);
        return device;
    }
}

TEST (CaptureAndCueStress, RepreparingTheMainSideWhileBothDevicesRunIsSafe)
{
    // The main side is played by this thread: it re-prepares with another block size, as a
    // restart of the main device does, then runs some blocks reading the capture and handing the
    // cue over, while the capture and cue devices call back on their own threads all along.
    // Slots only grow, so each round starts from fresh managers to make them grow again and again.
    std::vector<float> left (8192), right (8192), channel (8192);
    int blocksWithData = 0, cueBlocksHandedOver = 0, wrongSamples = 0;

    for (int round = 0; round < 4; ++round)
    {
        InputCaptureManager capture;
        CueOutputManager cue;
        auto captureDevice = startOwnThreadDevice (capture, 8, 0, 256);
        auto cueDevice = startOwnThreadDevice (cue, 0, 2, 512);

        // On a busy machine a device's thread can be held up past the first steps, so the main
        // side goes on until both devices have called back while it re-prepared.
        const auto bothDevicesCalledBack = [&] { return captureDevice->callbackCount() >= 4 && cueDevice->callbackCount() >= 4; };
        const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) eventTimeoutMs;

        for (int step = 0; step < 64 || (! bothDevicesCalledBack() && juce::Time::getMillisecondCounter() < giveUp); ++step)
        {
            const int cycleStep = step % 64;
            const int n = cycleStep % 2 == 0 ? 64 + cycleStep * 64 : 128;   // growing, with small blocks between
            capture.setBufferSize (InputCaptureManager::blocksPerSlot * n);
            cue.setBufferSize (CueOutputManager::blocksPerSlot * n);

            for (int block = 0; block < 8; ++block)
            {
                if (capture.readStereo (left.data(), right.data(), n))
                {
                    ++blocksWithData;
                    capture.readChannel (5, channel.data(), n);

                    // Each sample is the channel's value, or silence past the captured block.
                    for (int i = 0; i < n; ++i)
                        wrongSamples += (left[(size_t) i] != 1.0f && left[(size_t) i] != 0.0f)
                                      + (channel[(size_t) i] != 6.0f && channel[(size_t) i] != 0.0f);
                }

                juce::FloatVectorOperations::fill (left.data(), 0.5f, n);
                cueBlocksHandedOver += cue.handOver (left.data(), left.data(), n) ? 1 : 0;

                if (block % 3 == 0)
                    cue.clearReady();

                std::this_thread::yield();
            }
        }

        captureDevice->stop();
        cueDevice->stop();
        EXPECT_TRUE (bothDevicesCalledBack());
    }

    EXPECT_GT (blocksWithData, 0);
    EXPECT_GT (cueBlocksHandedOver, 0);
    EXPECT_EQ (wrongSamples, 0);
}
