#include "engine/AudioEngine.h"
#include "engine/DeckReadAheadWait.h"
#include "engine/DeviceTestHelpers.h"
#include "support/AllocationGuard.h"
#include "support/MessageThreadTest.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    /** A sample another thread may be writing at this very moment. The writer's stores are plain
        ones, so the word is read with a relaxed atomic load: it gives the old value or the new
        one, never a torn one, and no sanitizer sees an undefined read. Under the thread sanitizer
        the read is a race by design, the thing watched for, so it is not reported. */
    __attribute__ ((no_sanitize ("thread")))
    float sampleBeingWritten (const float* sample) noexcept
    {
        float value = 0.0f;
        __atomic_load (sample, &value, __ATOMIC_RELAXED);
        return value;
    }

    /** Reads a device's output channels over and over on a thread of its own while the device's
        callback renders into them, as a sound server does when it takes a late client's port
        buffer, and keeps the largest magnitude it saw there. */
    class BufferWatch
    {
    public:
        BufferWatch (const juce::AudioBuffer<float>& deviceOutput)
        {
            for (int ch = 0; ch < deviceOutput.getNumChannels(); ++ch)
                channels.push_back (deviceOutput.getReadPointer (ch));

            numSamples = deviceOutput.getNumSamples();
            watcher = std::thread ([this] { watch(); });
        }

        ~BufferWatch() { stop(); }

        void stop()
        {
            running = false;

            if (watcher.joinable())
                watcher.join();
        }

        float largestSeen() const noexcept  { return largest.load(); }
        juce::int64 passes() const noexcept { return passCount.load(); }

    private:
        void watch()
        {
            while (running.load (std::memory_order_relaxed))
            {
                auto passLargest = 0.0f;

                for (auto* channel : channels)
                    for (int i = 0; i < numSamples; ++i)
                        passLargest = juce::jmax (passLargest, std::abs (sampleBeingWritten (channel + i)));

                if (passLargest > largest.load (std::memory_order_relaxed))
                    largest = passLargest;

                ++passCount;
            }
        }

        std::vector<const float*> channels;
        int numSamples = 0;
        std::atomic<bool> running { true };
        std::atomic<float> largest { 0.0f };
        std::atomic<juce::int64> passCount { 0 };
        std::thread watcher;
    };

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;

    /** The largest magnitude of each channel of a buffer. */
    std::vector<float> channelPeaks (const juce::AudioBuffer<float>& audio)
    {
        std::vector<float> peaks;

        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            peaks.push_back (audio.getMagnitude (ch, 0, audio.getNumSamples()));

        return peaks;
    }
}

/** An engine started the way the console starts it, on a fake main device that the test runs by
    hand, so that each block passes the whole road from the device through the device manager and
    the engine's device callback. */
class AudioEngineDeviceOutput : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        folder = TestEnvironment::makeTempFolder ("device_output");
        engine = std::make_unique<AudioEngine>();
        engine->settingsFile = folder.getChildFile ("settings.xml");

        FakeAudioDevice::Config main;
        main.name = "Fake Main";
        main.numInputs = 2;
        main.numOutputs = 20;   // more than the engine's device callback hands on
        main.sampleRates = { rate };
        main.defaultBufferSize = blockSize;
        mainType = useFakeDevices (engine->deviceManager, { main });
        engine->startFromSettings();
    }

    void TearDown() override
    {
        engine.reset();
    }

    /** Reopens the main device with the given inputs and outputs in use, as the audio settings
        can; returns it, or null when it did not open. */
    FakeAudioDevice* useMainChannels (int numInputs, int numOutputs)
    {
        auto setup = engine->deviceManager.getAudioDeviceSetup();
        setup.inputDeviceName = numInputs > 0 ? "Fake Main" : "";
        setup.useDefaultInputChannels = false;
        setup.useDefaultOutputChannels = false;
        setup.inputChannels.clear();
        setup.inputChannels.setRange (0, numInputs, true);
        setup.outputChannels.clear();
        setup.outputChannels.setRange (0, numOutputs, true);
        EXPECT_EQ (engine->deviceManager.setAudioDeviceSetup (setup, true), "");

        auto* device = mainType->lastCreatedDevice();

        if (device == nullptr || device->getActiveOutputChannels().countNumberOfSetBits() != numOutputs
             || device->getActiveInputChannels().countNumberOfSetBits() != numInputs)
            return nullptr;

        return device;
    }

    /** Loads a deck with a looped sine of the given peak, stored as floats. */
    void playLoud (AudioFilePlayer& deck, const juce::String& name, double hz, float peak)
    {
        const auto file = TestWav::write (folder.getChildFile (name + ".wav"), { TestWav::Shape::sine, hz, peak, 0 }, 2, 2.0, rate);
        ASSERT_TRUE (deck.loadFile (file.getFullPathName()));
        deck.setLooping (true);
        deck.startPlayback();
    }

    void waitForDecks()
    {
        for (auto* deck : { &engine->deck1Player, &engine->deck2Player })
            waitForReadAhead (*deck, blockSize);
    }

    juce::File folder;
    std::unique_ptr<AudioEngine> engine;
    FakeAudioDeviceType* mainType = nullptr;
};

// A late cycle lets the sound server take the port buffer while the engine is still rendering
// into it. Whatever moment it is taken at, it must hold finished, limited sound: never the mix
// before the limiter, nor the device's own inputs, which the framework's player would copy there
// first.
TEST_F (AudioEngineDeviceOutput, TheDeviceBufferHoldsOnlyTheLimitedBlockWhileTheEngineRenders)
{
    auto* opened = useMainChannels (2, 2);
    ASSERT_NE (opened, nullptr);
    auto& device = *opened;
    device.inputSignal = [] (int, juce::int64) { return 0.9f; };
    ASSERT_EQ (engine->sourcePlayer.getCurrentSource(), engine.get());

    playLoud (engine->deck1Player, "deck1", 440.0, 0.9f);
    playLoud (engine->deck2Player, "deck2", 550.0, 0.9f);
    engine->deck1Player.trim = 4.0f;
    engine->deck2Player.trim = 4.0f;
    engine->masterGain = 4.0f;
    constexpr float ceiling = 0.5f;
    engine->limiter.ceiling = ceiling;

    for (int b = 0; b < 50; ++b)   // the ramps and the read-aheads settle
    {
        waitForDecks();
        device.process();
    }

    ASSERT_EQ (device.lastOutput().getNumSamples(), blockSize);
    BufferWatch watch (device.lastOutput());
    auto finishedPeak = 0.0f;
    auto allocations = 0;

    for (int b = 0; b < 20000; ++b)
    {
        waitForDecks();

        {
            AllocationGuard guard (AllocationGuard::OnExit::justCount);
            device.process();
            allocations += guard.allocations() + guard.deallocations();
        }

        for (auto peak : channelPeaks (device.lastOutput()))
            finishedPeak = juce::jmax (finishedPeak, peak);
    }

    watch.stop();
    EXPECT_GT (watch.passes(), 100) << "the watch ran beside the renders";
    EXPECT_LE (watch.largestSeen(), ceiling);
    EXPECT_LE (finishedPeak, ceiling);
    EXPECT_GT (finishedPeak, 0.95f * ceiling) << "the decks drove the limiter";
    EXPECT_EQ (allocations, 0) << "heap use on the device's thread";
}

// The cue is taken before the master gain and never passes the limiter. A float file may hold
// any value; up to the line where samples count as damaged it is played, and the cue's own safety
// clip bounds the headphones. Every channel of both devices is read.
TEST_F (AudioEngineDeviceOutput, EveryChannelOfEveryDeviceIsBoundedWhateverTheDeckHolds)
{
    FakeAudioDevice::Config cueConfig;
    cueConfig.name = "Fake Cue";
    cueConfig.numInputs = 0;
    auto* cueType = useFakeDevices (engine->cueOutput.getDeviceManager(), { cueConfig });
    ASSERT_TRUE (engine->cueOutput.openDevice ("Fake Cue"));
    auto& cueDevice = *cueType->lastCreatedDevice();
    auto* opened = useMainChannels (0, 4);
    ASSERT_NE (opened, nullptr);
    auto& main = *opened;

    // Both devices hand buffers that still hold an earlier cycle, as a sound server's ports do.
    main.staleOutput = 0.75f;
    cueDevice.staleOutput = 0.75f;

    struct Case
    {
        const char* what;
        float filePeak;
        bool heard;
    };

    const Case cases[] = {
        { "a crafted float file just inside the old damaged line", 999999.0f, false },
        { "a float file peaking far over full scale, trimmed +12 dB", 48.0f, true },
    };

    const auto limiterCeiling = engine->limiter.ceiling.load();
    const auto cueCeiling = CueOutputManager::ceiling;
    engine->deck1Player.trim = 4.0f;
    engine->cueVolume = 1.0f;
    engine->cueOutput.setOutputGain (1.0f);
    engine->cueDeck1 = true;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        playLoud (engine->deck1Player, "wild", 330.0, c.filePeak);

        for (const int mode : { 1, 2 })
        {
            SCOPED_TRACE ("cue mode " + juce::String (mode));
            engine->cueMode = mode;
            std::vector<float> mainPeaks (4, 0.0f), cuePeaks (2, 0.0f);

            for (int b = 0; b < 120; ++b)
            {
                waitForReadAhead (engine->deck1Player, blockSize);
                main.process();
                cueDevice.processBlock (CueOutputManager::requestedBlockSize);

                if (b < 20)   // the limiter's gain falls within the look-ahead, the cue at once
                    continue;

                const auto mainNow = channelPeaks (main.lastOutput());
                const auto cueNow = channelPeaks (cueDevice.lastOutput());

                for (size_t ch = 0; ch < mainPeaks.size(); ++ch)
                    mainPeaks[ch] = juce::jmax (mainPeaks[ch], mainNow[ch]);

                for (size_t ch = 0; ch < cuePeaks.size(); ++ch)
                    cuePeaks[ch] = juce::jmax (cuePeaks[ch], cueNow[ch]);
            }

            // Split mode puts the cue on the right; in cue device mode both sides carry the mix.
            const auto rightBound = mode == 1 ? cueCeiling : limiterCeiling;
            EXPECT_LE (mainPeaks[0], limiterCeiling);
            EXPECT_LE (mainPeaks[1], rightBound);
            EXPECT_EQ (mainPeaks[2], 0.0f) << "the device's channels past the stereo mix are silent";
            EXPECT_EQ (mainPeaks[3], 0.0f);

            for (auto peak : cuePeaks)
                EXPECT_LE (peak, mode == 2 ? cueCeiling : 0.0f);

            if (c.heard)
            {
                EXPECT_GT (mainPeaks[0], 0.9f * limiterCeiling);
                EXPECT_GT (mode == 1 ? mainPeaks[1] : cuePeaks[0], 0.99f * cueCeiling) << "the cue is loud, and clipped";
            }
            else
            {
                // Silence, but for the faint noise floor some of the effects keep.
                constexpr auto silence = 1.0e-4f;
                EXPECT_LT (mainPeaks[0], silence) << "the damaged samples play as silence";
                EXPECT_LT (mainPeaks[1], silence);
                EXPECT_LT (cuePeaks[0], silence);
            }
        }
    }
}

// A sound server's port buffer still holds the last cycle when the callback begins, and a server
// may hand a block longer than the one the engine was prepared for, or any number of channels.
// Every sample of every channel is written all the same: the stereo mix, limited, and silence on
// every channel past it. The old contents lie over the ceiling, so a sample left alone shows.
TEST_F (AudioEngineDeviceOutput, EverySampleOfEveryChannelIsWrittenWhateverTheDeviceHands)
{
    constexpr float ceiling = 0.5f;
    constexpr float stale = 0.75f;
    engine->limiter.ceiling = ceiling;
    engine->deck1Player.trim = 4.0f;
    playLoud (engine->deck1Player, "deck1", 440.0, 0.9f);

    const struct Case { int numOutputs, blockSamples; } cases[] = {
        { 2, blockSize },
        { 1, blockSize },
        { 3, blockSize },
        { 20, blockSize },              // past the channels the device callback hands on
        { 4, 4 * blockSize + 100 },     // longer than prepared, and no multiple of it
        { 2, blockSize / 2 + 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numOutputs) + " outputs, blocks of " + juce::String (c.blockSamples));
        auto* opened = useMainChannels (0, c.numOutputs);
        ASSERT_NE (opened, nullptr);
        auto& device = *opened;
        device.staleOutput = stale;

        const auto mixChannels = juce::jmin (2, c.numOutputs);
        std::vector<float> peaks ((size_t) c.numOutputs, 0.0f);
        auto quietestEnd = 1.0f;

        for (int b = 0; b < 60; ++b)
        {
            waitForReadAhead (engine->deck1Player, c.blockSamples);
            device.processBlock (c.blockSamples);

            if (b < 20)   // the limiter's gain falls within the look-ahead
                continue;

            const auto& out = device.lastOutput();
            ASSERT_EQ (out.getNumChannels(), c.numOutputs);

            for (int ch = 0; ch < c.numOutputs; ++ch)
                peaks[(size_t) ch] = juce::jmax (peaks[(size_t) ch], out.getMagnitude (ch, 0, c.blockSamples));

            // The block's last samples carry the mix too: the last piece of a long block is made.
            for (int ch = 0; ch < mixChannels; ++ch)
                quietestEnd = juce::jmin (quietestEnd, out.getMagnitude (ch, c.blockSamples - 48, 48));
        }

        for (int ch = 0; ch < c.numOutputs; ++ch)
        {
            SCOPED_TRACE ("channel " + juce::String (ch));

            if (ch < mixChannels)
                EXPECT_LE (peaks[(size_t) ch], ceiling);
            else
                EXPECT_EQ (peaks[(size_t) ch], 0.0f) << "past the stereo mix, silence";
        }

        EXPECT_GT (peaks[0], 0.9f * ceiling) << "the deck drove the limiter";
        EXPECT_GT (quietestEnd, 0.0f);
        EXPECT_LT (quietestEnd, stale);
    }
}
