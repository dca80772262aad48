#include "engine/AudioFilePlayer.h"
#include "engine/DeckReadAhead.h"
#include "support/AllocationGuard.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <utility>

namespace
{
    constexpr double fileRate = 48000.0;

    /** A decoder whose every frame holds its own position, scaled, so continuity can be read off
        the output; it can be made to stop inside a read until released. */
    class RampReader : public juce::AudioFormatReader
    {
    public:
        struct Valve
        {
            std::atomic<bool> closeNextRead { false };
            std::atomic<bool> inside { false };
            juce::WaitableEvent entered, released;
        };

        RampReader (juce::InputStream* stream, juce::int64 length, Valve* valveToUse)
            : juce::AudioFormatReader (stream, "Ramp"), valve (valveToUse)
        {
            sampleRate = fileRate;
            bitsPerSample = 32;
            lengthInSamples = length;
            numChannels = 2;
            usesFloatingPointData = true;
        }

        static float valueAt (juce::int64 position, int channel)
        {
            return (float) position * 1.0e-6f * (channel == 0 ? 1.0f : -1.0f);
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            if (valve != nullptr && valve->closeNextRead.exchange (false))
            {
                valve->inside = true;
                valve->entered.signal();
                valve->released.wait (20000);
                valve->inside = false;
            }

            for (int channel = 0; channel < numDestChannels; ++channel)
                if (auto* dest = reinterpret_cast<float*> (destChannels[channel]))
                    for (int i = 0; i < numSamples; ++i)
                    {
                        const auto position = startSampleInFile + i;
                        dest[startOffsetInDestBuffer + i] = position < lengthInSamples ? valueAt (position, channel) : 0.0f;
                    }

            return true;
        }

    private:
        Valve* valve;
    };

    /** Opens ".ramp" files, whatever they hold, as a ten-second ramp. Only the first reader made
        (the deck's) has the valve: the thumbnail's reader, made later, reads freely. */
    class RampFormat : public juce::AudioFormat
    {
    public:
        explicit RampFormat (RampReader::Valve& v) : juce::AudioFormat ("Ramp", ".ramp"), valve (&v) {}

        juce::Array<int> getPossibleSampleRates() override { return { (int) fileRate }; }
        juce::Array<int> getPossibleBitDepths() override   { return { 32 }; }
        bool canDoStereo() override { return true; }
        bool canDoMono() override   { return false; }

        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
        {
            return new RampReader (stream, (juce::int64) (10 * fileRate), std::exchange (valve, nullptr));
        }

        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                  const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

    private:
        RampReader::Valve* valve;
    };

    class DeckReadAheadTest : public MessageThreadTest
    {
    protected:
        DeckReadAheadTest() { thread.startThread(); }
        ~DeckReadAheadTest() override { readAhead.reset(); thread.stopThread (2000); }

        void open (juce::int64 length, int block = 256, RampReader::Valve* valve = nullptr)
        {
            source = std::make_unique<juce::AudioFormatReaderSource> (new RampReader (nullptr, length, valve), true);
            readAhead = std::make_unique<DeckReadAhead> (*source, thread, AudioFilePlayer::readAheadSamples, 2, starved);
            readAhead->prepareToPlay (block, fileRate);
        }

        /** Pulls blocks as the audio thread would and checks every frame against the ramp. */
        void expectRampFrom (juce::int64 firstPosition, int frames, int block, juce::int64 length)
        {
            juce::AudioBuffer<float> buffer (2, block);
            auto expected = firstPosition;

            for (int done = 0; done < frames; done += block)
            {
                waitForFrames (block);
                buffer.clear();
                readAhead->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));

                for (int i = 0; i < block; ++i, ++expected)
                {
                    const auto position = readAhead->isLooping() ? expected % length : expected;
                    ASSERT_EQ (buffer.getSample (0, i), position < length ? RampReader::valueAt (position, 0) : 0.0f)
                        << "frame " << expected;
                    ASSERT_EQ (buffer.getSample (1, i), position < length ? RampReader::valueAt (position, 1) : 0.0f);
                }
            }
        }

        /** Until `frames` are decoded ahead, or all that is left of a track that does not loop.
            However busy the machine is, the decoder gets there; the bound only keeps a broken
            one from hanging the run. */
        void waitForFrames (int frames)
        {
            auto wanted = (juce::int64) frames;
            if (! readAhead->isLooping())
                wanted = juce::jmin (wanted, readAhead->getTotalLength() - readAhead->getNextReadPosition());

            for (int tries = 0; tries < 60000 && readAhead->framesReady() < wanted; ++tries)
                juce::Thread::sleep (1);
        }

        // Declared first so that it outlives the read-ahead thread, which may still be inside a read.
        RampReader::Valve heldValve;
        juce::TimeSliceThread thread { "test read-ahead" };
        std::atomic<int> starved { 0 };
        std::unique_ptr<juce::AudioFormatReaderSource> source;
        std::unique_ptr<DeckReadAhead> readAhead;
    };
}

//==============================================================================
TEST_F (DeckReadAheadTest, PlaysEveryFrameInOrderAcrossSlotsSeeksAndTheLoop)
{
    constexpr juce::int64 length = 40000;
    open (length);

    // Blocks that straddle the slots in every way.
    for (const int block : { 256, 61, 1024, 1500 })
    {
        SCOPED_TRACE (block);
        readAhead->setNextReadPosition (1000);
        EXPECT_EQ (readAhead->getNextReadPosition(), 1000);
        waitForFrames (8192);
        expectRampFrom (1000, 9000, block, length);
    }

    // Round the end and on while looping.
    readAhead->setLooping (true);
    readAhead->setNextReadPosition (length - 3000);
    waitForFrames (8192);
    expectRampFrom (length - 3000, 7000, 500, length);
    EXPECT_LT (readAhead->getNextReadPosition(), length);

    // Looping switched off after the loop was already decoded: the track ends where it is.
    readAhead->setNextReadPosition (length - 2000);
    waitForFrames (8192);
    readAhead->setLooping (false);
    waitForFrames (1);
    juce::Thread::sleep (100);
    expectRampFrom (length - 2000, 6000, 500, length);
    EXPECT_GT (readAhead->getNextReadPosition(), length) << "the transport sees the end of the stream";
    EXPECT_EQ (starved.load(), 0);
}

TEST_F (DeckReadAheadTest, AnEmptyRingIsSilentCountedAndTheDeckKeepsTime)
{
    auto& valve = heldValve;
    open (400000, 512, &valve);
    juce::AudioBuffer<float> buffer (2, 512);
    const juce::AudioSourceChannelInfo info (&buffer, 0, 512);
    ASSERT_GE (readAhead->framesReady(), 12000) << "prepare fills a quarter second";

    valve.closeNextRead = true;
    int played = 0;

    for (int tries = 0; tries < 60000 && ! (valve.inside && readAhead->framesReady() == 0); ++tries)
    {
        if (readAhead->framesReady() >= 512)
        {
            readAhead->getNextAudioBlock (info);
            ++played;
        }
        else
        {
            juce::Thread::sleep (1);
        }
    }

    ASSERT_TRUE (valve.inside.load());
    const auto stalledAt = readAhead->getNextReadPosition();
    EXPECT_EQ (stalledAt, (juce::int64) played * 512);

    for (int i = 1; i <= 3; ++i)
    {
        buffer.applyGain (2.0f);
        readAhead->getNextAudioBlock (info);
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
        EXPECT_EQ (readAhead->getNextReadPosition(), stalledAt + i * 512) << "the deck keeps time";
    }

    EXPECT_EQ (starved.load(), 3);

    // Released, the deck goes on at the frame that is due now, not at the one it missed. The slot
    // the decoder was held in comes too late to play and is skipped.
    valve.released.signal();
    waitForFrames (DeckReadAhead::slotFrames + 4096);
    expectRampFrom (stalledAt + 3 * 512, 4096, 512, 400000);
}

TEST_F (DeckReadAheadTest, TheDeckRendersOnTimeWhileItsDecoderIsHeldInsideARead)
{
    RampReader::Valve valve;
    AudioFilePlayer player;
    player.formatManager.registerFormat (new RampFormat (valve), false);

    const auto file = TestEnvironment::makeTempFolder ("readahead").getChildFile ("held.ramp");
    ASSERT_TRUE (file.replaceWithText ("ramp"));

    constexpr int block = 128;
    player.prepare (block, fileRate);
    ASSERT_TRUE (player.loadFile (file.getFullPathName()));
    player.startPlayback();

    juce::AudioBuffer<float> buffer (2, block);
    const juce::AudioSourceChannelInfo info (&buffer, 0, block);

    // Play until the decoder, refilling behind the deck, is caught inside a read.
    valve.closeNextRead = true;

    for (int i = 0; i < 60000 && ! valve.entered.wait (0); ++i)
    {
        player.renderBlock (info);
        juce::Thread::sleep (1);
    }

    ASSERT_TRUE (valve.inside.load());

    // Far more than the ring holds, while the decoder stays stuck.
    const auto ringBlocks = AudioFilePlayer::readAheadSamples / block;
    auto slowest = std::chrono::steady_clock::duration::zero();
    int silent = 0;

    {
        AllocationGuard guard;

        for (int i = 0; i < ringBlocks * 2; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            player.renderBlock (info);
            slowest = std::max (slowest, std::chrono::steady_clock::now() - start);

            if (buffer.getMagnitude (0, 0, block) == 0.0f)
                ++silent;
        }
    }

    EXPECT_TRUE (valve.inside.load()) << "every block returned while the decode was still held";
    EXPECT_LT (std::chrono::duration<double> (slowest).count(), 0.5);
    EXPECT_GT (silent, 0);
    EXPECT_GT (player.starvedBlocks.load(), 0);
    EXPECT_EQ (player.skippedBlocks.load(), 0);
    EXPECT_TRUE (player.isPlaying());

    // Released, the deck plays on. The slot the decoder was held in comes too late to play and is
    // skipped; the next ones are decoded from where the deck has got to.
    const auto stalledAt = player.getCurrentPosition();
    valve.released.signal();
    for (int i = 0; i < 60000 && player.readAhead->framesReady() < DeckReadAhead::slotFrames + block; ++i)
        juce::Thread::sleep (1);
    player.renderBlock (info);
    EXPECT_GT (buffer.getMagnitude (0, 0, block), 0.0f);
    EXPECT_NEAR (player.getCurrentPosition(), stalledAt + block / fileRate, 32.0 / fileRate);
}

//==============================================================================
namespace
{
    /** A reader source whose length changes on the read-ahead thread when asked, as an MP3's does
        once its frames are counted. */
    class RemeasuredSource : public juce::AudioFormatReaderSource
    {
    public:
        using juce::AudioFormatReaderSource::AudioFormatReaderSource;

        juce::int64 getTotalLength() const override
        {
            if (const auto length = measured.exchange (-1); length >= 0)
                getAudioFormatReader()->lengthInSamples = length;

            return juce::AudioFormatReaderSource::getTotalLength();
        }

        mutable std::atomic<juce::int64> measured { -1 };
    };
}

TEST_F (DeckReadAheadTest, ALengthMeasuredWhileLoopingKeepsThePositionOnWhatPlays)
{
    constexpr juce::int64 opened = 40000;
    constexpr int block = 500;
    juce::AudioBuffer<float> buffer (2, block);
    const auto frameOf = [] (float value) { return (juce::int64) std::llround (value / RampReader::valueAt (1, 0)); };

    // Shorter and longer than the length the file opened with; the deck already round the loop
    // once, and the new end before or after the frames decoded ahead.
    for (const juce::int64 measured : { juce::int64 (30000), juce::int64 (39000), juce::int64 (52000) })
    {
        SCOPED_TRACE (measured);
        auto* remeasured = new RemeasuredSource (new RampReader (nullptr, opened, nullptr), true);
        source.reset (remeasured);
        readAhead = std::make_unique<DeckReadAhead> (*source, thread, AudioFilePlayer::readAheadSamples, 2, starved);
        readAhead->prepareToPlay (block, fileRate);
        readAhead->setLooping (true);
        readAhead->setNextReadPosition (opened - 3000);
        waitForFrames (8192);
        expectRampFrom (opened - 3000, 6000, block, opened);

        remeasured->measured = measured;
        // The decoder takes the new length on its next turn, however late a busy machine gives it one.
        for (int tries = 0; tries < eventTimeoutMs && readAhead->getTotalLength() != measured; ++tries)
            juce::Thread::sleep (1);
        ASSERT_EQ (readAhead->getTotalLength(), measured);

        // Once what was decoded ahead has played, the audio runs on frame by frame, round the
        // new end, and the position the deck shows is the frame it plays.
        auto previous = (juce::int64) -1;

        for (int done = 0; done < 3 * measured; done += block)
        {
            waitForFrames (block);
            readAhead->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));

            if (done < 2 * AudioFilePlayer::readAheadSamples)
                continue;

            for (int i = 0; i < block; ++i)
            {
                const auto frame = frameOf (buffer.getSample (0, i));

                if (previous >= 0)
                    ASSERT_EQ (frame, (previous + 1) % measured) << "after " << done + i;

                previous = frame;
            }

            ASSERT_EQ (readAhead->getNextReadPosition(), (previous + 1) % measured) << "after " << done;
        }

        EXPECT_EQ (starved.load(), 0);
        readAhead.reset();
    }
}

TEST_F (DeckReadAheadTest, TurningTheLoopOffPlaysOnFromTheFrameAndStopsAtTheEnd)
{
    constexpr juce::int64 length = 40000;
    constexpr int block = 500;
    juce::AudioBuffer<float> buffer (2, block);
    const auto frameOf = [] (float value) { return (juce::int64) std::llround (value / RampReader::valueAt (1, 0)); };

    // Two rounds and a part of the third, or exactly two: the deck then stands on frame 0.
    for (const juce::int64 loopOffAt : { 2 * length + 15000, 2 * length })
    {
        SCOPED_TRACE (loopOffAt);
        open (length, block);
        readAhead->setLooping (true);
        readAhead->setNextReadPosition (0);

        auto played = (juce::int64) 0;
        auto previous = (juce::int64) -1;
        auto ended = false;  // the last frame has played with the loop off
        auto silentBlocks = 0;

        while (silentBlocks < 4)
        {
            ASSERT_LT (played, 4 * length) << "the deck never reached the end of the track";

            if (played == loopOffAt)
            {
                readAhead->setLooping (false);
                ASSERT_EQ (readAhead->getNextReadPosition(), (previous + 1) % length);
            }

            if (! ended)
                waitForFrames ((int) juce::jmin ((juce::int64) block, length - 1 - previous));

            const auto endedBefore = ended;

            {
                AllocationGuard guard;
                readAhead->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, block));
            }

            for (int i = 0; i < block; ++i)
            {
                if (ended)
                {
                    ASSERT_EQ (buffer.getSample (0, i), 0.0f) << "after the end, at " << played + i;
                    continue;
                }

                const auto frame = frameOf (buffer.getSample (0, i));
                ASSERT_EQ (frame, (previous + 1) % length) << "at " << played + i;
                previous = frame;
                ended = ! readAhead->isLooping() && frame == length - 1;
            }

            played += block;

            if (ended)
                EXPECT_GE (readAhead->getNextReadPosition(), readAhead->getTotalLength());
            else
                ASSERT_EQ (readAhead->getNextReadPosition(), (previous + 1) % length) << "at " << played;

            silentBlocks += endedBefore ? 1 : 0;
        }

        // Past its end the position runs on, which is what tells the transport the track is over.
        EXPECT_GT (readAhead->getNextReadPosition(), readAhead->getTotalLength() + 1);

        EXPECT_EQ (starved.load(), 0);
        readAhead.reset();
    }
}

//==============================================================================
namespace
{
    /** A reader that learns, as a read passes the point, that its audio ends before the length it
        opened with, as a file cut short does: silence from there, and that length from then on. */
    class CutShortReader : public RampReader
    {
    public:
        CutShortReader (juce::int64 claimed, juce::int64 end) : RampReader (nullptr, claimed, nullptr), audioEnd (end) {}

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            RampReader::readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);

            if (startSampleInFile + numSamples <= audioEnd)
                return true;

            const auto silentFrom = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, audioEnd - startSampleInFile);

            for (int channel = 0; channel < numDestChannels; ++channel)
                if (auto* dest = reinterpret_cast<float*> (destChannels[channel]))
                    juce::FloatVectorOperations::clear (dest + startOffsetInDestBuffer + silentFrom, numSamples - silentFrom);

            lengthInSamples = juce::jmin (lengthInSamples, audioEnd);
            return true;
        }

    private:
        const juce::int64 audioEnd;
    };
}

TEST_F (DeckReadAheadTest, AnEndFoundInsideAReadEndsTheTrackThereAndTheLoopGoesRoundAtIt)
{
    // The end falls inside a slot.
    constexpr juce::int64 claimed = 60000, end = 40500;
    constexpr int block = 500;

    for (const auto looping : { false, true })
    {
        SCOPED_TRACE (looping ? "looping" : "playing on");
        source = std::make_unique<juce::AudioFormatReaderSource> (new CutShortReader (claimed, end), true);
        readAhead = std::make_unique<DeckReadAhead> (*source, thread, AudioFilePlayer::readAheadSamples, 2, starved);
        readAhead->prepareToPlay (block, fileRate);
        readAhead->setLooping (looping);
        readAhead->setNextReadPosition (end - 3000);

        for (int tries = 0; tries < eventTimeoutMs && readAhead->getTotalLength() != end; ++tries)
            juce::Thread::sleep (1);
        ASSERT_EQ (readAhead->getTotalLength(), end);

        // Nothing decoded past the end waits to be played as if it were the track's.
        if (! looping)
        {
            waitForFrames (3000);
            EXPECT_EQ (readAhead->framesReady(), 3000);
        }

        expectRampFrom (end - 3000, 6000, block, end);
        readAhead.reset();
    }
}
