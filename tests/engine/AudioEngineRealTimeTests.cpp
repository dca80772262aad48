#include "EngineFixture.h"
#include "EngineWorkout.h"
#include "engine/DeckReadAheadWait.h"
#include "platform/IcyTestServer.h"
#include "platform/TestStreams.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

TEST_F (EngineTest, FullPathNeverAllocates)
{
    switchEverythingOn (*engine, TestEnvironment::makeTempFolder ("realtime"), rate);

    auto* capture = useFakeCapture (4);
    engine->setMicEnabled (true);
    engine->setLine1Enabled (true);
    engine->setLine2Enabled (true);
    engine->hpfEnabled = true;
    engine->setMicHighPassFrequency (150.0f);
    engine->gateEnabled = true;
    engine->micDelaySendOn = true;
    engine->micDelaySend = 0.4f;
    engine->micReverbSendOn = true;
    engine->micReverbSend = 0.3f;
    ASSERT_TRUE (engine->captureActive.load());
    capture->lastCreatedDevice()->inputSignal = [] (int ch, juce::int64 i) { return 0.2f * (float) std::sin (0.05 * (double) i + ch); };
    auto* captureDevice = capture->lastCreatedDevice();

    juce::AudioBuffer<float> out (2, blockSize);
    const juce::AudioSourceChannelInfo info (out);

    for (int block = 0; block < 100; ++block)   // let every lazily started part settle
    {
        captureDevice->process();
        engine->getNextAudioBlock (info);
    }

    // The capture device's blocks are made beforehand: the fake device itself is not under test.
    ASSERT_TRUE (engine->inputCapture.hasData());

    {
        AllocationGuard guard;

        for (int block = 0; block < 400; ++block)
        {
            if (block == 200)
                engine->masterGain = 0.5f;   // a ramp inside the guarded run

            out.clear();
            engine->getNextAudioBlock (info);
        }
    }

    EXPECT_TRUE (SignalMeter::allFinite (out));
    EXPECT_GT (engine->outputPeakL.load(), 0.0f);
    EXPECT_GT (engine->micLevel.load(), 0.0f);
    EXPECT_GT (engine->line2Level.load(), 0.0f);
    EXPECT_TRUE (engine->deck1Player.isPlaying());
    EXPECT_TRUE (engine->deck2Player.isPlaying());
    engine->sessionRecorder.stop();
    engine->stemRecorder.stop();
}

TEST_F (EngineTest, OfflineRenderOfTheFullPathIsFiniteAndUnderTheCeiling)
{
    const auto folder = TestEnvironment::makeTempFolder ("offline");
    switchEverythingOn (*engine, folder, rate);
    engine->masterGain = 4.0f;   // drive the limiter

    const auto seconds = 10;
    const auto out = render ((int) rate * seconds, blockSize);
    engine->sessionRecorder.stop();
    engine->stemRecorder.stop();

    const auto file = TestEnvironment::artifactsFolder().getChildFile ("engine_full_path.wav");
    ASSERT_TRUE (TestWav::write (file, out, rate));
    double readRate = 0.0;
    const auto back = TestWav::read (file, &readRate);
    ASSERT_EQ (back.getNumSamples(), out.getNumSamples());
    EXPECT_EQ (readRate, rate);

    EXPECT_TRUE (SignalMeter::allFinite (back));
    const auto ceiling = engine->limiter.ceiling.load();

    // Cue split puts mono sums on both sides, which never exceed the limited mix or the cue bus.
    const auto settled = back.getNumSamples() - (int) rate * 9;
    EXPECT_LE (SignalMeter::peak (back.getReadPointer (0, settled), (int) rate * 9), ceiling + 1.0e-4);
    EXPECT_GT (SignalMeter::rms (back.getReadPointer (0, settled), (int) rate * 9), 0.01);

    EXPECT_GT (engine->sessionRecorder.framesTotal(), 0);
    EXPECT_EQ (engine->sessionRecorder.droppedFrames(), 0);
}

//==================================================================================================
TEST_F (EngineTest, FullPathNeverAllocatesWhileTheConsoleIsPlayed)
{
    // The audio thread renders in real time on a thread of its own, under the guard, while this
    // (the message) thread plays the console: controls move, a load completes and the new track
    // is played, the radio takes deck 1, and both decks are sent elsewhere in their tracks.
    const TestWav::Signal toneSignal { TestWav::Shape::sine, 1000.0, 0.5f, 0 };
    IcyTestServer::Scenario scenario;
    scenario.speed = 8.0;
    IcyTestServer server (TestStreams::encode (toneSignal, 2, 40.0, 44100.0), TestStreams::bytesPerSecond, scenario);

    for (const int block : { 64, 128 })
    {
        SCOPED_TRACE (block);
        engine = std::make_unique<AudioEngine>();
        auto* capture = useFakeCapture (4);
        FakeAudioDevice::Config cueConfig;
        cueConfig.name = "Fake Cue";
        cueConfig.numInputs = 0;
        useFakeDevices (engine->cueOutput.getDeviceManager(), { cueConfig });
        engine->prepareToPlay (block, rate);

        const auto folder = TestEnvironment::makeTempFolder ("realtime_played");
        switchEverythingOn (*engine, folder, rate);
        const auto mp3 = TestStreams::encodeToFile ({ TestWav::Shape::sine, 660.0, 0.4f, 0 }, 2, 12.0, 44100.0);
        ASSERT_TRUE (mp3.existsAsFile());
        ASSERT_TRUE (engine->deck2Player.loadFile (mp3.getFullPathName()));
        engine->deck2Player.startPlayback();

        // The preview loops a short track, and plays out to its end once looping is switched off.
        const auto shortTrack = TestWav::write (folder.getChildFile ("short.wav"), { TestWav::Shape::sine, 880.0, 0.3f, 0 }, 2, 0.6, rate);
        ASSERT_TRUE (engine->previewPlayer.loadFile (shortTrack.getFullPathName()));
        engine->previewPlayer.setLooping (true);
        engine->previewPlayer.startPlayback();
        engine->cueDeckPL = true;

        engine->setMicEnabled (true);
        engine->setLine1Enabled (true);
        engine->setLine2Enabled (true);
        ASSERT_TRUE (engine->captureActive.load());
        auto* captureDevice = capture->lastCreatedDevice();
        captureDevice->inputSignal = [] (int ch, juce::int64 i) { return 0.2f * (float) std::sin (0.05 * (double) i + ch); };

        ASSERT_TRUE (engine->cueOutput.openDevice ("Fake Cue"));
        engine->cueMode = 2;

        NetAudioStream::Settings settings;
        settings.connectTimeoutMs = 2000;
        settings.readTimeoutMs = 1500;
        engine->radio.setStreamSettings (settings);
        engine->radio.setStation (server.url(), "Test Station", "http://127.0.0.1/about");
        engine->radio.start();
        ASSERT_TRUE (pumpUntil ([&] { return engine->radio.getBufferedFrames() > (int) rate * 2; }, 60000));

        juce::AudioBuffer<float> out (2, block);
        const juce::AudioSourceChannelInfo info (out);

        for (int i = 0; i < 100; ++i)
        {
            captureDevice->process();
            engine->getNextAudioBlock (info);
        }

        std::atomic<bool> running { true };
        std::atomic<int> allocations { 0 }, blocks { 0 };
        std::thread audio ([&]
        {
            const auto blockMs = 1000.0 * block / rate;
            auto due = juce::Time::getMillisecondCounterHiRes();

            while (running)
            {
                captureDevice->process();   // the fake device itself is not under test

                {
                    AllocationGuard guard (AllocationGuard::OnExit::justCount);
                    engine->getNextAudioBlock (info);
                    allocations += guard.allocations() + guard.deallocations();
                }

                ++blocks;
                due += blockMs;
                const auto wait = due - juce::Time::getMillisecondCounterHiRes();

                if (wait > 0.0)
                    juce::Thread::sleep ((int) wait);
            }
        });

        // A seek lands once its fade has ended and the deck's timer has made the jump. Counted from
        // the block before the request and from the first look that finds it landed, the deck's
        // position is bounded from both sides however late either comes.
        struct Seek
        {
            AudioFilePlayer& deck;
            const std::atomic<int>& blocksRendered;
            int requestedAt = 0, landedBy = -1;

            void request (double target)
            {
                requestedAt = blocksRendered.load();
                landedBy = -1;
                deck.setPosition (target);
            }

            void look()
            {
                // The fade's end raises the pending seek before it lets the fade go.
                if (landedBy < 0 && deck.fadeState.load() != AudioFilePlayer::fadeToSeek && ! deck.seekPending.load())
                    landedBy = blocksRendered.load();
            }
        };

        bool loaded = false, previewLooped = false, deck1Started = false;
        Seek deck1Seek { engine->deck1Player, blocks }, deck2Seek { engine->deck2Player, blocks };
        constexpr double deck1SeekTarget = 2.5, deck2SeekTarget = 7.0;
        auto previewChanges = 0;
        engine->previewPlayer.onChange = [&] { ++previewChanges; };
        const auto another = TestWav::write (folder.getChildFile ("next.wav"), { TestWav::Shape::sine, 330.0, 0.5f, 0 }, 2, 5.0, rate);

        const auto blocksPerStep = (int) std::ceil (0.02 * rate / block);

        for (int step = 0; step < 120; ++step)
        {
            engine->eq.setBandGain (step % 8, (float) (step % 13) - 6.0f);
            engine->crossover.setSplitFrequency (step % 3, 100.0f + 37.0f * (float) step);
            engine->deck1Player.pitchPercent = (float) (step % 17) - 8.0f;
            engine->deck2Player.pitchPercent = 8.0f - (float) (step % 11);
            engine->radioActive = step >= 40 && step < 80;

            if (step == 20)
                engine->deck1Player.loadFileAsync (another.getFullPathName(), [&] (bool ok) { loaded = ok; });

            // The load must complete while the audio runs, however long a busy machine takes.
            if (step == 30)
                EXPECT_TRUE (pumpUntil ([&] { return loaded; })) << "the load completed during the run";

            // The new track is played from its own read-ahead, until the radio takes over and
            // again after.
            if (loaded && ! deck1Started)
            {
                engine->deck1Player.startPlayback();
                deck1Started = true;
            }

            // Seeks while the decks play, deck 2 three times in quick succession: slots decoded
            // for the old place are dropped instead of played.
            if (step == 66 || step == 68 || step == 70)
                deck2Seek.request (deck2SeekTarget - (double) (70 - step));

            if (step == 95)
            {
                deck1Seek.request (deck1SeekTarget);
            }

            if (step == 60)
            {
                // 1.2 s in: past the end of the 0.6 s track more than once.
                previewLooped = engine->previewPlayer.isPlaying();
                previewChanges = 0;
                engine->previewPlayer.setLooping (false);
            }

            // A step lasts 20 ms of rendered audio rather than of the clock, so that a build that
            // renders behind real time (the thread sanitizer's) still plays every step.
            pumpUntil ([&] { return blocks.load() >= (step + 1) * blocksPerStep; }, 20000);
            deck1Seek.look();
            deck2Seek.look();
        }

        running = false;
        audio.join();

        // Whether the decks sound is judged on a block rendered once their read-ahead holds it:
        // the audio thread's last one may have met a decoder that a busy machine held up.
        for (auto* deck : { &engine->deck1Player, &engine->deck2Player })
            waitForReadAhead (*deck, block);
        captureDevice->process();
        engine->getNextAudioBlock (info);
        ++blocks;

        ASSERT_TRUE (pumpUntil ([&] { return previewChanges > 0; })) << "the preview's end is reported";
        ASSERT_GE (deck1Seek.landedBy, 0) << "the seek landed";
        ASSERT_GE (deck2Seek.landedBy, 0) << "the seek landed";

        EXPECT_EQ (allocations.load(), 0) << "heap use on the audio thread";
        EXPECT_GT (blocks.load(), 200);
        EXPECT_TRUE (loaded) << "the load completed during the run";
        EXPECT_TRUE (deck1Started);

        // Each deck played on from where it was sent, at a pitch within 8 % of normal.
        const auto playedSince = [&] (int fromBlock) { return (double) (blocks.load() - fromBlock) * block / rate; };
        const auto expectPlayedOnFrom = [&] (const Seek& seek, double target)
        {
            const auto position = seek.deck.getCurrentPosition();
            EXPECT_GE (position, target + 0.92 * playedSince (seek.landedBy) - 0.01);
            EXPECT_LE (position, target + 1.08 * playedSince (seek.requestedAt) + 0.01);
        };
        EXPECT_NEAR (engine->deck1Player.getLengthInSeconds(), 5.0, 0.01) << "deck 1 holds the new track";
        EXPECT_TRUE (engine->deck1Player.isPlaying());
        EXPECT_GT (engine->deck1Player.level.load(), 0.1f);
        expectPlayedOnFrom (deck1Seek, deck1SeekTarget);
        EXPECT_TRUE (engine->deck2Player.isPlaying());
        EXPECT_GT (engine->deck2Player.level.load(), 0.1f);
        expectPlayedOnFrom (deck2Seek, deck2SeekTarget);
        EXPECT_TRUE (previewLooped) << "the preview went round its loop";
        EXPECT_FALSE (engine->previewPlayer.isPlaying()) << "then played out to its end";
        EXPECT_EQ (previewChanges, 1) << "and the end was reported";
        EXPECT_TRUE (SignalMeter::allFinite (out));
        EXPECT_GT (engine->micLevel.load(), 0.0f);

        engine->radio.stop();
        engine->sessionRecorder.stop();
        engine->stemRecorder.stop();
    }
}
