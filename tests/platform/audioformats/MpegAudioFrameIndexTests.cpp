#include "platform/audioformats/AudioFormats.h"
#include "platform/EncodedFixtures.h"
#include "platform/HeldStream.h"
#include "platform/audioformats/FFmpegAudioReader.h"
#include "platform/audioformats/MpegAudioFrameIndex.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int frameSamples = 1152;
    constexpr int waitMs = 60000;

    /** Noise under a slow chord: no stretch of it repeats, so a block read from the wrong place
        matches the reference nowhere near where it was asked for. */
    juce::AudioBuffer<float> noisyChord (double seconds)
    {
        juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
        juce::Random random (7);

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto t = i / rate;
            const auto chord = 0.2 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * t)
                             + 0.15 * std::sin (juce::MathConstants<double>::twoPi * 277.2 * t * (1.0 + 0.001 * t));

            for (int channel = 0; channel < 2; ++channel)
                audio.setSample (channel, i, (float) chord + 0.1f * (random.nextFloat() - 0.5f));
        }

        return audio;
    }

    /** The kinds of MP3 a performer brings: constant and variable bitrate, with the tag that
        states the length and without it, and a download cut short whose tag claims the whole. */
    struct Kind
    {
        const char* name;
        const char* codec;
        bool stated;
        bool cut;
    };

    constexpr Kind kinds[] {
        { "constant, tagged", "", true, false },
        { "constant, plain", "untagged", false, false },
        { "variable, tagged", EncodedFixtures::mp3Vbr, true, false },
        { "variable, plain", EncodedFixtures::mp3VbrUntagged, false, false },
        { "variable, cut short", EncodedFixtures::mp3Vbr, true, true },
    };

    struct Fixture
    {
        juce::File file;
        juce::AudioBuffer<float> reference;  ///< as ffmpeg decodes the file
    };

    Fixture makeFixture (const juce::File& folder, const Kind& kind, double seconds)
    {
        auto file = EncodedFixtures::write (folder, juce::String (kind.name).replaceCharacters (" ,", "__"), ".mp3",
                                            noisyChord (seconds), rate, kind.codec);

        if (kind.cut && file.existsAsFile())
            file = EncodedFixtures::truncated (file, file.getSize() * 3 / 5, file.getSiblingFile ("cut_" + file.getFileName()));

        return { file, file.existsAsFile() ? EncodedFixtures::decodedByFfmpeg (file) : juce::AudioBuffer<float>() };
    }

    /** Where a block read at `position` really came from: the offset within ±radius at which it
        matches the reference best, and how closely. */
    struct Match
    {
        int offset = std::numeric_limits<int>::max();
        float difference = std::numeric_limits<float>::max();
    };

    Match locate (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& reference,
                  juce::int64 position, int radius)
    {
        Match best;

        for (int offset = -radius; offset <= radius; ++offset)
        {
            const auto start = position + offset;
            if (start < 0 || start + block.getNumSamples() > reference.getNumSamples())
                continue;

            float largest = 0.0f;

            for (int channel = 0; channel < 2 && largest < best.difference; ++channel)
                for (int i = 0; i < block.getNumSamples() && largest < best.difference; ++i)
                    largest = juce::jmax (largest, std::abs (block.getSample (channel, i)
                                                             - reference.getSample (channel, (int) start + i)));

            if (largest < best.difference)
                best = { offset, largest };
        }

        return best;
    }

    juce::AudioBuffer<float> readAt (juce::AudioFormatReader& reader, juce::int64 position, int count = 1024)
    {
        juce::AudioBuffer<float> block (2, count);
        reader.read (&block, 0, count, position, true, true);
        return block;
    }

    /** Far forward, back, near the start, within a frame, near the end. */
    std::vector<juce::int64> seekPositions (juce::int64 length)
    {
        return { length * 3 / 4, length / 4, 700, 100000, length / 2 + 1, length / 2 + 500, 1, length - 3000 };
    }

    /** An MP3 reader that counts nothing while opening, and counts the rest through a held stream. */
    std::unique_ptr<FFmpegAudioReader> openMp3Held (const juce::File& file, const HeldStream::Gate& gate)
    {
        return FFmpegAudioReader::open (new juce::FileInputStream (file), FFmpegAudioReader::Container::mpegAudio,
                                        true, 0, std::make_unique<HeldStream> (file, gate));
    }

    std::unique_ptr<FFmpegAudioReader> openMp3 (const juce::File& file)
    {
        return FFmpegAudioReader::open (new juce::FileInputStream (file), FFmpegAudioReader::Container::mpegAudio, true);
    }

    /** A reader of the file that has played its first block and finished counting the frames in
        the background; null when it did not open or the count never finished. */
    std::unique_ptr<FFmpegAudioReader> openPlayedAndCounted (const juce::File& file)
    {
        auto reader = openMp3 (file);
        if (reader == nullptr)
            return nullptr;

        readAt (*reader, 0);
        return reader->waitForFinalLength (waitMs) ? std::move (reader) : nullptr;
    }

    //==============================================================================================
    /** MPEG-1 layer III, 44.1 kHz, 128 kbit/s, no padding: 417 bytes and 1152 samples a frame. */
    constexpr juce::uint8 mpeg1Header[] { 0xff, 0xfb, 0x90, 0x00 };
    constexpr int mpeg1FrameBytes = 417;

    /** MPEG-2.5 layer III, 8 kHz, 8 kbit/s, mono: 72 bytes and 576 samples a frame. */
    constexpr juce::uint8 mpeg25Header[] { 0xff, 0xe3, 0x18, 0xc0 };
    constexpr int mpeg25FrameBytes = 72;

    void appendFrames (juce::MemoryOutputStream& out, const juce::uint8 (&header)[4], int frameBytes, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            out.write (header, 4);
            out.writeRepeatedByte (0, (size_t) frameBytes - 4);
        }
    }

    struct MeasuredIndex
    {
        explicit MeasuredIndex (juce::MemoryBlock bytes)
            : data (std::move (bytes)), index (std::make_unique<juce::MemoryInputStream> (data, false), 0)
        {
            index.measureStart (0, 0.0);
            index.measureRestInBackground();
            complete = index.waitUntilComplete (waitMs);
        }

        juce::MemoryBlock data;
        MpegAudioFrameIndex index;
        bool complete = false;
    };
}

//==================================================================================================
TEST (Mp3Length, EveryKindEndsAndSeeksWhereAnotherDecoderPutsItsSamples)
{
    const auto folder = TestEnvironment::makeTempFolder ("mp3length");

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        const auto fixture = makeFixture (folder, kind, 40.0);
        ASSERT_GT (fixture.reference.getNumSamples(), (int) (20 * rate));

        auto reader = openMp3 (fixture.file);
        ASSERT_NE (reader, nullptr);
        ASSERT_TRUE (reader->waitForFinalLength (waitMs));
        EXPECT_EQ (reader->settleLength(), fixture.reference.getNumSamples());
        EXPECT_TRUE (reader->hasFinalLength());

        for (const auto position : seekPositions (reader->lengthInSamples))
        {
            SCOPED_TRACE (position);
            const auto match = locate (readAt (*reader, position), fixture.reference, position, 0);
            EXPECT_LE (match.difference, 1.0e-3f);
        }

        // Past the true end there is nothing, however long the tag said the file was.
        EXPECT_EQ (readAt (*reader, reader->lengthInSamples).getMagnitude (0, 1024), 0.0f);
    }
}

TEST (Mp3Length, BeforeTheFramesAreCountedTheTagIsBelievedAndSeeksLandWithinAFrame)
{
    const auto folder = TestEnvironment::makeTempFolder ("mp3early");

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        const auto fixture = makeFixture (folder, kind, 40.0);
        const auto trueLength = (juce::int64) fixture.reference.getNumSamples();
        ASSERT_GT (trueLength, (juce::int64) (20 * rate));

        // Nothing counted while opening, and the count in the background held.
        HeldStream::Gate gate;
        auto reader = openMp3Held (fixture.file, gate);
        ASSERT_NE (reader, nullptr);

        EXPECT_FALSE (reader->hasFinalLength());

        if (kind.stated && ! kind.cut)
            EXPECT_EQ (reader->lengthInSamples, trueLength) << "the tag states it, delay and padding too";
        else if (kind.stated)
            EXPECT_GT (reader->lengthInSamples, trueLength) << "the tag of a cut file claims the whole";
        else
            EXPECT_GT (reader->lengthInSamples, 0) << "estimated from the bitrate";

        for (const auto position : seekPositions (trueLength))
        {
            SCOPED_TRACE (position);
            const auto match = locate (readAt (*reader, position), fixture.reference, position, frameSamples + 64);
            EXPECT_LE (std::abs (match.offset), frameSamples);
            EXPECT_LE (match.difference, 1.0e-3f);
        }

        EXPECT_FALSE (reader->hasFinalLength());
        gate.open();
        ASSERT_TRUE (reader->waitForFinalLength (waitMs));
        EXPECT_EQ (reader->settleLength(), trueLength);

        for (const auto position : seekPositions (trueLength))
        {
            SCOPED_TRACE (position);
            EXPECT_LE (locate (readAt (*reader, position), fixture.reference, position, 0).difference, 1.0e-3f);
        }
    }
}

TEST (Mp3Length, ALongFileOpensOnItsTagAndReadersOfTheSameFileShareOneCount)
{
    // Longer than what is counted while opening, so the rest is counted in the background.
    const auto folder = TestEnvironment::makeTempFolder ("mp3shared");
    const auto fixture = makeFixture (folder, kinds[3], 90.0);
    ASSERT_GT (fixture.file.getSize(), FFmpegAudioReader::bytesMeasuredAtOpen);

    auto first = openPlayedAndCounted (fixture.file);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->settleLength(), fixture.reference.getNumSamples());

    // The second reader finds the count done, and knows the length from its open.
    auto second = openMp3 (fixture.file);
    ASSERT_NE (second, nullptr);
    EXPECT_TRUE (second->hasFinalLength());
    EXPECT_EQ (second->lengthInSamples, fixture.reference.getNumSamples());

    // Even once every reader has gone, for a while: a file loaded again knows it at once.
    first.reset();
    second.reset();
    auto again = openMp3 (fixture.file);
    EXPECT_TRUE (again->hasFinalLength());
    EXPECT_EQ (again->lengthInSamples, fixture.reference.getNumSamples());

    // A file written anew is counted anew.
    const auto shorter = EncodedFixtures::truncated (fixture.file, fixture.file.getSize() / 2, folder.getChildFile ("half.mp3"));
    ASSERT_TRUE (shorter.moveFileTo (fixture.file));
    auto rewritten = openMp3 (fixture.file);
    ASSERT_NE (rewritten, nullptr);
    ASSERT_TRUE (rewritten->waitForFinalLength (waitMs));
    EXPECT_LT (rewritten->settleLength(), fixture.reference.getNumSamples() * 3 / 5);
}

TEST (Mp3Length, AFileRewrittenAtTheSameSizeAndTimeIsCountedAnew)
{
    const auto folder = TestEnvironment::makeTempFolder ("mp3rewritten");
    const auto fixture = makeFixture (folder, kinds[2], 90.0);
    ASSERT_GT (fixture.file.getSize(), FFmpegAudioReader::bytesMeasuredAtOpen);

    auto first = openPlayedAndCounted (fixture.file);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->settleLength(), fixture.reference.getNumSamples());
    first.reset();

    // Half the audio, then nothing that is audio, to the same size; given the old file's time, as
    // a copy that keeps times gives it.
    const auto time = fixture.file.getLastModificationTime();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (fixture.file.loadFileAsData (bytes));
    std::memset (static_cast<char*> (bytes.getData()) + bytes.getSize() / 2, 0, bytes.getSize() - bytes.getSize() / 2);
    ASSERT_TRUE (fixture.file.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (fixture.file.setLastModificationTime (time));
    ASSERT_EQ (fixture.file.getLastModificationTime(), time);

    auto rewritten = openPlayedAndCounted (fixture.file);
    ASSERT_NE (rewritten, nullptr);
    EXPECT_LT (rewritten->settleLength(), fixture.reference.getNumSamples() * 3 / 5);
}

TEST (Mp3Length, NoCountOutlivesTheReadersOfItsFile)
{
    const auto folder = TestEnvironment::makeTempFolder ("mp3walks");
    const auto fixture = makeFixture (folder, kinds[1], 120.0);
    ASSERT_TRUE (fixture.file.existsAsFile());

    const juce::File files[] {
        fixture.file,
        EncodedFixtures::truncated (fixture.file, fixture.file.getSize() / 3, folder.getChildFile ("third.mp3")),
    };

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());

        // Two readers of one file share its count: it goes on while either is left.
        auto a = openMp3 (file);
        auto b = openMp3 (file);
        ASSERT_TRUE (a != nullptr && b != nullptr);
        readAt (*a, 0);
        readAt (*b, 50000);
        a.reset();
        EXPECT_TRUE (b->waitForFinalLength (waitMs));
        b.reset();
        EXPECT_EQ (MpegAudioFrameIndex::runningWalks(), 0);
    }

    // Readers gone while their counts still run stop them.
    for (int i = 0; i < 5; ++i)
    {
        HeldStream::Gate gate;
        auto reader = openMp3Held (fixture.file, gate);
        ASSERT_NE (reader, nullptr);
        readAt (*reader, 0);
        EXPECT_EQ (MpegAudioFrameIndex::runningWalks(), 1);
        gate.open();
        reader.reset();
        EXPECT_EQ (MpegAudioFrameIndex::runningWalks(), 0);
    }
}

TEST (MpegAudioFrameIndex, CountsFramesAcrossDamageAndNotTheTagAfterThem)
{
    juce::MemoryOutputStream out;
    appendFrames (out, mpeg1Header, mpeg1FrameBytes, 100);

    // Damage with no header in it, then frames again, then a tag.
    for (int i = 0; i < 5000; ++i)
        out.writeByte ((char) (0x20 + i % 90));

    appendFrames (out, mpeg1Header, mpeg1FrameBytes, 100);
    out.write ("TAG", 3);
    out.writeRepeatedByte (0x41, 125);

    MeasuredIndex measured (out.getMemoryBlock());
    ASSERT_TRUE (measured.complete);

    // The frame right after the damage reaches the decoder with the damage before it, and is
    // refused with it: it plays nothing, and no seek starts there.
    EXPECT_EQ (measured.index.totalSamples(), 199 * frameSamples);

    const auto frame = measured.index.frameAtOrBefore (150 * frameSamples + 7);
    ASSERT_TRUE (frame.has_value());
    EXPECT_EQ (frame->sample, 150 * frameSamples);
    EXPECT_EQ (frame->byte, 100 * mpeg1FrameBytes + 5000 + 51 * mpeg1FrameBytes);

    // A seek just after the damage starts before it, as playing reads through it.
    const auto preRoll = measured.index.preRollFrameFor (100 * frameSamples + 7);
    ASSERT_TRUE (preRoll.has_value());
    EXPECT_LT (preRoll->byte, 100 * mpeg1FrameBytes);

    // A last frame cut short still counts: the decoder makes a whole frame of it.
    juce::MemoryBlock cut (out.getData(), (size_t) (100 * mpeg1FrameBytes - 200));
    MeasuredIndex measuredCut (cut);
    EXPECT_EQ (measuredCut.index.totalSamples(), 100 * frameSamples);

    // Bytes with no frame at all count nothing.
    juce::MemoryBlock noise (100000);
    juce::Random random (3);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    MeasuredIndex measuredNoise (noise);
    EXPECT_TRUE (measuredNoise.complete);
    EXPECT_EQ (measuredNoise.index.totalSamples(), 0);
}

TEST (MpegAudioFrameIndex, CountsThePacketsTheDecoderPlaysAsTheDemuxerCutsThem)
{
    // Frames whose bodies hold no zero byte, as encoded audio seldom does.
    const auto appendFrame = [] (juce::MemoryOutputStream& out)
    {
        out.write (mpeg1Header, 4);
        out.writeRepeatedByte (0x20, (size_t) mpeg1FrameBytes - 4);
    };

    // Frame 100 damaged, with bytes in it that look like a header 400 bytes in: the demuxer takes
    // them for a frame, which reaches 400 bytes into frame 101, and hands what is left of 101 on
    // with 102. The decoder refuses the three packets that start with anything but a header.
    juce::MemoryOutputStream damaged;

    for (int i = 0; i < 200; ++i)
    {
        if (i != 100)
        {
            appendFrame (damaged);
            continue;
        }

        damaged.writeRepeatedByte (0x20, 400);
        damaged.write (mpeg1Header, 4);
        damaged.writeRepeatedByte (0x20, (size_t) mpeg1FrameBytes - 404);
    }

    MeasuredIndex measuredDamage (damaged.getMemoryBlock());
    ASSERT_TRUE (measuredDamage.complete);
    EXPECT_EQ (measuredDamage.index.totalSamples(), 197 * frameSamples);

    const auto after = measuredDamage.index.frameAtOrBefore (150 * frameSamples);
    ASSERT_TRUE (after.has_value());
    EXPECT_EQ (after->byte, 153 * mpeg1FrameBytes);

    // Zero bytes before a frame the decoder skips: it plays.
    juce::MemoryOutputStream padded;

    for (int i = 0; i < 200; ++i)
    {
        if (i == 100)
            padded.writeRepeatedByte (0, 50);

        appendFrame (padded);
    }

    MeasuredIndex measuredPadding (padded.getMemoryBlock());
    ASSERT_TRUE (measuredPadding.complete);
    EXPECT_EQ (measuredPadding.index.totalSamples(), 200 * frameSamples);
}

TEST (MpegAudioFrameIndex, AnyNumberOfFramesFitsItsTable)
{
    // Nearly a day of the smallest frames there are.
    constexpr int frames = 140000;
    juce::MemoryOutputStream out;
    appendFrames (out, mpeg25Header, mpeg25FrameBytes, frames);

    MeasuredIndex measured (out.getMemoryBlock());
    ASSERT_TRUE (measured.complete);
    EXPECT_EQ (measured.index.totalSamples(), (juce::int64) frames * 576);
    EXPECT_LE (measured.index.indexedFrames(), MpegAudioFrameIndex::maxIndexedFrames);
    EXPECT_GT (measured.index.indexedFrames(), MpegAudioFrameIndex::maxIndexedFrames / 4);

    // Every frame found is a true one, and the nearest before is never far.
    const auto spacing = (juce::int64) frames / (juce::int64) measured.index.indexedFrames() + 1;

    for (const juce::int64 sample : { (juce::int64) 0, (juce::int64) 576 * 1001 + 3, (juce::int64) 576 * 99999, (juce::int64) frames * 576 - 1 })
    {
        SCOPED_TRACE (sample);
        const auto frame = measured.index.frameAtOrBefore (sample);
        ASSERT_TRUE (frame.has_value());
        EXPECT_LE (frame->sample, sample);
        EXPECT_LT (sample - frame->sample, spacing * 576);
        EXPECT_EQ (frame->sample % 576, 0);
        EXPECT_EQ (frame->byte, frame->sample / 576 * mpeg25FrameBytes);
    }

    EXPECT_FALSE (measured.index.frameAtOrBefore (-1).has_value());
}

TEST (MpegAudioFrameIndex, AWalkSeenCompleteIsNoLongerRunning)
{
    // The walk lets go of its stream as it ends; this one is slow to let go until the test says.
    struct SlowToClose : juce::MemoryInputStream
    {
        SlowToClose (const juce::MemoryBlock& data, juce::WaitableEvent& gate) : juce::MemoryInputStream (data, false), closing (gate) {}
        ~SlowToClose() override { closing.wait (waitMs); }
        juce::WaitableEvent& closing;
    };

    juce::MemoryOutputStream out;
    appendFrames (out, mpeg1Header, mpeg1FrameBytes, 1000);
    const auto data = out.getMemoryBlock();
    juce::WaitableEvent closing;

    {
        MpegAudioFrameIndex index (std::make_unique<SlowToClose> (data, closing), 0);
        index.measureStart (0, 0.0);
        index.measureRestInBackground();

        // The walk is held inside its ending, after it is seen complete: waiting on that, not on
        // the signal that comes after the stream has gone.
        while (! index.isComplete())
            juce::Thread::yield();

        EXPECT_EQ (MpegAudioFrameIndex::runningWalks(), 0) << "whoever waited for the count sees no walk left";
        closing.signal();
    }

    EXPECT_EQ (MpegAudioFrameIndex::runningWalks(), 0);
}
