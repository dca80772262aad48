#include "engine/AudioFilePlayer.h"
#include "engine/DeckReadAheadWait.h"
#include "platform/audioformats/FFmpegAudioReader.h"
#include "platform/EncodedFixtures.h"
#include "platform/SaneSamples.h"
#include "support/AllocationGuard.h"
#include "support/MessageThreadTest.h"
#include "support/SignalMeter.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <optional>
#include <unistd.h>
#include <thread>

namespace
{
    constexpr double deviceRate = 48000.0;
    constexpr int fadeSamples = 384;     // 8 ms at 48 kHz
    constexpr int volumeSamples = 960;   // 20 ms at 48 kHz

    class AudioFilePlayerTest : public MessageThreadTest
    {
    protected:
        juce::File makeWav (const juce::String& name, TestWav::Signal signal, double seconds = 3.0,
                            int channels = 2, double fileRate = deviceRate)
        {
            return TestWav::write (folder.getChildFile (name + ".wav"), signal, channels, seconds, fileRate);
        }

        juce::File dcFile (double seconds = 3.0)
        {
            return makeWav ("dc", { TestWav::Shape::dc, 0.0, 0.5f }, seconds);
        }

        /** Renders in blocks as the audio thread would, into one buffer. A device takes its blocks
            in real time, which lets the read-ahead keep up: a render far faster than that would hear
            gaps no performer hears, so each block first waits for the read-ahead. */
        juce::AudioBuffer<float> render (int numSamples, int block = 512)
        {
            juce::AudioBuffer<float> out (2, numSamples);
            juce::AudioBuffer<float> scratch (2, block);

            for (int done = 0; done < numSamples; done += block)
            {
                const auto count = juce::jmin (block, numSamples - done);
                waitForReadAhead (player, count);
                player.renderBlock (juce::AudioSourceChannelInfo (&scratch, 0, count));

                for (int channel = 0; channel < 2; ++channel)
                    out.copyFrom (channel, done, scratch, channel, 0, count);
            }

            return out;
        }

        /** Looping from half a second before trueSeconds, the deck goes round there: a second
            on it is half a second into the track, with sound. */
        void expectTheLoopGoesRoundAt (double trueSeconds)
        {
            player.setPosition (trueSeconds - 0.5);
            player.setLooping (true);
            player.startPlayback();
            const auto round = render ((int) (1.0 * deviceRate));
            EXPECT_TRUE (player.isPlaying());
            EXPECT_NEAR (player.getCurrentPosition(), 0.5, 0.05);
            EXPECT_GT (round.getMagnitude (0, (int) (0.6 * deviceRate), (int) (0.3 * deviceRate)), 0.05f);
        }

        /** Renders block by block, each once the read-ahead holds what the block pulls (or the
            rest of the track): what a deck plays when its decoder keeps up. */
        juce::AudioBuffer<float> renderDecoded (int numSamples, int block = 512)
        {
            juce::AudioBuffer<float> out (2, numSamples);
            juce::AudioBuffer<float> scratch (2, block);

            for (int done = 0; done < numSamples; done += block)
            {
                const auto count = juce::jmin (block, numSamples - done);
                EXPECT_TRUE (pumpUntil ([&]
                {
                    const auto& readAhead = *player.readAhead;
                    const auto rest = readAhead.isLooping() ? (juce::int64) count
                                                            : readAhead.getTotalLength() - readAhead.getNextReadPosition();
                    return readAhead.framesReady() >= juce::jmin ((juce::int64) count + 16, rest);
                }, 20000));

                player.renderBlock (juce::AudioSourceChannelInfo (&scratch, 0, count));

                for (int channel = 0; channel < 2; ++channel)
                    out.copyFrom (channel, done, scratch, channel, 0, count);
            }

            return out;
        }

        /** Jumps at once, as the restart after a spin-back does while the deck is held. */
        void jumpWhilePlaying (juce::int64 sample)
        {
            player.hold = true;
            player.setPosition (((double) sample + 0.5) / deviceRate);
            player.hold = false;
        }

        /** Loads, prepared for a 48 kHz device, and starts playing. */
        void loadAndStart (const juce::File& file, int block = 512)
        {
            player.prepare (block, deviceRate);
            ASSERT_TRUE (player.loadFile (file.getFullPathName()));
            player.startPlayback();
        }

        juce::File folder = TestEnvironment::makeTempFolder ("player");
        AudioFilePlayer player;
    };

    float sampleAt (const juce::AudioBuffer<float>& audio, int index) { return audio.getSample (0, index); }
}

//==============================================================================
TEST_F (AudioFilePlayerTest, StartsWithAnEightMillisecondFadeIn)
{
    loadAndStart (dcFile());
    EXPECT_TRUE (player.isPlaying());

    const auto out = render (2048);

    for (int k = 0; k < fadeSamples; ++k)
        ASSERT_NEAR (sampleAt (out, k), 0.5f * (float) (k + 1) / fadeSamples, 1.0e-5f) << k;

    for (int k = fadeSamples; k < out.getNumSamples(); ++k)
        ASSERT_EQ (sampleAt (out, k), 0.5f) << k;

    EXPECT_EQ (out.getSample (1, 1000), 0.5f);
}

TEST_F (AudioFilePlayerTest, GainIsClampedTrimScalesAndChangesRamp)
{
    player.setGain (2.0f);
    EXPECT_EQ (player.gain.load(), 1.0f);
    player.setGain (-1.0f);
    EXPECT_EQ (player.gain.load(), 0.0f);

    player.setGain (0.5f);
    player.trim = 2.0f;
    loadAndStart (dcFile());
    auto out = render (1024);
    EXPECT_EQ (sampleAt (out, 1000), 0.5f) << "gain 0.5 with trim 2 is unity";

    player.trim = 1.0f;  // trim is not ramped: the deck now sits at 0.25
    EXPECT_EQ (sampleAt (render (512), 0), 0.25f);

    // From gain 0.5 to 1 along a straight line over 20 ms, then steady.
    player.setGain (1.0f);
    out = render (2048);
    for (const int k : { 0, 479, 958 })
        EXPECT_NEAR (sampleAt (out, k), 0.25f + 0.25f * (float) (k + 1) / volumeSamples, 1.0e-5f) << k;
    EXPECT_EQ (sampleAt (out, volumeSamples), 0.5f);
    EXPECT_EQ (sampleAt (out, 2047), 0.5f);
}

TEST_F (AudioFilePlayerTest, StopWithFadePausesOnceAndKeepsThePosition)
{
    loadAndStart (dcFile(), 128);
    render (1024, 128);

    player.stopWithFade();
    auto out = render (128, 128);
    player.stopWithFade();  // a second press during the fade lets it run on
    out.setSize (2, 512, true);
    auto rest = render (384, 128);
    out.copyFrom (0, 128, rest, 0, 0, 384);

    for (int k = 0; k < fadeSamples; ++k)
        ASSERT_NEAR (sampleAt (out, k), 0.5f * (1.0f - (float) (k + 1) / fadeSamples), 1.0e-5f) << k;

    EXPECT_TRUE (player.paused.load());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.fadeState.load(), (int) AudioFilePlayer::fadeNone);

    const auto pausedAt = player.getCurrentPosition();
    EXPECT_NEAR (pausedAt, (1024 + fadeSamples) / deviceRate, 256 / deviceRate);

    out = render (4096, 128);
    EXPECT_EQ (SignalMeter::peak (out.getReadPointer (0), out.getNumSamples()), 0.0);
    EXPECT_EQ (player.getCurrentPosition(), pausedAt);
    EXPECT_EQ (player.level.load(), 0.0f);

    player.startPlayback();  // resumes where it paused, with a fresh fade-in
    out = render (1024, 128);
    EXPECT_NEAR (sampleAt (out, 0), 0.5f / fadeSamples, 1.0e-5f);
    EXPECT_EQ (sampleAt (out, 1000), 0.5f);
}

TEST_F (AudioFilePlayerTest, StartDuringTheStopFadeContinuesWithAFreshFadeIn)
{
    loadAndStart (dcFile(), 128);
    render (1024, 128);

    player.stopWithFade();
    render (128, 128);
    player.startPlayback();
    const auto out = render (4096, 128);

    EXPECT_FALSE (player.paused.load());
    EXPECT_TRUE (player.isPlaying());
    EXPECT_NEAR (sampleAt (out, 0), 0.5f / fadeSamples, 1.0e-5f);
    EXPECT_NEAR (sampleAt (out, 191), 0.25f, 1.0e-5f);
    EXPECT_EQ (sampleAt (out, 4095), 0.5f);
}

TEST_F (AudioFilePlayerTest, StopAndRewindFadesThenReturnsToTheStart)
{
    int changes = 0;
    player.onChange = [&] { ++changes; };
    loadAndStart (dcFile());
    render (24000);

    player.stopAndRewind();
    render (1024);
    EXPECT_TRUE (player.stopped.load());
    ASSERT_TRUE (pumpUntil ([&] { return player.getCurrentPosition() == 0.0; }));
    EXPECT_GT (changes, 0);

    // Not playing: the rewind is immediate.
    player.setPosition (1.0);
    player.stopAndRewind();
    EXPECT_EQ (player.getCurrentPosition(), 0.0);
}

TEST_F (AudioFilePlayerTest, StopsPressedWhileABlockRendersStillFadeOut)
{
    // The audio thread renders on its own while stops and starts arrive at any moment, some of
    // them in the middle of a block. Every pause must come after a fade that reached silence.
    loadAndStart (dcFile (60.0), 128);
    player.setLooping (true);
    std::atomic<bool> running { true };
    std::atomic<int> hardStops { 0 }, pauses { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 128);

        while (running)
        {
            const auto wasPaused = player.paused.load();
            player.renderBlock (juce::AudioSourceChannelInfo (&block, 0, 128));

            if (! wasPaused && player.paused.load())
            {
                ++pauses;
                if (std::abs (block.getSample (0, 127)) > 0.01f)
                    ++hardStops;
            }

            std::this_thread::yield();
        }
    });

    juce::Random random (8);

    for (int i = 0; i < 150; ++i)
    {
        player.startPlayback();
        juce::Thread::sleep (2 + random.nextInt (6));
        player.stopWithFade();

        // The next start waits for the fade to have played out, however long a busy machine
        // keeps the audio thread from its turn: the pauses counted are then the stops made.
        for (int wait = 0; wait < eventTimeoutMs && ! player.paused.load(); ++wait)
            juce::Thread::sleep (1);
        juce::Thread::sleep (random.nextInt (6));
    }

    running = false;
    audio.join();

    EXPECT_GT (pauses.load(), 20);
    EXPECT_EQ (hardStops.load(), 0);
}

//==============================================================================
TEST_F (AudioFilePlayerTest, PitchChangesSpeedAndTone)
{
    const auto tone = makeWav ("tone", { TestWav::Shape::sine, 1000.0, 0.5f }, 3.0);

    for (const float pitch : { 8.0f, -8.0f })
    {
        SCOPED_TRACE (pitch);
        player.pitchPercent = pitch;
        loadAndStart (tone);
        const auto out = render (48000);
        const auto ratio = 1.0 + pitch / 100.0;

        EXPECT_NEAR (player.getCurrentPosition(), ratio, 512 / deviceRate);
        EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (out.getReadPointer (0, 4800), 38400, deviceRate),
                     1000.0 * ratio, 1.0);
        EXPECT_NEAR (SignalMeter::toneLevel (out, 1, 1000.0 * ratio, deviceRate, 4800, 38400), 0.5, 0.02);
    }
}

TEST_F (AudioFilePlayerTest, ReprepareWhilePitchedKeepsTheSpeed)
{
    // A 44.1 kHz file on devices of both rates: the player's and the transport's rate conversions
    // must both follow a re-prepare made while the pitch is up.
    const auto tone = makeWav ("tone441", { TestWav::Shape::sine, 1000.0, 0.5f }, 3.0, 2, 44100.0);
    player.pitchPercent = 8.0f;

    for (const double rate : { 48000.0, 44100.0, 96000.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        player.releaseResources();
        player.prepare (256, rate);
        ASSERT_TRUE (player.loadFile (tone.getFullPathName()));
        player.startPlayback();

        const auto out = render ((int) rate, 256);

        EXPECT_NEAR (player.getCurrentPosition(), 1.08, 256 / rate);
        EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (out.getReadPointer (0, (int) (0.1 * rate)), (int) (0.8 * rate), rate),
                     1080.0, 1.5);
    }
}

TEST_F (AudioFilePlayerTest, LoudFloatFilesPlayFiniteAndDamagedOnesAsSilence)
{
    // A square wave rings the deck's resampling filter past its level; the pitch, the trim at its
    // top and the fades are the gains after the decode.
    struct Case { const char* name; float level; bool heard; };
    for (const auto& c : { Case { "loud", SaneSamples::bound, true }, Case { "near the largest float", 3.4e38f, false } })
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> square (2, 44100);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < square.getNumSamples(); ++i)
                square.setSample (channel, i, (i / 100) % 2 == 0 ? c.level : -c.level);

        const auto file = folder.getChildFile (juce::String (c.name) + ".wav");
        ASSERT_TRUE (TestWav::write (file, square, 44100.0, 32));
        player.pitchPercent = 8.0f;
        player.trim = 4.0f;
        loadAndStart (file);

        auto out = render (16384);
        player.stopWithFade();
        const auto fadingOut = render (1024);
        out.setSize (2, out.getNumSamples() + fadingOut.getNumSamples(), true);
        for (int channel = 0; channel < 2; ++channel)
            out.copyFrom (channel, 16384, fadingOut, channel, 0, fadingOut.getNumSamples());

        ASSERT_TRUE (SignalMeter::allFinite (out));
        const auto peak = SignalMeter::peak (out.getReadPointer (0), out.getNumSamples());

        if (c.heard)
        {
            EXPECT_GT (peak, 0.9 * 4.0 * SaneSamples::bound);
            EXPECT_LT (peak, 2.0 * 4.0 * SaneSamples::bound);
        }
        else
        {
            EXPECT_EQ (peak, 0.0);
        }
    }
}

TEST_F (AudioFilePlayerTest, PitchIsHeldInsideTheDeckRange)
{
    const auto tone = makeWav ("tone", { TestWav::Shape::sine, 1000.0, 0.5f }, 3.0);

    struct Case { float pitch; double expectedRatio; };

    for (const auto& c : { Case { -100.0f, 0.82 }, Case { -250.0f, 0.82 }, Case { 60.0f, 1.18 },
                           Case { std::numeric_limits<float>::quiet_NaN(), 1.0 } })
    {
        SCOPED_TRACE (c.pitch);
        player.pitchPercent = c.pitch;
        loadAndStart (tone);
        const auto out = render (48000);

        EXPECT_TRUE (SignalMeter::allFinite (out));
        EXPECT_NEAR (player.getCurrentPosition(), c.expectedRatio, 512 / deviceRate);
    }
}

TEST_F (AudioFilePlayerTest, RenderingAllocatesNothingAnywhereInThePitchRange)
{
    const auto tone = makeWav ("tone441", { TestWav::Shape::sine, 1000.0, 0.5f }, 20.0, 2, 44100.0);
    juce::AudioBuffer<float> block (2, 512);

    for (const float firstPitch : { 18.0f, -18.0f, 0.0f })
    {
        SCOPED_TRACE (firstPitch);
        player.pitchPercent = firstPitch;
        loadAndStart (tone);
        player.setGain (0.7f);

        AllocationGuard guard;

        for (const float pitch : { firstPitch, -18.0f, -7.5f, 0.0f, 3.3f, 8.0f, 12.0f, 18.0f, 17.9f, -0.1f })
        {
            player.pitchPercent = pitch;

            for (int i = 0; i < 20; ++i)
                player.renderBlock (juce::AudioSourceChannelInfo (&block, 0, i % 3 == 0 ? 512 : 300));
        }
    }

    // A device re-opened at a lower rate, with the track loaded and the pitch up.
    for (const double rate : { 32000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        player.prepare (512, rate);
        player.pitchPercent = 18.0f;

        AllocationGuard guard;

        for (int i = 0; i < 20; ++i)
            player.renderBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
    }
}

//==============================================================================
TEST_F (AudioFilePlayerTest, RenderNeverWaitsForTheMessageThreadsTransportCalls)
{
    loadAndStart (dcFile());
    render (4096);
    ASSERT_GT (SignalMeter::peak (render (512).getReadPointer (0), 512), 0.4f);

    juce::AudioBuffer<float> block (2, 512);
    juce::WaitableEvent rendered;

    // The message thread in the middle of a transport call: a render that waited for it could not
    // signal while the gate is held here.
    player.transportGate.enter();
    std::thread renderer ([&]
    {
        block.clear();
        block.setSample (0, 10, 1.0f);
        player.renderBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
        rendered.signal();
    });

    const auto returnedWhileHeld = rendered.wait (20000);
    player.transportGate.exit();
    renderer.join();

    EXPECT_TRUE (returnedWhileHeld);
    EXPECT_EQ (player.skippedBlocks.load(), 1);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (player.level.load(), 0.0f);

    // The gate held while the transport starts: the block that comes then is the silence before
    // the first one, so it is not counted as lost.
    player.starting = true;
    player.transportGate.enter();
    std::thread duringStart ([&] { player.renderBlock (juce::AudioSourceChannelInfo (&block, 0, 512)); });
    duringStart.join();
    player.transportGate.exit();
    player.starting = false;
    EXPECT_EQ (player.skippedBlocks.load(), 1);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);

    // Reading the position and length while the deck plays never takes the gate, so never
    // costs the deck a block.
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> scratch (2, 128);

        while (! done)
        {
            player.renderBlock (juce::AudioSourceChannelInfo (&scratch, 0, 128));
            juce::Thread::sleep (1);
        }
    });

    for (int i = 0; i < 2000; ++i)
    {
        EXPECT_GE (player.getCurrentPosition(), 0.0);
        EXPECT_NEAR (player.getLengthInSeconds(), 3.0, 1.0e-6);
    }

    done = true;
    audio.join();

    EXPECT_EQ (player.skippedBlocks.load(), 1);
    EXPECT_GT (player.getCurrentPosition(), 0.0);
    EXPECT_GT (SignalMeter::peak (render (512).getReadPointer (0), 512), 0.4f);
}

TEST_F (AudioFilePlayerTest, SeekWhilePausedIsImmediateAndStaysPaused)
{
    loadAndStart (dcFile());
    render (4096);
    player.stopWithFade();
    render (1024);
    ASSERT_TRUE (player.paused.load());

    player.setPosition (2.0);
    EXPECT_NEAR (player.getCurrentPosition(), 2.0, 1.0e-9);
    EXPECT_TRUE (player.paused.load());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (player.fadeState.load(), (int) AudioFilePlayer::fadeNone);
}

TEST_F (AudioFilePlayerTest, SeekWhilePlayingFadesOutJumpsAndFadesIn)
{
    int changes = 0;
    player.onChange = [&] { ++changes; };
    loadAndStart (dcFile (), 128);
    render (4096, 128);

    player.setPosition (2.0);
    auto out = render (fadeSamples, 128);
    EXPECT_NEAR (sampleAt (out, 0), 0.5f * (1.0f - 1.0f / fadeSamples), 1.0e-5f);
    EXPECT_NEAR (sampleAt (out, fadeSamples - 1), 0.0f, 1.0e-6f);
    EXPECT_TRUE (player.seekPending.load());

    ASSERT_TRUE (pumpUntil ([&] { return ! player.seekPending; }));
    EXPECT_NEAR (player.getCurrentPosition(), 2.0, 1.0e-9);
    EXPECT_GT (changes, 0);
    EXPECT_TRUE (player.isPlaying());

    out = render (1024, 128);
    EXPECT_NEAR (sampleAt (out, 0), 0.5f / fadeSamples, 1.0e-5f);
    EXPECT_EQ (sampleAt (out, 1000), 0.5f);
}

TEST_F (AudioFilePlayerTest, PositionsAreClampedToTheTrack)
{
    player.prepare (512, deviceRate);
    ASSERT_TRUE (player.loadFile (dcFile (2.0).getFullPathName()));
    EXPECT_NEAR (player.getLengthInSeconds(), 2.0, 1.0e-9);

    struct Case { double requested, expected; };

    for (const auto& c : { Case { -5.0, 0.0 }, Case { 1.5, 1.5 }, Case { 1.0e9, 2.0 },
                           Case { std::numeric_limits<double>::infinity(), 0.0 } })
    {
        player.setPosition (c.requested);
        EXPECT_NEAR (player.getCurrentPosition(), c.expected, 1.0e-9) << c.requested;
    }

    // While playing the clamped value is where the fade jumps to.
    player.setPosition (0.5);
    player.startPlayback();
    render (2048);
    player.setPosition (-3.0);
    EXPECT_EQ (player.seekTarget, 0.0);
}

//==============================================================================
TEST_F (AudioFilePlayerTest, FailedLoadLeavesTheCurrentTrackUntouched)
{
    const auto good = dcFile();
    loadAndStart (good);
    render (4096);
    ASSERT_TRUE (pumpUntil ([&] { return player.thumbnail.isFullyLoaded(); }));
    const auto thumbnailLength = player.thumbnail.getTotalLength();

    for (const auto& bad : { folder.getChildFile ("missing.wav").getFullPathName(),
                             EncodedFixtures::garbage (folder.getChildFile ("garbage.flac")).getFullPathName(),
                             juce::String ("relative/path.wav"), juce::String() })
    {
        SCOPED_TRACE (bad);
        EXPECT_FALSE (player.loadFile (bad));
        EXPECT_TRUE (player.loaded.load());
        EXPECT_EQ (player.filePath, good.getFullPathName());
        EXPECT_EQ (player.thumbnail.getTotalLength(), thumbnailLength);
        EXPECT_TRUE (player.isPlaying());
        EXPECT_EQ (sampleAt (render (512), 511), 0.5f);
    }
}

TEST_F (AudioFilePlayerTest, OnlyTheNewestAsyncLoadCompletes)
{
    const auto first = makeWav ("first", { TestWav::Shape::dc, 0.0, 0.25f }, 1.0);
    const auto second = makeWav ("second", { TestWav::Shape::dc, 0.0, 0.5f }, 1.0);
    player.prepare (512, deviceRate);

    int firstCalls = 0, secondCalls = 0;
    bool secondResult = false;
    player.loadFileAsync (first.getFullPathName(), [&] (bool) { ++firstCalls; });
    player.loadFileAsync (second.getFullPathName(), [&] (bool ok) { ++secondCalls; secondResult = ok; });
    EXPECT_TRUE (player.loading.load());

    ASSERT_TRUE (pumpUntil ([&] { return secondCalls > 0; }, 20000));
    pumpFor (300);
    EXPECT_EQ (firstCalls, 0);
    EXPECT_EQ (secondCalls, 1);
    EXPECT_TRUE (secondResult);
    EXPECT_FALSE (player.loading.load());
    EXPECT_EQ (player.filePath, second.getFullPathName());
    EXPECT_FALSE (player.paused.load());
    EXPECT_FALSE (player.transport.isPlaying()) << "a load only cues";
}

TEST_F (AudioFilePlayerTest, SynchronousLoadOvertakesAnAsyncLoadInFlight)
{
    const auto older = makeWav ("older", { TestWav::Shape::dc, 0.0, 0.25f }, 1.0);
    const auto newer = dcFile (1.0);
    player.prepare (512, deviceRate);

    bool olderCalled = false;
    player.loadFileAsync (older.getFullPathName(), [&] (bool) { olderCalled = true; });
    ASSERT_TRUE (player.loadFile (newer.getFullPathName()));
    EXPECT_FALSE (player.loading.load());

    pumpFor (1000);
    EXPECT_FALSE (olderCalled);
    EXPECT_EQ (player.filePath, newer.getFullPathName());
}

TEST_F (AudioFilePlayerTest, AsyncLoadOfABadFileKeepsThePreviousTrackPlaying)
{
    const auto good = dcFile();
    loadAndStart (good);
    render (2048);

    for (const auto& bad : { folder.getChildFile ("missing.mp3").getFullPathName(),
                             EncodedFixtures::garbage (folder.getChildFile ("corrupt.ogg")).getFullPathName() })
    {
        SCOPED_TRACE (bad);
        int calls = 0;
        bool result = true;
        player.loadFileAsync (bad, [&] (bool ok) { ++calls; result = ok; });
        ASSERT_TRUE (pumpUntil ([&] { return calls > 0; }, 20000));

        EXPECT_FALSE (result);
        EXPECT_FALSE (player.loading.load());
        EXPECT_EQ (player.filePath, good.getFullPathName());
        EXPECT_TRUE (player.isPlaying());
        EXPECT_EQ (sampleAt (render (512), 511), 0.5f);
    }
}

TEST_F (AudioFilePlayerTest, OpeningAFileTouchesNothingAndSaysWhyItWouldNot)
{
    const auto good = dcFile();
    loadAndStart (good);
    render (2048);

    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("track.wav"));
    const auto socket = SpecialFiles::makeSocket (folder.getChildFile ("live.mp3"));
    ASSERT_NE (fifo, juce::File());
    ASSERT_NE (socket, juce::File());

    const struct { juce::String path; AudioFormats::OpenFailure why; } cases[] {
        { folder.getChildFile ("missing.mp3").getFullPathName(), AudioFormats::OpenFailure::missing },
        { "relative/path.wav", AudioFormats::OpenFailure::missing },
        { fifo.getFullPathName(), AudioFormats::OpenFailure::notAFile },
        { socket.getFullPathName(), AudioFormats::OpenFailure::notAFile },
        { "/dev/zero", AudioFormats::OpenFailure::notAFile },
        { folder.getFullPathName(), AudioFormats::OpenFailure::notAFile },
        { EncodedFixtures::garbage (folder.getChildFile ("corrupt.ogg")).getFullPathName(), AudioFormats::OpenFailure::notAudio },
        { makeWav ("other", { TestWav::Shape::dc, 0.0, 0.25f }, 1.0).getFullPathName(), AudioFormats::OpenFailure::none },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        std::optional<AudioFormats::OpenedFile> result;
        player.openFileAsync (c.path, [&] (AudioFormats::OpenedFile opened) { result = std::move (opened); });
        ASSERT_TRUE (pumpUntil ([&] { return result.has_value(); }, 20000));

        EXPECT_EQ (result->failure, c.why);
        EXPECT_EQ (result->reader != nullptr, c.why == AudioFormats::OpenFailure::none);
        EXPECT_FALSE (player.loading.load());
        EXPECT_EQ (player.filePath, good.getFullPathName()) << "an open alone never replaces the track";
        EXPECT_TRUE (player.isPlaying());
        EXPECT_EQ (sampleAt (render (512), 511), 0.5f);
    }

    // The caller puts what opened on the deck when it chooses; an open overtaken by a newer load
    // never reports.
    bool stale = false;
    player.openFileAsync (good.getFullPathName(), [&] (AudioFormats::OpenedFile) { stale = true; });
    const auto other = folder.getChildFile ("other.wav");
    player.loadOpenedFile (AudioFormats::openFile (player.formatManager, other).reader, other.getFullPathName());
    pumpFor (300);
    EXPECT_FALSE (stale);
    EXPECT_EQ (player.filePath, other.getFullPathName());
    EXPECT_FALSE (player.loading.load());
}

TEST_F (AudioFilePlayerTest, AsyncCompletionNeverReachesADestroyedPlayer)
{
    const auto file = dcFile();
    bool called = false;

    for (int i = 0; i < 4; ++i)
    {
        auto doomed = std::make_unique<AudioFilePlayer>();
        doomed->loadFileAsync (file.getFullPathName(), [&] (bool) { called = true; });
        if (i % 2 == 1)
            juce::Thread::sleep (50);  // let the loader finish first, so the completion is queued
        doomed.reset();
    }

    pumpFor (1000);
    EXPECT_FALSE (called);
}

//==============================================================================
TEST_F (AudioFilePlayerTest, MonoFilesPlayOnBothSides)
{
    loadAndStart (makeWav ("mono", { TestWav::Shape::sine, 1000.0, 0.5f }, 2.0, 1));
    const auto out = render (4096);

    EXPECT_GT (player.levelL.load(), 0.45f);
    EXPECT_EQ (player.levelL.load(), player.levelR.load());
    EXPECT_EQ (player.level.load(), player.levelL.load());
    EXPECT_EQ (sampleAt (out, 3000), out.getSample (1, 3000));
}

TEST_F (AudioFilePlayerTest, UnloadEmptiesTheDeckAndStartWithoutAFilePlaysNothing)
{
    int changes = 0;
    player.onChange = [&] { ++changes; };
    loadAndStart (dcFile());
    render (2048);
    ASSERT_TRUE (pumpUntil ([&] { return player.thumbnail.getTotalLength() > 0.0; }));
    player.setLooping (true);
    EXPECT_TRUE (player.isLooping());

    const auto changesBefore = changes;
    player.unloadFile();
    EXPECT_GT (changes, changesBefore);
    EXPECT_FALSE (player.loaded.load());
    EXPECT_TRUE (player.filePath.isEmpty());
    EXPECT_EQ (player.thumbnail.getTotalLength(), 0.0);
    EXPECT_EQ (player.thumbnail.getNumChannels(), 0);
    EXPECT_EQ (player.readerSource, nullptr);
    EXPECT_TRUE (player.paused.load());
    EXPECT_TRUE (player.stopped.load());
    EXPECT_FALSE (player.isLooping());

    player.setLooping (true);
    EXPECT_FALSE (player.isLooping());

    player.startPlayback();
    EXPECT_FALSE (player.paused.load());
    EXPECT_FALSE (player.stopped.load());
    EXPECT_FALSE (player.transport.isPlaying());
    EXPECT_FALSE (player.isPlaying());
    EXPECT_EQ (SignalMeter::peak (render (2048).getReadPointer (0), 2048), 0.0);
    EXPECT_EQ (player.level.load(), 0.0f);
}

TEST_F (AudioFilePlayerTest, HoldSilencesAndMakesStopsAndSeeksImmediate)
{
    loadAndStart (dcFile());
    render (2048);

    player.hold = true;
    EXPECT_EQ (SignalMeter::peak (render (1024).getReadPointer (0), 1024), 0.0);

    player.setPosition (1.0);
    EXPECT_NEAR (player.getCurrentPosition(), 1.0, 1.0e-9);
    player.stopWithFade();
    EXPECT_TRUE (player.paused.load());
    EXPECT_EQ (player.fadeState.load(), (int) AudioFilePlayer::fadeNone);
}

TEST_F (AudioFilePlayerTest, ANewLoadStartsWithLoopingOff)
{
    const auto file = dcFile (0.2);
    loadAndStart (file);
    player.setLooping (true);
    render (48000);  // well past the end of the short file
    EXPECT_TRUE (player.isPlaying()) << "a looping deck keeps playing";

    ASSERT_TRUE (player.loadFile (file.getFullPathName()));
    EXPECT_FALSE (player.isLooping());
}

TEST_F (AudioFilePlayerTest, ATrackThatPlaysOutStopsAndTheMessageThreadReportsIt)
{
    // The end is seen by the player's own timer: nothing listens to the transport, so the render
    // posts nothing when the track runs out.
    const auto file = dcFile (0.2);
    loadAndStart (file);
    auto changes = 0;
    player.onChange = [&] { ++changes; };
    ASSERT_TRUE (pumpUntil ([&] { return changes == 1; })) << "the start is reported";

    auto out = render (19200);
    EXPECT_EQ (sampleAt (out, 9500), 0.5f) << "the track plays to its last sample";
    EXPECT_EQ (SignalMeter::peak (out.getReadPointer (0, 9700), 19200 - 9700), 0.0) << "then silence";
    EXPECT_FALSE (player.isPlaying()) << "the block that ends the track ends the playing";
    EXPECT_FALSE (player.transport.isPlaying());
    EXPECT_NEAR (player.getCurrentPosition(), player.getLengthInSeconds(), 1024 / deviceRate);

    ASSERT_TRUE (pumpUntil ([&] { return changes == 2; })) << "the end is reported";
    pumpFor (3 * AudioFilePlayer::endPollMs);
    EXPECT_EQ (changes, 2) << "once";
    EXPECT_FALSE (player.isTimerRunning()) << "a deck that does not play is not watched";

    // A seek after the end only cues; the next start plays from there.
    player.setPosition (0.1);
    EXPECT_EQ (SignalMeter::peak (render (1024).getReadPointer (0), 1024), 0.0);
    EXPECT_FALSE (player.isPlaying());
    player.startPlayback();
    out = render (2048);
    EXPECT_TRUE (player.isPlaying());
    EXPECT_EQ (sampleAt (out, 1000), 0.5f);
    ASSERT_TRUE (pumpUntil ([&] { return changes == 3; }));

    // A looping deck goes on round its loop and reports no end.
    player.setLooping (true);
    render (24000);
    EXPECT_TRUE (player.isPlaying());
    pumpFor (3 * AudioFilePlayer::endPollMs);
    EXPECT_EQ (changes, 3);
}

TEST_F (AudioFilePlayerTest, ALengthThatOverflowedIsRefusedAndTheTrackStays)
{
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, 48000, deviceRate);
    const auto good = EncodedFixtures::write (folder, "tone", ".m4a", tone, deviceRate);
    ASSERT_TRUE (good.existsAsFile());
    const auto damaged = EncodedFixtures::withOverflowingLength (good, folder.getChildFile ("overflow.m4a"));
    ASSERT_TRUE (damaged.existsAsFile());

    ASSERT_TRUE (player.loadFile (good.getFullPathName()));
    EXPECT_FALSE (player.loadFile (damaged.getFullPathName()));
    EXPECT_EQ (player.filePath, good.getFullPathName());
    EXPECT_NEAR (player.getLengthInSeconds(), 1.0, 0.1);
}

TEST_F (AudioFilePlayerTest, FloatFilesOfAudioEditorsPlayTheirTone)
{
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, 96000, deviceRate);

    struct Case { const char* extension; const char* codec; };
    for (const auto& c : { Case { ".aifc", "pcm_f32be" }, Case { ".aif", "pcm_f64be" }, Case { ".wav", "pcm_f64le" } })
    {
        SCOPED_TRACE (juce::String (c.codec) + c.extension);
        const auto file = EncodedFixtures::write (folder, c.codec, c.extension, tone, deviceRate, c.codec);
        ASSERT_TRUE (file.existsAsFile());

        loadAndStart (file);
        EXPECT_NEAR (player.getLengthInSeconds(), 2.0, 1.0e-9);
        const auto out = render (48000);
        EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (out.getReadPointer (0, 9600), 28800, deviceRate), 1000.0, 1.0);
        EXPECT_NEAR (SignalMeter::toneLevel (out, 1, 1000.0, deviceRate, 9600, 28800), 0.5, 0.01);
    }
}

//==============================================================================
class AudioFilePlayerFormats : public AudioFilePlayerTest,
                               public ::testing::WithParamInterface<const char*>
{
};

TEST_P (AudioFilePlayerFormats, PlaysItsToneAndRefusesDamagedFiles)
{
    const juce::String extension (GetParam());
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, 96000, deviceRate);
    const auto file = EncodedFixtures::write (folder, "tone", extension, tone, deviceRate);
    ASSERT_TRUE (file.existsAsFile());

    loadAndStart (file);
    EXPECT_NEAR (player.getLengthInSeconds(), 2.0, 0.1);
    const auto out = render (48000);
    // Encoders put a little silence in front; the middle of the second is measured.
    EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (out.getReadPointer (0, 9600), 28800, deviceRate), 1000.0, 1.0);
    EXPECT_NEAR (SignalMeter::toneLevel (out, 1, 1000.0, deviceRate, 9600, 28800), 0.5, 0.05);

    // A header cut short, or no audio at all: refused, and the deck keeps its track.
    for (const auto& bad : { EncodedFixtures::truncated (file, 12, folder.getChildFile ("cut" + extension)),
                             EncodedFixtures::garbage (folder.getChildFile ("garbage" + extension)) })
    {
        SCOPED_TRACE (bad.getFileName());
        EXPECT_FALSE (player.loadFile (bad.getFullPathName()));
        EXPECT_EQ (player.filePath, file.getFullPathName());
    }

    // Cut in the middle of the audio: some formats still open; either way nothing breaks.
    const auto half = EncodedFixtures::truncated (file, file.getSize() / 2, folder.getChildFile ("half" + extension));
    if (player.loadFile (half.getFullPathName()))
    {
        player.startPlayback();
        EXPECT_TRUE (SignalMeter::allFinite (render (96000)));
    }
}

TEST_P (AudioFilePlayerFormats, JumpsAndLoopsLandOnTheSamplesPlayingThroughReaches)
{
    // Two tones and a click every 7001 samples, so any slip shows.
    const juce::String extension (GetParam());
    auto audio = TestWav::render ({ TestWav::Shape::sine, 300.0, 0.3f }, 2, 3 * 48000, deviceRate);
    audio.addFrom (1, 0, TestWav::render ({ TestWav::Shape::sine, 2100.0, 0.2f }, 1, audio.getNumSamples(), deviceRate),
                   0, 0, audio.getNumSamples());
    for (int n = 3000; n < audio.getNumSamples(); n += 7001)
        audio.setSample (0, n, 0.9f);

    const auto file = EncodedFixtures::write (folder, "clicks", extension, audio, deviceRate);
    ASSERT_TRUE (file.existsAsFile());
    loadAndStart (file);
    const auto length = (int) player.readAhead->getTotalLength();
    const auto through = renderDecoded (length);

    // Played out, the deck starts again, with its fade-in; and its resampler starts afresh after
    // each jump. Past those first samples what it plays is what playing through played.
    player.startPlayback();
    constexpr int settle = 400;
    const auto lossless = extension == ".wav" || extension == ".aif" || extension == ".aiff" || extension == ".flac";
    const auto tolerance = lossless ? 1.0e-6f : 1.0e-3f;
    const auto largestDifference = [&] (const juce::AudioBuffer<float>& out, int outStart, int throughStart, int count)
    {
        float largest = 0.0f;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < count; ++i)
                largest = juce::jmax (largest, std::abs (out.getSample (channel, outStart + i)
                                                         - through.getSample (channel, throughStart + i)));
        return largest;
    };

    // Forward and back, near both ends, as seeks and the restart after a spin-back jump.
    for (const auto target : { 50000, 20000, 101234, 1000, 130000 })
    {
        SCOPED_TRACE (target);
        jumpWhilePlaying (target);
        const auto count = juce::jmin (8192, length - target);
        const auto out = renderDecoded (count);
        EXPECT_LE (largestDifference (out, settle, target + settle, count - settle), tolerance);
    }

    // Looping: the end runs straight into the start (past the start's fade-in).
    player.setLooping (true);
    const auto beforeEnd = 2000;
    jumpWhilePlaying (length - beforeEnd);
    const auto out = renderDecoded (beforeEnd + 8192);
    EXPECT_LE (largestDifference (out, settle, length - beforeEnd + settle, beforeEnd - settle), tolerance);
    EXPECT_LE (largestDifference (out, beforeEnd + 1000, 1000, 7000), tolerance);
}

INSTANTIATE_TEST_SUITE_P (EveryFormat, AudioFilePlayerFormats,
                          ::testing::Values (".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".mp4"),
                          [] (const auto& info) { return juce::String (info.param).substring (1).toStdString(); });

//==============================================================================
TEST_F (AudioFilePlayerTest, AnMp3CountedAfterItsLoadEndsAndShowsAtItsTrueLength)
{
    // Longer than what is counted while the file opens: one without the tag that states its
    // length, one cut short with a tag that still claims the whole.
    constexpr double fileRate = 44100.0;
    auto audio = TestWav::render ({ TestWav::Shape::sine, 220.0, 0.3f }, 2, (int) (90 * fileRate), fileRate);
    juce::Random random (11);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.addSample (channel, i, 0.1f * (random.nextFloat() - 0.5f));

    struct Case { const char* name; const char* codec; bool cut; };

    for (const auto& c : { Case { "plain", EncodedFixtures::mp3VbrUntagged, false }, Case { "cut", EncodedFixtures::mp3Vbr, true } })
    {
        SCOPED_TRACE (c.name);
        auto file = EncodedFixtures::write (folder, c.name, ".mp3", audio, fileRate, c.codec);
        if (c.cut)
            file = EncodedFixtures::truncated (file, file.getSize() * 3 / 5, folder.getChildFile ("cut.mp3"));

        ASSERT_GT (file.getSize(), FFmpegAudioReader::bytesMeasuredAtOpen);
        const auto trueSeconds = EncodedFixtures::decodedByFfmpeg (file).getNumSamples() / fileRate;
        ASSERT_GT (trueSeconds, 30.0);

        player.prepare (512, deviceRate);
        bool loaded = false;
        player.loadFileAsync (file.getFullPathName(), [&] (bool ok) { loaded = ok; if (ok) player.startPlayback(); });

        // The deck plays from its load on, on a thread standing in for the device's, while the
        // frames are counted and the true length is taken in; that thread never touches the heap.
        std::atomic<bool> rendering { true };
        std::atomic<int> allocations { 0 };
        std::thread audioThread ([&]
        {
            juce::AudioBuffer<float> block (2, 512);

            while (rendering)
            {
                {
                    AllocationGuard guard (AllocationGuard::OnExit::justCount);
                    player.renderBlock (juce::AudioSourceChannelInfo (&block, 0, 512));
                    allocations += guard.allocations() + guard.deallocations();
                }

                juce::Thread::sleep (5);
            }
        });

        // The deck, and the thumbnail the waveform is drawn from, both come to the true length.
        const auto settled = pumpUntil ([&] {
            return loaded && std::abs (player.getLengthInSeconds() - trueSeconds) < 1.0e-6
                   && std::abs (player.thumbnail.getTotalLength() - trueSeconds) < 1.0e-6;
        }, 30000);
        rendering = false;
        audioThread.join();
        ASSERT_TRUE (settled) << player.getLengthInSeconds() << " s, thumbnail " << player.thumbnail.getTotalLength() << " s";
        EXPECT_EQ (allocations.load(), 0);

        // Stopped at once (held, so no fade waits for a render), to be moved near the end.
        player.hold = true;
        player.stopWithFade();
        player.hold = false;

        // A second from the end: sound all the way, then the deck stops where the audio does.
        player.setPosition (trueSeconds - 1.0);
        player.startPlayback();
        const auto out = render ((int) (1.5 * deviceRate));
        EXPECT_GT (out.getMagnitude (0, (int) (0.1 * deviceRate), (int) (0.8 * deviceRate)), 0.05f);
        EXPECT_FALSE (player.transport.isPlaying());
        EXPECT_NEAR (player.getCurrentPosition(), trueSeconds, 0.05);

        // Looping, it goes round at the true end, not at the length the file was opened with.
        expectTheLoopGoesRoundAt (trueSeconds);
        player.unloadFile();
    }
}

//==============================================================================
namespace
{
    /** A tone with noise, at 44.1 kHz, so that the deck converts it to the device's rate. */
    juce::AudioBuffer<float> noisyTone (double seconds, double fileRate)
    {
        auto audio = TestWav::render ({ TestWav::Shape::sine, 220.0, 0.3f }, 2, (int) (seconds * fileRate), fileRate);
        juce::Random random (7);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.addSample (channel, i, 0.1f * (random.nextFloat() - 0.5f));

        return audio;
    }

    /** Renders block by block until the transport stops by itself; the blocks rendered, or -1
        when it never stopped within the limit. */
    int blocksUntilTheTransportStops (AudioFilePlayer& player, int limit)
    {
        juce::AudioBuffer<float> scratch (2, 512);

        for (int block = 0; block < limit; ++block)
        {
            if (! player.transport.isPlaying())
                return block;

            waitForReadAhead (player, 512);
            player.renderBlock (juce::AudioSourceChannelInfo (&scratch, 0, 512));
        }

        return -1;
    }
}

TEST_F (AudioFilePlayerTest, ACutShortFileShowsItsTrueLengthAndStopsWhereItsAudioEnds)
{
    constexpr double fileRate = 44100.0;
    const auto audio = noisyTone (20.0, fileRate);

    struct Case { const char* name; const char* extension; const char* codec; };

    for (const auto& c : { Case { "flac", ".flac", EncodedFixtures::flacNoSeekTable },
                           Case { "m4a", ".m4a", EncodedFixtures::aacFaststart } })
    {
        SCOPED_TRACE (c.name);
        const auto whole = EncodedFixtures::write (folder, c.name, c.extension, audio, fileRate, c.codec);
        ASSERT_TRUE (whole.existsAsFile());
        const auto file = EncodedFixtures::truncated (whole, whole.getSize() * 3 / 5, folder.getChildFile (juce::String ("cut_") + c.name + c.extension));
        const auto trueSeconds = EncodedFixtures::decodedByFfmpeg (file).getNumSamples() / fileRate;
        ASSERT_GT (trueSeconds, 10.0);
        ASSERT_LT (trueSeconds, 14.0);

        // The deck and the thumbnail the waveform is drawn from come to the true length.
        loadAndStart (file);
        render ((int) (0.2 * deviceRate));
        const auto settled = pumpUntil ([&] {
            return std::abs (player.getLengthInSeconds() - trueSeconds) < 1.0e-6
                   && std::abs (player.thumbnail.getTotalLength() - trueSeconds) < 1.0e-6;
        }, 30000);
        ASSERT_TRUE (settled) << player.getLengthInSeconds() << " s, thumbnail " << player.thumbnail.getTotalLength() << " s";

        // A second from the end: sound up to it, and the deck stops there instead of playing on
        // through the silence the header claims.
        player.hold = true;
        player.stopWithFade();
        player.hold = false;
        player.setPosition (trueSeconds - 1.0);
        player.startPlayback();

        const auto out = render ((int) (0.95 * deviceRate));
        EXPECT_GT (out.getMagnitude (0, (int) (0.05 * deviceRate), (int) (0.9 * deviceRate)), 0.05f);
        EXPECT_LE (blocksUntilTheTransportStops (player, 200), 6);
        EXPECT_FALSE (player.isPlaying());
        EXPECT_NEAR (player.getCurrentPosition(), trueSeconds, 0.03);

        // Looping, it goes round at the true end.
        expectTheLoopGoesRoundAt (trueSeconds);
        player.unloadFile();
    }
}

// A FLAC written to a pipe states no length, and one whose header was left behind by an edit
// states less than its frames hold: the deck sounds from the load, shows from then the length its
// last frames state, and plays to their end.
TEST_F (AudioFilePlayerTest, AFlacWhoseHeaderStatesNoLengthOrTooLittlePlaysToItsTrueEnd)
{
    constexpr double fileRate = 44100.0;
    const auto audio = noisyTone (12.0, fileRate);
    const auto wav = folder.getChildFile ("source.wav");
    ASSERT_TRUE (TestWav::write (wav, audio, fileRate, 16));
    const auto whole = EncodedFixtures::write (folder, "whole", ".flac", audio, fileRate, EncodedFixtures::flacSeekTable);

    struct Case { const char* name; juce::File file; };

    for (const auto& c : { Case { "written to a pipe", EncodedFixtures::flacWrittenToAPipe (wav, folder.getChildFile ("piped.flac")) },
                           Case { "stated half", EncodedFixtures::withStatedFlacSamples (whole, audio.getNumSamples() / 2,
                                                                                        folder.getChildFile ("half.flac")) } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.file.existsAsFile());
        const auto trueSeconds = EncodedFixtures::decodedByFfmpeg (c.file).getNumSamples() / fileRate;
        ASSERT_NEAR (trueSeconds, 12.0, 1.0e-6);

        loadAndStart (c.file);
        EXPECT_NEAR (player.getLengthInSeconds(), trueSeconds, 0.1) << "as it loads";
        EXPECT_GT (render ((int) (0.3 * deviceRate)).getMagnitude (0, (int) (0.05 * deviceRate), (int) (0.25 * deviceRate)), 0.05f);
        ASSERT_TRUE (pumpUntil ([&] {
            return std::abs (player.getLengthInSeconds() - trueSeconds) < 1.0e-6
                   && std::abs (player.thumbnail.getTotalLength() - trueSeconds) < 1.0e-6;
        }, 30000)) << player.getLengthInSeconds() << " s, thumbnail " << player.thumbnail.getTotalLength() << " s";

        // Its last second sounds, and the deck stops at its end.
        jumpWhilePlaying ((juce::int64) ((trueSeconds - 1.0) * deviceRate));
        const auto out = render ((int) (0.95 * deviceRate));
        EXPECT_GT (out.getMagnitude (0, (int) (0.05 * deviceRate), (int) (0.9 * deviceRate)), 0.05f);
        EXPECT_LE (blocksUntilTheTransportStops (player, 200), 6);
        EXPECT_NEAR (player.getCurrentPosition(), trueSeconds, 0.03);
        player.unloadFile();
    }
}

// The file on the disk is cut short while the deck plays it, as a copy overwritten or a drive
// filling up leaves it: the deck stops where the audio now ends and shows that length.
TEST_F (AudioFilePlayerTest, AFileCutShortWhileItPlaysStopsWhereItsAudioNowEnds)
{
    constexpr double fileRate = 44100.0;
    const auto file = EncodedFixtures::write (folder, "whole", ".flac", noisyTone (20.0, fileRate), fileRate,
                                              EncodedFixtures::flacSeekTable);
    ASSERT_TRUE (file.existsAsFile());

    loadAndStart (file);
    ASSERT_NEAR (player.getLengthInSeconds(), 20.0, 0.01);
    render ((int) (0.2 * deviceRate));

    // Cut far beyond what the deck has read ahead (bytes read before the cut still play), then
    // played from shortly before the new end.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() * 3 / 5)), 0);
    const auto trueSeconds = EncodedFixtures::decodedByFfmpeg (file).getNumSamples() / fileRate;
    ASSERT_LT (trueSeconds, 13.0);
    ASSERT_GT (trueSeconds, 8.0);
    jumpWhilePlaying ((juce::int64) ((trueSeconds - 2.0) * deviceRate));

    const auto blocks = blocksUntilTheTransportStops (player, (int) (8.0 * deviceRate / 512));
    ASSERT_GE (blocks, 0) << "still playing at " << player.getCurrentPosition() << " s";
    EXPECT_NEAR (player.getCurrentPosition(), trueSeconds, 0.03);
    EXPECT_NEAR (blocks * 512 / deviceRate, 2.0, 0.06);
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (player.getLengthInSeconds() - trueSeconds) < 1.0e-6; }));
}
