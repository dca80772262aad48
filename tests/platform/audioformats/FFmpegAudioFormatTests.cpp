/*
 * Tests how audio files are opened, measured and decoded: through a format manager, through
 * FFmpegAudioFormat and FFmpegAudioReader directly, and through the AudioFormats helpers. The
 * decoding tests render a known signal, write it in some format to a temporary folder, open it
 * again and compare what is read with the source, with the tone's pitch and level, or with one
 * straight read of the same file. Other tests cut, patch or extend a good file, and expect a
 * refusal or a length and allocations that stay within bounds. The helpers before the tests edit
 * MPEG-4 boxes in place, slow a stream down and measure differences between buffers.
 */
#include "lookandfeel/LoadNotice.h"
#include "platform/audioformats/AudioFormats.h"
#include "platform/EncodedFixtures.h"
#include "platform/audioformats/FFmpegAudioFormat.h"
#include "platform/audioformats/FFmpegAudioReader.h"
#include "support/AllocationGuard.h"
#include "support/SignalMeter.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace
{
    // A format manager set up by AudioFormats::registerAll. A null from open is what the refusal
    // tests look for, but a missing file gives null too, so a test has to know that its file was
    // written before it trusts a refusal.
    struct Formats
    {
        Formats() { AudioFormats::registerAll (manager); }

        std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
        {
            // The manager hands over a raw pointer that the caller has to delete, hence the
            // wrapping here.
            return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (file));
        }

        juce::AudioFormatManager manager;
    };

    // Sizes the buffer by the length the reader states, narrowed to int, so it suits only readers
    // whose stated length is known to be short. Tests on files that claim long durations read
    // small parts into buffers of their own.
    juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
        reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    /** The 1 kHz tone at 0.5 the tests encode, over the second from half a second in. */
    void expectTheTestToneInEveryChannel (const juce::AudioBuffer<float>& audio, double rate)
    {
        // Starting half a second in keeps the encoder's start-up and the tone's onset out of the
        // measurement, and one second is measured from there. At 44100 Hz that is samples 22050 to
        // 66149, so the audio must last at least 1.5 seconds.
        const auto middle = (int) (0.5 * rate);
        const auto span = (int) rate;

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            EXPECT_NEAR (SignalMeter::zeroCrossingFrequency (audio.getReadPointer (channel, middle), span, rate), 1000.0, 1.0) << channel;
            // The level may be off by 0.03 because the codecs are lossy, while the pitch has to
            // hold to 1 Hz; a wrong sample rate or lost packets would move it further.
            EXPECT_NEAR (SignalMeter::toneLevel (audio, channel, 1000.0, rate, middle, span), 0.5, 0.03) << channel;
        }
    }

    //==============================================================================
    /** Edits an MPEG-4 file's boxes in place, as a damaged or crafted file would have them. */
    struct Mpeg4Boxes
    {
        // A missing file leaves the block empty, and every search then gives -1.
        explicit Mpeg4Boxes (const juce::File& file) { file.loadFileAsData (data); }

        /** Offset of the first box of this type, searched through the containers; -1 when none. */
        juce::int64 find (const char* type) const { return find (type, 0, (juce::int64) data.getSize()); }

        // MPEG-4 stores its numbers with the most significant byte first. The offset isn't
        // checked, so four bytes have to be there.
        juce::uint32 get32 (juce::int64 offset) const
        {
            return juce::ByteOrder::bigEndianInt (static_cast<const char*> (data.getData()) + offset);
        }

        // Overwrites four bytes, most significant first: 48000, or 0x0000bb80, becomes 00 00 bb
        // 80. The block keeps its size, so box offsets found earlier stay valid after an edit.
        void set32 (juce::int64 offset, juce::uint32 value)
        {
            auto* bytes = static_cast<juce::uint8*> (data.getData()) + offset;

            for (int i = 0; i < 4; ++i)
                bytes[i] = (juce::uint8) (value >> (24 - 8 * i));
        }

        // Writes the edited bytes to the given file, which may be another than the one loaded, and
        // returns that file so the call can stand inside an expression that opens it.
        juce::File save (const juce::File& file) const
        {
            file.replaceWithData (data.getData(), data.getSize());
            return file;
        }

        juce::MemoryBlock data;

    private:
        // Walks the boxes lying side by side between start and end, going down into the containers
        // listed below. A box starts with its size in four bytes, which counts its own 8-byte
        // header, and then its four-letter type.
        juce::int64 find (const char* type, juce::int64 start, juce::int64 end) const
        {
            for (auto offset = start; offset + 8 <= end;)
            {
                const auto size = (juce::int64) get32 (offset);
                const auto* boxType = static_cast<const char*> (data.getData()) + offset + 4;

                // A size of 0 would leave the offset where it is and loop forever. Sizes below 8
                // can't cover the header, so the walk ends there.
                if (size < 8)
                    return -1;

                if (std::memcmp (boxType, type, 4) == 0)
                    return offset;

                // These containers hold child boxes straight after their header, so the search
                // goes on 8 bytes in and stops at the container's end. "stsd" isn't among them: it
                // can be found itself, but not what lies inside it.
                for (const auto* container : { "moov", "trak", "mdia", "minf", "stbl", "edts" })
                    if (std::memcmp (boxType, container, 4) == 0)
                        if (const auto inside = find (type, offset + 8, offset + size); inside >= 0)
                            return inside;

                // Neither the box itself nor anything inside it matched, so the walk goes on with
                // its next sibling.
                offset += size;
            }

            return -1;
        }
    };

    /** Two seconds of a half-scale 1 kHz tone as an M4A, with the boxes that state its length
        found, for a test to make them claim what it likes. */
    struct ToneM4aWithLengths
    {
        static constexpr double rate = 48000.0;

        // Encodes two seconds of stereo, 96000 samples at 48 kHz, loads the file into memory and
        // looks up the four boxes. Tests have to assert found() before they edit, since an offset
        // of -1 would send the writes to the wrong place.
        explicit ToneM4aWithLengths (const juce::String& folderName)
            : folder (TestEnvironment::makeTempFolder (folderName)),
              boxes (EncodedFixtures::write (folder, "tone", ".m4a",
                                             TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, (int) (2 * rate), rate), rate)),
              mvhd (boxes.find ("mvhd")), mdhd (boxes.find ("mdhd")), stts (boxes.find ("stts")), elst (boxes.find ("elst"))
        {
        }

        // The boxes lie inside containers, so a real offset is at least 8, and -1 stands for one
        // not found.
        bool found() const { return mvhd > 0 && mdhd > 0 && stts > 0 && elst > 0; }

        /** The movie's, the track's and the edit's durations as long as they can be stated. */
        void claimTheLongestDurations()
        {
            // In the version of these boxes with 32-bit fields, the 8-byte header is followed by 4
            // bytes of version and flags, two 4-byte dates, the time scale at 20 and the duration
            // at 24. "mdhd" has the same layout.
            boxes.set32 (mvhd + 24, 0xffffffff);
            boxes.set32 (mdhd + 24, 0xffffffff);
            // An edit list has its entry count at 12, so its first entry starts at 16, with that
            // entry's duration.
            boxes.set32 (elst + 16, 0xffffffff);
        }

        // The order of these members matters: they are initialised as declared, the file is
        // encoded into the folder, and the offsets are looked up in the loaded boxes. Moving one
        // ahead of what it uses would read an object not yet constructed.
        juce::File folder;
        Mpeg4Boxes boxes;
        juce::int64 mvhd, mdhd, stts, elst;
    };

    /** A stream that hands out a few bytes per read and waits before each, as a failing disk or
        a crafted file that makes the demuxer read byte by byte would. */
    class TricklingStream : public juce::InputStream
    {
    public:
        // The whole file is loaded up front, so the only delay a test sees is the wait in read.
        TricklingStream (const juce::File& file, int bytesPerRead, int waitMs)
            : bytesPerRead (bytesPerRead), waitMs (waitMs)
        {
            file.loadFileAsData (data);
        }

        juce::int64 getTotalLength() override      { return (juce::int64) data.getSize(); }
        bool isExhausted() override                { return position >= getTotalLength(); }
        juce::int64 getPosition() override         { return position; }
        // Positions outside the file are moved to its nearest end, so read always works from a
        // position between 0 and the length.
        bool setPosition (juce::int64 p) override  { position = juce::jlimit ((juce::int64) 0, getTotalLength(), p); return true; }

        int read (void* dest, int maxBytes) override
        {
            // The wait comes before every read, even one at the end that returns nothing, so the
            // cost depends on the number of reads rather than on the bytes. With 64 bytes per 100
            // ms, a reader gets at most 640 bytes a second.
            juce::Thread::sleep (waitMs);
            // The count is the smallest of what is asked for, what one read may give and what is
            // left, so a read at the end copies nothing and returns 0.
            const auto count = (int) juce::jmin ((juce::int64) juce::jmin (maxBytes, bytesPerRead), getTotalLength() - position);
            std::memcpy (dest, static_cast<const char*> (data.getData()) + position, (size_t) juce::jmax (0, count));
            position += juce::jmax (0, count);
            return juce::jmax (0, count);
        }

    private:
        juce::MemoryBlock data;
        juce::int64 position = 0;
        const int bytesPerRead, waitMs;
    };

    // The generator is seeded and its sequence is fixed by the C++ standard, so a seed gives the
    // same bytes on every run and a failing seed can be tried again.
    juce::File randomBytes (const juce::File& destination, size_t size, unsigned seed)
    {
        std::mt19937 random (seed);
        juce::MemoryBlock data (size);
        for (size_t i = 0; i < size; ++i)
            data[i] = (char) (random() & 0xff);
        destination.replaceWithData (data.getData(), data.getSize());
        return destination;
    }

    // Compares only the channels both buffers have and gives 0 when there are none, so callers
    // check channel counts and lengths separately. Both ranges have to lie inside their buffers.
    float largestDifference (const juce::AudioBuffer<float>& a, int startA, const juce::AudioBuffer<float>& b,
                             int startB, int count)
    {
        float largest = 0.0f;

        for (int channel = 0; channel < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++channel)
            for (int i = 0; i < count; ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (channel, startA + i) - b.getSample (channel, startB + i)));

        return largest;
    }
}

TEST (M4aAudioFormat, DecodesAacAtItsPitchLevelAndLength)
{
    struct Case { int channels; double rate; juce::String extension; };

    // Between them the cases cover mono and stereo, two sample rates and two extensions; the
    // reader has to name itself "M4A file" for ".mp4" as well.
    for (const auto& c : { Case { 2, 48000.0, ".m4a" }, Case { 1, 44100.0, ".m4a" }, Case { 2, 44100.0, ".mp4" } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels at " + juce::String (c.rate) + c.extension);
        const auto folder = TestEnvironment::makeTempFolder ("m4a");
        const auto tone = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, c.channels, (int) (2 * c.rate), c.rate);
        const auto file = EncodedFixtures::write (folder, "tone", c.extension, tone, c.rate);
        ASSERT_TRUE (file.existsAsFile());

        Formats formats;
        auto reader = formats.open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "M4A file");
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        // An AAC encoder works in packets of 1024 samples, so the length may differ from the
        // source by up to two of them.
        EXPECT_NEAR ((double) reader->lengthInSamples, 2 * c.rate, 2048.0);

        const auto audio = readAll (*reader);
        expectTheTestToneInEveryChannel (audio, c.rate);
    }
}

TEST (M4aAudioFormat, AppleLosslessMatchesTheSourceSampleForSample)
{
    const auto folder = TestEnvironment::makeTempFolder ("alac");
    const auto rate = 44100.0;
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 440.0, 0.7f }, 2, 100000, rate);
    const auto file = EncodedFixtures::write (folder, "lossless", ".m4a", tone, rate, "alac");
    ASSERT_TRUE (file.existsAsFile());

    Formats formats;
    auto reader = formats.open (file);
    ASSERT_NE (reader, nullptr);
    // Lossless audio has to keep its exact length. 100000 samples were chosen by the test rather
    // than a round number of packets, so padding left in the last packet would show up here.
    EXPECT_EQ (reader->lengthInSamples, tone.getNumSamples());

    const auto audio = readAll (*reader);
    // A 16-bit step is 1/32768, so the tolerance is one and a half steps, about 0.000046. That
    // leaves room for rounding the float source to 16 bits, and for nothing larger.
    EXPECT_LE (largestDifference (audio, 0, tone, 0, tone.getNumSamples()), 1.5f / 32768.0f);
}

TEST (FFmpegAudioFormat, FlacAndOggVorbisKeepEverySampleInItsPlace)
{
    // A click every 10000 samples over noise: where the clicks are read is where they were written.
    const auto folder = TestEnvironment::makeTempFolder ("flacogg");
    const auto rate = 44100.0;
    auto source = TestWav::render ({ TestWav::Shape::sine, 220.0, 0.2f }, 2, 150000, rate);
    // The clicks stand at 5000, 15000 and so on up to 145000, at 0.9 over a sine of 0.2, so the
    // loudest sample near each one is the click itself.
    for (int n = 5000; n < source.getNumSamples(); n += 10000)
        for (int channel = 0; channel < 2; ++channel)
            source.setSample (channel, n, 0.9f);

    struct Case { juce::String extension, formatName; float tolerance; };

    // FLAC is held to one and a half 24-bit steps, as 8388608 is 2 to the power of 23. Vorbis is
    // lossy and blurs a click, so it gets 0.25, and its timing is judged by the click search
    // below.
    for (const auto& c : { Case { ".flac", "FLAC file", 1.5f / 8388608.0f }, Case { ".ogg", "Ogg-Vorbis file", 0.25f } })
    {
        SCOPED_TRACE (c.extension);
        const auto file = EncodedFixtures::write (folder, "clicks", c.extension, source, rate);
        ASSERT_TRUE (file.existsAsFile());

        Formats formats;
        auto reader = formats.open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), c.formatName);
        EXPECT_EQ (reader->sampleRate, rate);
        EXPECT_EQ (reader->lengthInSamples, source.getNumSamples());

        const auto audio = readAll (*reader);
        EXPECT_LE (largestDifference (audio, 0, source, 0, source.getNumSamples()), c.tolerance);

        for (int n = 5000; n < source.getNumSamples(); n += 10000)
        {
            // Looks for the loudest of the 101 samples around the click. Only a strictly louder
            // sample replaces the current one, and the result has to be n exactly, so audio
            // shifted by a single sample fails even within the wide Ogg tolerance.
            int loudest = n - 50;
            for (int i = n - 50; i <= n + 50; ++i)
                if (std::abs (audio.getSample (0, i)) > std::abs (audio.getSample (0, loudest)))
                    loudest = i;

            EXPECT_EQ (loudest, n);
        }
    }
}

TEST (FFmpegAudioFormat, JumpsBackNearTheEndAfterPlayingPastIt)
{
    // A deck that played out and is sent back into the last second, as a cue or a spin-back does,
    // or one looping in its last second. The steady tone packs Ogg's last page with the whole
    // second half, as a quiet ending does, so the jumps land in that page; the short one is a
    // single FLAC frame.
    const auto folder = TestEnvironment::makeTempFolder ("pastend");
    const auto rate = 44100.0;

    // The first length is about 2.7 seconds, the second under a tenth of a second.
    for (const auto samples : { 120000, 3000 })
    {
        const auto tone = TestWav::render ({ TestWav::Shape::sine, 440.0, 0.3f }, 2, samples, rate);

        for (const auto* extension : { ".flac", ".ogg", ".m4a", ".mp3", ".wav", ".aiff" })
        {
            SCOPED_TRACE (juce::String (samples) + extension);
            const auto file = EncodedFixtures::write (folder, "tone" + juce::String (samples), extension, tone, rate);
            ASSERT_TRUE (file.existsAsFile());

            Formats formats;
            // One reader reads the file straight through to give the reference. The jumps are then
            // made on other readers of the same file, so both sides carry the same coding loss.
            auto whole = formats.open (file);
            ASSERT_NE (whole, nullptr);
            const auto reference = readAll (*whole);
            const auto length = (int) whole->lengthInSamples;

            // Played past the end, or to a loop's end short of it.
            for (const auto playedTo : { length - 1, length - 2000 })
            {
                // Each distance back is tried after both ways of playing. The shortest is 64
                // samples, exactly one read, so the compared part still ends inside the reference.
                for (const auto back : { 64, 1000, 5000, length / 2 })
                {
                    // Leaves out targets before the start of the file, and targets that lie ahead
                    // of where playing began, since going there wouldn't be a jump back. With a
                    // length of 120000 and playing from 118000, going back 64 or 1000 means 119936
                    // or 119000 and is skipped, while 5000 and 60000 are tried.
                    if (back >= length || playedTo < length - back)
                        continue;

                    SCOPED_TRACE (juce::String (playedTo) + " then back " + juce::String (back));
                    // A fresh reader for each pair, so that its state comes only from the read
                    // that follows.
                    auto reader = formats.open (file);
                    juce::AudioBuffer<float> part (2, 64);
                    // From length - 1 this read has one sample of audio and runs 63 past the end;
                    // from length - 2000 it ends well short of it. What it returns isn't compared,
                    // as it only puts the reader in place.
                    reader->read (&part, 0, 64, playedTo, true, true);

                    // Back into the last frames (or half the file), then from the start on to there again.
                    for (const auto position : { length - back, 0, length - back })
                    {
                        // The third read goes to the first target again, this time forwards from
                        // the start, so the same place is reached from both directions.
                        reader->read (&part, 0, 64, position, true, true);
                        // The tolerance is this tight even for the lossy formats because the
                        // reference comes from decoding the same file, not from the source.
                        EXPECT_LE (largestDifference (part, 0, reference, position, 64), 1.0e-6f) << position;
                    }
                }
            }
        }
    }
}

TEST (FFmpegAudioFormat, ReadsAnyPositionAsReadingThroughWould)
{
    const auto folder = TestEnvironment::makeTempFolder ("m4aseek");
    const auto rate = 48000.0;
    auto sweep = TestWav::render ({ TestWav::Shape::sine, 300.0, 0.4f }, 2, (int) (4 * rate), rate);
    // Adds a second tone to the left channel only, so swapped channels would show. The mix repeats
    // every 480 samples, and the usual packet sizes of 1024, 1152 and 4096 aren't multiples of
    // that, so being off by one packet would show as well.
    sweep.addFrom (0, 0, TestWav::render ({ TestWav::Shape::sine, 2300.0, 0.3f }, 1, sweep.getNumSamples(), rate), 0, 0,
                   sweep.getNumSamples());

    // MP3 seeks through the index of its packets, with or without the tag that states the length;
    // FLAC and Ogg through the positions their frames and pages state.
    struct Case { juce::String extension, codec; float tolerance; };

    // The lossless cases have to match exactly. AAC, MP3 and Vorbis overlap each block with the
    // one before it, so a decoder restarted after a jump may differ by a trace, and 0.001 is
    // allowed.
    for (const auto& c : { Case { ".m4a", "alac", 0.0f }, Case { ".m4a", "aac", 1.0e-3f },
                           Case { ".mp3", {}, 1.0e-3f }, Case { ".mp3", "untagged", 1.0e-3f },
                           Case { ".flac", {}, 0.0f }, Case { ".ogg", {}, 1.0e-3f } })
    {
        SCOPED_TRACE (c.extension + " " + c.codec);
        // The codec goes into the file's name, so the two M4A cases and the two MP3 cases each get
        // a file of their own in the shared folder.
        const auto file = EncodedFixtures::write (folder, c.codec.isEmpty() ? "lame" : c.codec, c.extension, sweep, rate, c.codec);
        ASSERT_TRUE (file.existsAsFile());

        Formats formats;
        auto whole = formats.open (file);
        ASSERT_NE (whole, nullptr);
        const auto reference = readAll (*whole);

        // One reader makes all the jumps, so each starts from the state the last one left behind.
        auto reader = formats.open (file);
        constexpr int count = 3000;
        juce::AudioBuffer<float> part (2, count);

        // Forward within a frame, small and large forward jumps, backward jumps, near the end.
        for (const auto position : { 0, 700, 5000, 100000, 30000, 150001, 1, 185000 })
        {
            // A read leaves the reader 3000 samples on, and the next jump starts from there: after
            // the read at 700 it stands at 3700, so 5000 is a jump of 1300. The last read ends at
            // 188000, still inside the 192000 samples encoded.
            SCOPED_TRACE (position);
            reader->read (&part, 0, count, position, true, true);
            EXPECT_LE (largestDifference (part, 0, reference, position, count), c.tolerance);
        }
    }
}

TEST (M4aAudioFormat, AHugeClaimedLengthIsHeldToWhatThePacketsCanCarry)
{
    // A header claiming a day of audio for two seconds of packets: the length is what readers'
    // users size themselves by (the thumbnail allocates for all of it).
    ToneM4aWithLengths tone ("m4ahuge");
    ASSERT_TRUE (tone.found());
    auto& boxes = tone.boxes;
    const auto rate = ToneM4aWithLengths::rate;
    boxes.set32 (tone.mvhd + 20, 1);   // movie time scale: seconds
    tone.claimTheLongestDurations();

    // The "stts" box has its entry count at 12 and then entries of 8 bytes from 16 on, each a
    // number of packets and the time one packet takes. The time of entry i is therefore at 20 + 8
    // * i.
    for (juce::uint32 i = 0; i < boxes.get32 (tone.stts + 12); ++i)
        boxes.set32 (tone.stts + 20 + 8 * i, 0x7fffffff);  // time per packet

    Formats formats;
    auto reader = formats.open (boxes.save (tone.folder.getChildFile ("huge.m4a")));
    ASSERT_NE (reader, nullptr);
    EXPECT_GE (reader->lengthInSamples, (juce::int64) (2 * rate) - 2048);
    // Two seconds at 48 kHz fill roughly 94 AAC packets of 1024 samples, so ten minutes is a
    // generous ceiling, yet far below what the patched durations claim.
    EXPECT_LT (reader->lengthInSamples, (juce::int64) (600 * rate));

    juce::AudioBuffer<float> part (2, 4096);
    // Holding the length down must not spoil the audio that is there, so a piece one second in is
    // checked for the tone.
    reader->read (&part, 0, part.getNumSamples(), 48000, true, true);
    EXPECT_NEAR (SignalMeter::toneLevel (part, 0, 1000.0, rate, 0, part.getNumSamples()), 0.5, 0.05);
}

TEST (M4aAudioFormat, ALengthClaimedBeyondTheAudioReadsAsSilenceThere)
{
    ToneM4aWithLengths tone ("m4along");
    ASSERT_TRUE (tone.found());
    auto& boxes = tone.boxes;
    const auto rate = ToneM4aWithLengths::rate;
    tone.claimTheLongestDurations();
    // With n entries the last one's time is at 20 + 8 * (n - 1). 20 * 48000 is 960000 units, 20
    // seconds if the track counts in samples. Only this entry changes, so the packets before it
    // keep their times.
    boxes.set32 (tone.stts + 20 + 8 * (boxes.get32 (tone.stts + 12) - 1), 20 * 48000);   // the last packet: 20 s

    Formats formats;
    auto reader = formats.open (boxes.save (tone.folder.getChildFile ("long.m4a")));
    ASSERT_NE (reader, nullptr);
    // Makes sure the long claim was accepted at first. The reads below end by sample 307996, so
    // each lies inside the claimed 480000 or more.
    ASSERT_GT (reader->lengthInSamples, (juce::int64) (10 * rate));

    juce::AudioBuffer<float> part (2, 4096);

    // The tone ends near 96000, so all of these lie past it. The order mixes overlapping steps
    // forward, such as 200000 to 203800, with jumps back and far ahead.
    for (const auto position : { 200000, 203800, 150000, 97000, 300000, 303900 })
    {
        SCOPED_TRACE (position);
        reader->read (&part, 0, part.getNumSamples(), position, true, true);
        // The buffer isn't cleared between reads, so an exact zero also shows that the reader
        // writes the silence itself instead of leaving the samples as they were.
        EXPECT_EQ (part.getMagnitude (0, part.getNumSamples()), 0.0f);
    }

    // Going back into the audio after reading beyond it has to bring the tone back.
    reader->read (&part, 0, part.getNumSamples(), 48000, true, true);
    EXPECT_NEAR (SignalMeter::toneLevel (part, 0, 1000.0, rate, 0, part.getNumSamples()), 0.5, 0.05);

    // Once its end is found, the length is the audio's.
    ASSERT_TRUE (AudioFormats::waitForFinalLength (*reader, 60000));
    EXPECT_NEAR ((double) AudioFormats::settleLength (*reader), 2 * rate, 0.1 * rate) << "the audio ends where its packets do";
}

TEST (M4aAudioFormat, RefusesWhatIsNotMpeg4Audio)
{
    const auto folder = TestEnvironment::makeTempFolder ("m4abad");
    const auto tone = TestWav::render ({}, 2, 48000, 48000.0);
    const auto good = EncodedFixtures::write (folder, "good", ".m4a", tone, 48000.0);
    ASSERT_TRUE (good.existsAsFile());
    const auto wav = EncodedFixtures::write (folder, "wave", ".wav", tone, 48000.0);

    // Apple Lossless keeps its own copy of the sample rate, which the decoder believes.
    const auto lossless = EncodedFixtures::write (folder, "lossless", ".m4a", tone, 48000.0, "alac");
    ASSERT_TRUE (lossless.existsAsFile());
    Mpeg4Boxes boxes (lossless);
    const auto description = boxes.find ("stsd");
    ASSERT_GT (description, 0);
    const auto* bytes = static_cast<const char*> (boxes.data.getData());
    // Looks through the bytes because the box search doesn't go inside "stsd". The first "alac"
    // after it names the sample entry, and the second, searched for from just past the first,
    // names the box with the decoder's settings.
    const auto* entry = std::search (bytes + description, bytes + boxes.data.getSize(), "alac", "alac" + 4);
    const auto* cookie = std::search (entry + 4, bytes + boxes.data.getSize(), "alac", "alac" + 4);
    ASSERT_LT (cookie, bytes + boxes.data.getSize());
    // The pointer stands on the box's type. After those 4 bytes come 4 of version and flags, then
    // the settings, which hold the sample rate 20 bytes in: 4 + 4 + 20 = 28. The next line checks
    // that 48000 really is there before it is overwritten.
    const auto rateOffset = (cookie - bytes) + 28;
    ASSERT_EQ (boxes.get32 (rateOffset), 48000u);
    boxes.set32 (rateOffset, 0x7fffffff);

    Formats formats;
    const juce::File bad[] = {
        boxes.save (folder.getChildFile ("absurd rate.m4a")),
        EncodedFixtures::garbage (folder.getChildFile ("garbage.m4a")),
        EncodedFixtures::truncated (good, 12, folder.getChildFile ("header.m4a")),
        EncodedFixtures::truncated (good, good.getSize() / 2, folder.getChildFile ("half.m4a")),
        EncodedFixtures::truncated (wav, wav.getSize(), folder.getChildFile ("wave.mp4")),
        folder.getChildFile ("empty.m4a"),
    };
    // A juce::File is only a path, so the array can hold it before the file exists. It has to be
    // created before the loop opens it.
    folder.getChildFile ("empty.m4a").create();

    for (const auto& file : bad)
    {
        SCOPED_TRACE (file.getFileName());
        EXPECT_EQ (formats.open (file), nullptr);
    }

    // A stream the caller keeps must survive a refusal.
    FFmpegAudioFormat format (FFmpegAudioReader::Container::mpeg4);
    juce::MemoryBlock data;
    wav.loadFileAsData (data);
    // The stream lives on the stack and reads the block without copying it. The false passed below
    // tells the format not to delete it on failure; deleting it would corrupt memory.
    juce::MemoryInputStream kept (data, false);
    EXPECT_EQ (format.createReaderFor (&kept, false), nullptr);
}

TEST (AudioFormats, EveryManagerReadsEveryExtensionAndTellsM4aFromMp3)
{
    Formats formats;

    for (const auto& extension : EncodedFixtures::extensions())
        EXPECT_NE (formats.manager.findFormatForFileExtension (extension), nullptr) << extension;

    // Readers made from a bare stream try every format in turn: M4A, FLAC and Ogg must not be
    // taken for MP3, nor one of the program's own readers skipped for another.
    const auto folder = TestEnvironment::makeTempFolder ("formats");
    const auto tone = TestWav::render ({}, 2, 48000, 48000.0);

    for (const auto& extension : { ".wav", ".aif", ".flac", ".ogg", ".m4a", ".mp3" })
    {
        const auto file = EncodedFixtures::write (folder, "tone", extension, tone, 48000.0);
        ASSERT_TRUE (file.existsAsFile());
        // A stream carries no file name, so the manager can't choose by extension and offers it to
        // the formats in their registered order. The reader that results has to be of the same
        // format the extension leads to.
        std::unique_ptr<juce::AudioFormatReader> reader (
            formats.manager.createReaderFor (std::make_unique<juce::FileInputStream> (file)));
        ASSERT_NE (reader, nullptr) << extension;
        EXPECT_EQ (reader->getFormatName(),
                   formats.manager.findFormatForFileExtension (extension)->getFormatName());
    }
}

TEST (Mp3AudioFormat, DecodesMp3AtItsPitchLevelAndLength)
{
    // "untagged": plain frames, without the tag that states the length; the length is counted.
    struct Case { int channels; double rate; juce::String codec; };

    for (const auto& c : { Case { 2, 44100.0, {} }, Case { 1, 48000.0, {} }, Case { 2, 48000.0, "untagged" } })
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels at " + juce::String (c.rate) + " " + c.codec);
        const auto folder = TestEnvironment::makeTempFolder ("mp3");
        const auto tone = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, c.channels, (int) (3 * c.rate), c.rate);
        const auto file = EncodedFixtures::write (folder, "tone", ".mp3", tone, c.rate, c.codec);
        ASSERT_TRUE (file.existsAsFile());

        Formats formats;
        auto reader = formats.open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), "MP3 file");
        EXPECT_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        // An MPEG-1 layer III frame holds 1152 samples, so the length may be off by two frames.
        EXPECT_NEAR ((double) reader->lengthInSamples, 3 * c.rate, 2.0 * 1152);

        const auto audio = readAll (*reader);
        expectTheTestToneInEveryChannel (audio, c.rate);
    }
}

TEST (Mp3AudioFormat, AFrameWhoseHeaderStatesAnotherRatePlaysOnPastIt)
{
    // One damaged header in the middle of a download is not a part of another rate joined on:
    // the track goes on to its counted end.
    const auto folder = TestEnvironment::makeTempFolder ("mp3damaged");
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, 6 * 44100, 44100.0);
    // Without the tag the file starts with an audio frame, and the walk below relies on that by
    // starting at byte 0.
    const auto plain = EncodedFixtures::write (folder, "tone", ".mp3", tone, 44100.0, "untagged");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (plain.loadFileAsData (bytes));
    auto* data = static_cast<juce::uint8*> (bytes.getData());

    // Plain MPEG-1 layer III frames at 192 kbit/s and 44.1 kHz, one after another.
    size_t at = 0;
    for (int frame = 0; frame < 100; ++frame)
    {
        // A frame starts with eleven set bits: 0xff and the top three bits of the next byte. The
        // check stops the test as soon as the computed lengths no longer lead from header to
        // header.
        ASSERT_TRUE (at + 4 < bytes.getSize() && data[at] == 0xff && (data[at + 1] & 0xe0) == 0xe0) << "frame " << frame;
        // 144 * 192000 / 44100 is 626 in whole numbers, and the padding bit, the second lowest of
        // the third header byte, adds one more, so frames are 626 or 627 bytes long.
        at += 144 * 192000 / 44100 + ((data[at + 2] >> 1) & 1);
    }

    // Bits 2 and 3 of the third byte choose the sample rate: they are cleared and then set to 01,
    // so 0xb0 becomes 0xb4. At 48 kHz a frame would be 576 bytes, so the damaged header also
    // points to the wrong place for the next one. It lies about 2.6 seconds in.
    data[at + 2] = (juce::uint8) ((data[at + 2] & ~0x0c) | 0x04);   // 48 kHz
    const auto damaged = folder.getChildFile ("damaged.mp3");
    ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));

    Formats formats;
    auto reader = formats.open (damaged);
    ASSERT_NE (reader, nullptr);
    // The cast is to a reference, so it throws if some other reader opened the file. Waiting comes
    // first, then settling, and only then is the length compared.
    ASSERT_TRUE (dynamic_cast<FFmpegAudioReader&> (*reader).waitForFinalLength (120000));
    AudioFormats::settleLength (*reader);
    EXPECT_NEAR ((double) reader->lengthInSamples, 6 * 44100.0, 3.0 * 1152);

    const auto audio = readAll (*reader);
    // Measures one second, from 1.5 to 0.5 seconds before the end. That starts around 4.5 seconds,
    // well after the damaged frame.
    const auto lastSecond = audio.getNumSamples() - (int) (1.5 * 44100.0);
    EXPECT_NEAR (SignalMeter::toneLevel (audio, 0, 1000.0, 44100.0, lastSecond, 44100), 0.5, 0.03);
}

TEST (Mp3AudioFormat, RefusesWhatHoldsNoRunOfMpegAudioFrames)
{
    const auto folder = TestEnvironment::makeTempFolder ("mp3bad");
    const auto tone = TestWav::render ({}, 2, 48000, 48000.0);
    const auto good = EncodedFixtures::write (folder, "good", ".mp3", tone, 48000.0);
    const auto m4a = EncodedFixtures::write (folder, "good", ".m4a", tone, 48000.0);
    ASSERT_TRUE (good.existsAsFile() && m4a.existsAsFile());
    folder.getChildFile ("empty.mp3").create();

    const juce::File bad[] = {
        randomBytes (folder.getChildFile ("noise.mp3"), 50 * 1024, 1),
        randomBytes (folder.getChildFile ("short noise.mp3"), 3000, 2),
        randomBytes (folder.getChildFile ("tiny noise.mp3"), 300, 3),
        EncodedFixtures::garbage (folder.getChildFile ("garbage.mp3")),
        EncodedFixtures::truncated (good, 200, folder.getChildFile ("header.mp3")),
        EncodedFixtures::truncated (m4a, m4a.getSize(), folder.getChildFile ("m4a.mp3")),
        folder.getChildFile ("empty.mp3"),
    };

    // Straight to the format: the manager would hand an M4A named ".mp3" to the M4A reader.
    FFmpegAudioFormat format (FFmpegAudioReader::Container::mpegAudio);

    for (const auto& file : bad)
    {
        SCOPED_TRACE (file.getFileName());
        // The format takes the stream over: true tells it to delete the stream when it refuses the
        // file, so nothing is left for the test to free.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
        EXPECT_EQ (reader, nullptr);
    }

    // Random bytes are nothing to any format.
    Formats formats;
    // Eleven set bits turn up by chance about once in 2048 places, so 50 KB of noise holds some 25
    // spots that look like the start of a frame. Twenty fixed seeds check that such spots alone
    // don't make an MP3.
    for (unsigned seed = 10; seed < 30; ++seed)
        EXPECT_EQ (formats.open (randomBytes (folder.getChildFile ("noise" + juce::String (seed) + ".mp3"), 50 * 1024, seed)), nullptr) << seed;
}

TEST (FFmpegAudioFormat, ALengthBeyondSixtyFourBitsOfSamplesIsRefused)
{
    const auto folder = TestEnvironment::makeTempFolder ("m4aoverflow");
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, 48000, 48000.0);
    const auto file = EncodedFixtures::write (folder, "tone", ".m4a", tone, 48000.0);
    ASSERT_TRUE (file.existsAsFile());
    const auto damaged = EncodedFixtures::withOverflowingLength (file, folder.getChildFile ("overflow.m4a"));
    // A missing file would also open as null, so the refusal below means something only once this
    // one is known to exist.
    ASSERT_TRUE (damaged.existsAsFile());

    Formats formats;
    EXPECT_EQ (formats.open (damaged), nullptr);
}

TEST (FFmpegAudioFormat, OpeningGivesUpAfterItsTimeLimit)
{
    // Each read waits 100 ms, so the M4A header alone would take seconds: the open gives up
    // instead. An MP3 too long to pass in time opens with its length estimated from the part passed.
    const auto folder = TestEnvironment::makeTempFolder ("slowopen");
    const auto rate = 44100.0;
    const auto shortTone = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, 48000, rate);
    const auto longTone = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 2, (int) (60 * rate), rate);
    const auto m4a = EncodedFixtures::write (folder, "short", ".m4a", shortTone, rate);
    const auto mp3 = EncodedFixtures::write (folder, "long", ".mp3", longTone, rate, "untagged");
    ASSERT_TRUE (m4a.existsAsFile() && mp3.existsAsFile());

    // Times the open alone: the stream, file included, is loaded before the clock starts.
    // elapsedMs is overwritten by each call, so it has to be checked before the next one.
    const auto timedOpen = [] (FFmpegAudioReader::Container container, juce::InputStream* stream, double& elapsedMs)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto reader = FFmpegAudioReader::open (stream, container, true);
        elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
        return reader;
    };

    // What the open does after its limit takes little time, but a busy machine can stretch it.
    const auto soonAfterTheLimit = FFmpegAudioReader::openTimeLimitMs + 5000.0;
    double elapsedMs = 0.0;
    EXPECT_EQ (timedOpen (FFmpegAudioReader::Container::mpeg4, new TricklingStream (m4a, 64, 100), elapsedMs), nullptr);
    EXPECT_LT (elapsedMs, soonAfterTheLimit);

    auto reader = timedOpen (FFmpegAudioReader::Container::mpegAudio, new TricklingStream (mp3, 32768, 10), elapsedMs);
    EXPECT_LT (elapsedMs, soonAfterTheLimit);
    ASSERT_NE (reader, nullptr);
    // The length may be an estimate here, so it may be off by 3 seconds in 60, or 5 percent.
    EXPECT_NEAR ((double) reader->lengthInSamples, 60 * rate, 3 * rate);
}

TEST (AudioFormats, AFileOfAnEncodingNotPlayedIsRefusedSayingWhichOne)
{
    const auto folder = TestEnvironment::makeTempFolder ("unsupported");
    const auto source = folder.getChildFile ("s32.wav");
    ASSERT_TRUE (EncodedFixtures::runTool ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                             "sine=frequency=440:duration=0.2:sample_rate=48000", "-c:a", "pcm_s32le",
                                             source.getFullPathName() }));

    // Adds the output path as the last argument, which is why the flac commands below end in "-o".
    // A tool that fails gives an empty File, and the loop's existence check then reports which
    // case it was.
    const auto made = [&] (const juce::String& name, const juce::StringArray& command)
    {
        auto line = command;
        line.add (folder.getChildFile (name).getFullPathName());
        return EncodedFixtures::runTool (line) ? folder.getChildFile (name) : juce::File();
    };
    const auto ffmpeg = [&] (const juce::String& name, const juce::String& codec)
    {
        return made (name, { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName(), "-c:a", codec });
    };

    // The entries are built in the order written, and that matters: the tagged file is made from
    // the deep.flac that the first entry leaves in the folder.
    const struct { juce::File file; const char* text; } cases[] {
        { made ("deep.flac", { "flac", "--silent", "-f", "--lax", source.getFullPathName(), "-o" }),
          "Can't play \"deep\": 32-bit FLAC is not supported" },
        // The readers pass over ID3v2 tags before a FLAC, and read FLAC in Ogg.
        { EncodedFixtures::withBytesBefore (folder.getChildFile ("deep.flac"), EncodedFixtures::id3v2Tag(),
                                            folder.getChildFile ("tagged.flac")),
          "Can't play \"tagged\": 32-bit FLAC is not supported" },
        { made ("deep.ogg", { "flac", "--silent", "-f", "--lax", "--ogg", source.getFullPathName(), "-o" }),
          "Can't play \"deep\": 32-bit FLAC is not supported" },
        { ffmpeg ("adpcm.wav", "adpcm_ms"), "Can't play \"adpcm\": compressed WAV is not supported" },
        { ffmpeg ("voice.ogg", "libopus"), "Can't play \"voice\": Ogg Opus is not supported" },
        { ffmpeg ("ima.aifc", "adpcm_ima_qt"), "Can't play \"ima\": compressed AIFF-C is not supported" },
    };

    Formats formats;

    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.file.existsAsFile()) << c.text;
        const auto opened = AudioFormats::openFile (formats.manager, c.file);
        EXPECT_EQ (opened.reader, nullptr) << c.text;
        EXPECT_EQ (opened.failure, AudioFormats::OpenFailure::unsupported) << c.text;
        // The notice names the file without its extension, so deep.flac and deep.ogg lead to the
        // same text.
        EXPECT_EQ (LoadNotice::refusalText (c.file, opened.failure), c.text);
    }

    // What no format reads is still no audio file.
    const auto garbage = EncodedFixtures::garbage (folder.getChildFile ("text.flac"));
    // The name says FLAC but the content is no audio at all, and that has to be told apart from a
    // known encoding that isn't played.
    EXPECT_EQ (AudioFormats::openFile (formats.manager, garbage).failure, AudioFormats::OpenFailure::notAudio);
}

TEST (AudioFormats, AWavChunkClaimingMoreThanTheFileIsSkippedUnread)
{
    const auto folder = TestEnvironment::makeTempFolder ("wavchunks");
    const auto wav = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (TestWav::write (wav, TestWav::render ({}, 1, 4800, 48000.0), 48000.0));

    // A loop chunk after the audio: honest (36 bytes), or claiming 2 GB of a file that ends here.
    const auto withLoopChunk = [&] (const juce::String& name, juce::uint32 claimedLength)
    {
        juce::MemoryBlock data;
        wav.loadFileAsData (data);
        // The second argument makes the stream add to the bytes already in the block instead of
        // replacing them.
        juce::MemoryOutputStream out (data, true);
        out.write ("smpl", 4);
        out.writeInt ((int) claimedLength);
        // The 36 bytes are written whatever length is claimed, so the two files differ only in
        // that one number.
        out.writeRepeatedByte (0, 36);
        // Flushing trims the block to the bytes written. Its size is used next, and without this
        // it could include spare room.
        out.flush();
        // A RIFF file states its size less the first 8 bytes, least significant byte first, at
        // offset 4. Updating it puts the added chunk inside the RIFF, so that a reader comes
        // across it.
        const auto riffLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (data.getSize() - 8));
        data.copyFrom (&riffLength, 4, 4);
        const auto file = folder.getChildFile (name);
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    };

    Formats formats;
    EXPECT_NE (formats.open (withLoopChunk ("honest.wav", 36)), nullptr);

    {
        // Made just before the open, in a block of its own, so that the later channel test isn't
        // counted.
        AllocationGuard guard (AllocationGuard::OnExit::justCount);
        auto reader = formats.open (withLoopChunk ("crafted.wav", 0x80000000u));
        // 4 << 20 is 4 MiB. Reserving the claimed 0x80000000 bytes, 2 GB, would go far past it.
        EXPECT_LT (guard.largestAllocation(), (size_t) 4 << 20);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 4800);
    }

    // 256 channels claimed in the format chunk of a short file.
    juce::MemoryBlock data;
    wav.loadFileAsData (data);
    auto* bytes = static_cast<char*> (data.getData());
    // From the chunk's name it is 4 bytes to its size, 8 to the format tag and 10 to the 16-bit
    // channel count, least significant byte first.
    const auto* format = std::search (bytes, bytes + data.getSize(), "fmt ", "fmt " + 4);
    ASSERT_LT (format + 11, bytes + data.getSize());
    ASSERT_EQ (juce::ByteOrder::littleEndianShort (format + 10), 1);
    // Sets the high byte of the channel count, which adds 256 to the 1 channel just checked. The
    // search gave a const pointer, so the write goes through the writable one by index.
    bytes[format + 11 - bytes] = 1;
    const auto manyChannels = folder.getChildFile ("channels.wav");
    manyChannels.replaceWithData (data.getData(), data.getSize());
    EXPECT_EQ (formats.open (manyChannels), nullptr);
}

TEST (AudioFormats, AiffChunksBeyondTheSoundAreSkippedUnreadAndTwoFormatsRefused)
{
    const auto folder = TestEnvironment::makeTempFolder ("aiffchunks");
    const auto aiff = EncodedFixtures::write (folder, "tone", ".aif", TestWav::render ({}, 1, 4800, 48000.0), 48000.0);
    ASSERT_TRUE (aiff.existsAsFile());

    // Adds a chunk whose claimed length and entry count needn't match what is there. AIFF numbers
    // are written most significant byte first. The count takes the first 2 of the bytesThere bytes
    // and zeros fill the rest, so bytesThere must be at least 2.
    const auto withChunk = [&] (const juce::String& name, const char* type, juce::uint32 claimedLength,
                                juce::uint16 count, int bytesThere)
    {
        juce::MemoryBlock data;
        aiff.loadFileAsData (data);
        juce::MemoryOutputStream out (data, true);
        out.write (type, 4);
        out.writeIntBigEndian ((int) claimedLength);
        out.writeShortBigEndian ((short) count);
        out.writeRepeatedByte (0, (size_t) bytesThere - 2);
        out.flush();
        // The outer FORM chunk states the file's size less its own 8-byte header, so it has to
        // grow with the added chunk.
        const auto formLength = juce::ByteOrder::swapIfLittleEndian ((juce::uint32) (data.getSize() - 8));
        data.copyFrom (&formLength, 4, 4);
        const auto file = folder.getChildFile (name);
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    };

    Formats formats;
    EXPECT_NE (formats.open (withChunk ("honest.aif", "INST", 20, 0, 20)), nullptr);
    EXPECT_NE (formats.open (withChunk ("one marker.aif", "MARK", 10, 1, 10)), nullptr);

    // A second format chunk: one channel of 4-bit frames, or 256 channels.
    const auto withFormat = [&] (const juce::String& name, juce::uint16 channels, juce::uint16 bits)
    {
        juce::MemoryBlock data;
        aiff.loadFileAsData (data);
        auto* bytes = static_cast<const char*> (data.getData());
        const auto* comm = std::search (bytes, bytes + data.getSize(), "COMM", "COMM" + 4);
        // Copies the whole chunk, 8 bytes of header and 18 of body, before anything is appended,
        // since growing the block could move it and leave comm pointing at freed memory.
        juce::MemoryBlock chunk (comm, 26);
        // The body starts with the channel count at 8; four bytes of frame count follow, and the
        // bits per sample are at 14. 256 channels become the bytes 1 and 0. The original chunk
        // stays as it was, so the file ends up with two.
        chunk[8] = (char) (channels >> 8);   chunk[9] = (char) channels;
        chunk[14] = (char) (bits >> 8);      chunk[15] = (char) bits;
        data.append (chunk.getData(), chunk.getSize());
        const auto formLength = juce::ByteOrder::swapIfLittleEndian ((juce::uint32) (data.getSize() - 8));
        data.copyFrom (&formLength, 4, 4);
        const auto file = folder.getChildFile (name);
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    };

    // An instrument chunk claiming 2 GB; 65535 markers or comments in a few bytes: the sound
    // before them is all that is read.
    for (const auto& file : { withChunk ("instrument.aif", "INST", 0x80000000u, 0, 20),
                              withChunk ("markers.aif", "MARK", 10, 65535, 10),
                              withChunk ("comments.aif", "COMT", 10, 65535, 10) })
    {
        SCOPED_TRACE (file.getFileName());
        AllocationGuard guard (AllocationGuard::OnExit::justCount);
        auto reader = formats.open (file);
        EXPECT_LT (guard.largestAllocation(), (size_t) 4 << 20);
        // One allocation for each of the 65535 claimed entries would break this limit, even if
        // every one of them were small.
        EXPECT_LT (guard.allocations(), 10000);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 4800);
    }

    // A second format chunk, even with frames of half a byte, 256 channels or frames wider than
    // the framework's read buffer: no way to tell which one is meant.
    for (const auto& file : { withFormat ("twice.aif", 1, 24), withFormat ("half a byte.aif", 1, 4),
                              withFormat ("channels.aif", 256, 16), withFormat ("wide frames.aif", 49, 2064),
                              withFormat ("wide samples.aif", 1, 34832) })
    {
        // The first file repeats a plausible format, which shows that a second chunk is enough for
        // a refusal. The others add odd sizes: 1 channel of 4 bits is half a byte a frame, and 49
        // channels of 2064 bits are 49 * 258 = 12642 bytes.
        SCOPED_TRACE (file.getFileName());
        EXPECT_EQ (formats.open (file), nullptr);
    }
}

TEST (AudioFormats, XmlMetadataInAWavNeverReachesJucesXmlParser)
{
    // Documents that read past the end of JUCE's parser's buffer, in the two chunks it parses.
    const auto folder = TestEnvironment::makeTempFolder ("wavxml");
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 1000.0, 0.5f }, 1, 4800, 48000.0);
    const auto wav = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (TestWav::write (wav, tone, 48000.0));

    for (const auto* type : { "axml", "iXML" })
    {
        // The first document ends in 0xe2, which opens a three-byte UTF-8 character with nothing
        // after it. The second has a broken entity and a character reference without digits.
        for (const std::string document : { std::string ("<Z>\xe2"), std::string ("<Z>&<->&#x;") })
        {
            SCOPED_TRACE (juce::String (type) + " " + document);
            juce::MemoryBlock data;
            wav.loadFileAsData (data);
            juce::MemoryOutputStream out (data, true);
            out.write (type, 4);
            out.writeInt ((int) document.size());
            out.write (document.data(), document.size());
            // RIFF chunks are padded to an even length, and the padding isn't counted in the
            // chunk's size. The second document is 11 bytes long and needs it; the first has 4 and
            // doesn't.
            if (document.size() % 2 != 0)
                out.writeByte (0);
            out.flush();
            const auto riffLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (data.getSize() - 8));
            data.copyFrom (&riffLength, 4, 4);
            const auto file = folder.getChildFile ("metadata.wav");
            file.replaceWithData (data.getData(), data.getSize());

            Formats formats;
            auto reader = formats.open (file);
            ASSERT_NE (reader, nullptr);
            const auto audio = readAll (*reader);
            // Opening isn't enough: the audio before the metadata has to come through unchanged
            // too.
            EXPECT_LE (largestDifference (audio, 0, tone, 0, tone.getNumSamples()), 1.0e-5f);
        }
    }
}

// One list of names serves every chooser and drop target: each name of the formats read, and
// each reader its own names, so a file that is what its name says opens with the first reader tried.
TEST (AudioFormats, EveryNameTheFormatsGoByIsOneListForChoosersAndDropTargets)
{
    const juce::StringArray expected { ".wav", ".wave", ".w64", ".aiff", ".aif", ".aifc", ".flac", ".ogg", ".oga",
                                       ".m4a", ".mp4", ".m4b", ".3gp", ".3g2", ".m4v", ".mov",
                                       ".mp3", ".mp2", ".mp1", ".mpa", ".aac" };
    auto listed = AudioFormats::fileExtensions();
    auto sortedExpected = expected;
    // Both lists are sorted so that order doesn't count. A name that is missing, added or listed
    // twice still makes them differ.
    listed.sort (false);
    sortedExpected.sort (false);
    EXPECT_EQ (listed, sortedExpected);

    const auto patterns = juce::StringArray::fromTokens (AudioFormats::fileChooserPatterns(), ";", "");
    // Equal counts, together with the search for each name below, mean that there is one pattern
    // for each extension and nothing else.
    EXPECT_EQ (patterns.size(), expected.size());

    for (const auto& extension : expected)
    {
        EXPECT_TRUE (patterns.contains ("*" + extension)) << extension;
        // The extension is put in capitals and the file name has a space in it, so matching has to
        // ignore case and take only what follows the last dot.
        EXPECT_TRUE (AudioFormats::hasAudioFileExtension ("/music/Dub Plate" + extension.toUpperCase())) << extension;
    }

    // Besides extensions that aren't listed, these include a file simply called "wav" and folders
    // whose names end in an audio extension, with either kind of path separator. Only the last
    // part of the path may decide.
    for (const auto* other : { "/music/a.wv", "/music/a.opus", "/music/a.wma", "/music/a.txt", "/music/wav", "/music/a.wav/readme",
                               "C:\\music.mp3\\readme", "" })
        EXPECT_FALSE (AudioFormats::hasAudioFileExtension (other)) << other;
}
