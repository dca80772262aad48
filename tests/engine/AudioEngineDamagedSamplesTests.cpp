#include "EngineFixture.h"
#include "RecordingFixtures.h"
#include "engine/DeckReadAheadWait.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    /** What a damaged or crafted float file or a misbehaving device holds, in turn. */
    float damaged (juce::int64 index)
    {
        constexpr auto inf = std::numeric_limits<float>::infinity();
        const float values[] = { 3.4e38f, -3.4e38f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, 2.0e6f };
        return values[(index / 5) % 6];
    }

    /** A quiet tone with every fifth sample damaged. */
    float damagedTone (double hz, juce::int64 index, double rate)
    {
        if (index % 5 == 0)
            return damaged (index);

        return 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) index / rate);
    }

    juce::File damagedFile (const juce::File& folder, const juce::String& name, double hz, double rate)
    {
        juce::AudioBuffer<float> audio (2, (int) rate * 2);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (channel, i, damagedTone (hz, i, rate));

        const auto file = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (TestWav::write (file, audio, rate, 32));
        return file;
    }

    /** Fails the test unless every sample is finite, within the bound, and the audio is not silence. */
    void expectSaneSound (const juce::AudioBuffer<float>& audio, double bound, const juce::String& where)
    {
        SCOPED_TRACE (where);
        ASSERT_GT (audio.getNumSamples(), 0);
        EXPECT_TRUE (SignalMeter::allFinite (audio));

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            EXPECT_LE (SignalMeter::peak (audio.getReadPointer (channel), audio.getNumSamples()), bound) << "channel " << channel;
            EXPECT_GT (SignalMeter::rms (audio.getReadPointer (channel), audio.getNumSamples()), 0.01) << "channel " << channel;
        }
    }
}

TEST_F (EngineTest, DamagedSamplesOnEverySourceReachNoOutput)
{
    const auto folder = TestEnvironment::makeTempFolder ("damaged");

    // The raw file really holds what no deck may play.
    const auto deck1File = damagedFile (folder, "deck1", 440.0, rate);
    ASSERT_FALSE (SignalMeter::allFinite (RecordingFixtures::readWav (deck1File).audio));

    ASSERT_TRUE (engine->deck1Player.loadFile (deck1File.getFullPathName()));
    ASSERT_TRUE (engine->deck2Player.loadFile (damagedFile (folder, "deck2", 550.0, rate).getFullPathName()));
    ASSERT_TRUE (engine->previewPlayer.loadFile (damagedFile (folder, "preview", 660.0, rate).getFullPathName()));
    ASSERT_TRUE (engine->pads.loadPadSample (0, damagedFile (folder, "pad", 330.0, rate).getFullPathName()));

    for (auto* player : { &engine->deck1Player, &engine->deck2Player, &engine->previewPlayer })
    {
        player->setLooping (true);
        player->startPlayback();
    }

    engine->deck1Player.pitchPercent = 8.0f;   // through the deck's rate conversion
    engine->pads.setPadLoop (0, true);
    engine->pads.triggerPad (0);

    // The mic on channel 1 and line 1 on channels 3 and 4 of a device handing over the same.
    auto* capture = useFakeCapture (4);
    engine->lineChL = 2;
    engine->lineChR = 3;
    engine->setMicEnabled (true);
    engine->setLine1Enabled (true);
    ASSERT_TRUE (engine->captureActive.load());
    capture->lastCreatedDevice()->inputSignal = [] (int channel, juce::int64 i)
    {
        return damagedTone (channel == 0 ? 220.0 : 880.0, i, 48000.0);
    };

    FakeAudioDevice::Config cueConfig;
    cueConfig.name = "Fake Cue";
    cueConfig.numInputs = 0;
    auto* cueType = useFakeDevices (engine->cueOutput.getDeviceManager(), { cueConfig });
    ASSERT_TRUE (engine->cueOutput.openDevice ("Fake Cue"));
    engine->cueDeck1 = true;
    engine->cueDeck2 = true;
    engine->cueDeckPL = true;

    const auto take = folder.getChildFile ("take.wav");
    ASSERT_TRUE (engine->sessionRecorder.start (take, rate));
    ASSERT_TRUE (engine->stemRecorder.start (take.getSiblingFile ("stems.wav"), rate));

    constexpr int blocksPerMode = 120, settleBlocks = 30;
    juce::AudioBuffer<float> split (2, (blocksPerMode - settleBlocks) * blockSize);
    juce::AudioBuffer<float> master (2, split.getNumSamples());
    juce::AudioBuffer<float> cueDevice (2, split.getNumSamples());

    for (const int mode : { 1, 2 })
    {
        engine->cueMode = mode;

        for (int b = 0; b < blocksPerMode; ++b)
        {
            for (auto* player : { &engine->deck1Player, &engine->deck2Player, &engine->previewPlayer })
                waitForReadAhead (*player, blockSize);

            capture->lastCreatedDevice()->process();
            auto out = renderBlock();
            cueType->lastCreatedDevice()->processBlock (blockSize);

            if (b % 8 == 0)
                pumpFor (1);

            // The limiter and the read-aheads settle first; every block counts for finiteness.
            ASSERT_TRUE (SignalMeter::allFinite (out)) << "cue mode " << mode << ", block " << b;
            ASSERT_TRUE (SignalMeter::allFinite (cueType->lastCreatedDevice()->lastOutput())) << "block " << b;

            if (b < settleBlocks)
                continue;

            const auto at = (b - settleBlocks) * blockSize;
            auto& kept = mode == 1 ? split : master;
            for (int channel = 0; channel < 2; ++channel)
            {
                kept.copyFrom (channel, at, out, channel, 0, blockSize);
                if (mode == 2)
                    cueDevice.copyFrom (channel, at, cueType->lastCreatedDevice()->lastOutput(), channel, 0, blockSize);
            }
        }
    }

    engine->sessionRecorder.stop();
    engine->stemRecorder.stop();

    // Three quiet tones on the cue, at the cue volume: the bound of a normal mix, far under what
    // a single damaged sample would bring.
    const auto ceiling = (double) engine->limiter.ceiling.load() + 1.0e-4;
    expectSaneSound (master, ceiling, "master");
    {
        juce::AudioBuffer<float> mixSide (split.getArrayOfWritePointers(), 1, split.getNumSamples());
        juce::AudioBuffer<float> cueSide (split.getArrayOfWritePointers() + 1, 1, split.getNumSamples());
        expectSaneSound (mixSide, ceiling, "split cue, mix side");
        expectSaneSound (cueSide, 1.0, "split cue, cue side");
    }
    expectSaneSound (cueDevice, 1.0, "cue device");

    // Each file read back: the limited take and master stem, the mic and line stems taken before
    // any clip (a NaN written as 24 bits would read back as full scale).
    const auto recorded = [&] (const juce::File& file) { return RecordingFixtures::readWav (file).audio; };
    expectSaneSound (recorded (take), ceiling, "session recording");
    expectSaneSound (recorded (StemRecorder::stemFile (take.getSiblingFile ("stems.wav"), "_Master")), ceiling, "master stem");
    expectSaneSound (recorded (StemRecorder::stemFile (take.getSiblingFile ("stems.wav"), "_Mic")), 0.5, "mic stem");
    expectSaneSound (recorded (StemRecorder::stemFile (take.getSiblingFile ("stems.wav"), "_LineIn")), 0.5, "line-in stem");
}
