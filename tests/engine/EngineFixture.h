#pragma once

#include "engine/AudioEngine.h"
#include "DeviceTestHelpers.h"
#include "support/MessageThreadTest.h"

#include <memory>

/** A real engine on the heap (it holds large rings), prepared like a device would prepare it,
    with helpers that render the callback the way the source player calls it. */
class EngineTest : public MessageThreadTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 512;

    void SetUp() override
    {
        engine = std::make_unique<AudioEngine>();
        engine->prepareToPlay (blockSize, rate);
    }

    void TearDown() override { engine.reset(); }

    /** One callback of n samples into a fresh stereo buffer. */
    juce::AudioBuffer<float> renderBlock (int numSamples = blockSize)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        out.clear();
        engine->getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        return out;
    }

    /** Consecutive callbacks joined into one buffer. */
    juce::AudioBuffer<float> render (int totalSamples, int block = blockSize)
    {
        juce::AudioBuffer<float> all (2, totalSamples);
        all.clear();

        for (int start = 0; start < totalSamples; start += block)
        {
            const auto n = juce::jmin (block, totalSamples - start);
            juce::AudioBuffer<float> out (all.getArrayOfWritePointers(), 2, start, n);
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        }

        return all;
    }

    /** A fake input device with the given channels chosen as the engine's capture device. */
    FakeAudioDeviceType* useFakeCapture (int numInputs)
    {
        FakeAudioDevice::Config config;
        config.name = "Fake In";
        config.numInputs = numInputs;
        config.numOutputs = 0;
        auto* type = useFakeDevices (engine->inputCapture.getDeviceManager(), { config });
        engine->inputDeviceName = "Fake In";
        return type;
    }

    /** Blocks of the main callback, each after one block of the capture device. */
    juce::AudioBuffer<float> renderWithCapture (FakeAudioDeviceType& capture, int numBlocks)
    {
        juce::AudioBuffer<float> all (2, numBlocks * blockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            capture.lastCreatedDevice()->process();
            juce::AudioBuffer<float> out (all.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
            out.clear();
            engine->getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        }

        return all;
    }

    std::unique_ptr<AudioEngine> engine;
};
