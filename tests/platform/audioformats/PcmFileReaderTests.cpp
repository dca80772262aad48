/*
 * Builds small PCM files with known samples, opens them the way the program opens any audio file,
 * and checks what comes back. WAV, AIFF, AIFF-C and RF64 files come from the framework's writers,
 * from ffmpeg, or byte by byte from the helpers here where a test needs a header or a value stated
 * exactly. Each file then goes through open, which registers the formats and returns a reader or
 * null, and the samples read are held against the ones stored. The tests cover accepted layouts,
 * refused ones, sizes left at zero, ffmpeg as a second opinion on float files, and float values
 * out of range.
 */
#include "platform/audioformats/AudioFormats.h"
#include "platform/EncodedFixtures.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    // The headers built by aifcOf, floatWav and rf64 all state this rate, so a test that compares
    // a reader's rate compares it with this constant.
    constexpr double rate = 44100.0;
    constexpr int frames = 3000;

    /** Three channels of different ramps, so a channel or frame out of place shows. */
    juce::AudioBuffer<float> ramps (int channels)
    {
        // Every value is a multiple of 1/128 between -100/128 and 99/128, so even 8 bits can hold
        // it and nothing clips. Channel 1 climbs two steps a frame where channel 0 climbs one: at
        // frame 30 they hold -70/128 and -40/128, so swapped channels differ.
        juce::AudioBuffer<float> audio (channels, frames);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < frames; ++i)
                audio.setSample (channel, i, (float) ((i * (channel + 1)) % 200 - 100) / 128.0f);

        return audio;
    }

    // Null when the file is refused, which is what the refusal test looks for. The manager lasts
    // only for this call while the reader goes on to the caller, so the reader must not lean on
    // the manager afterwards.
    std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        AudioFormats::registerAll (formats);
        return std::move (AudioFormats::openFile (formats, file).reader);
    }

    // The greatest error of any sample over the whole file, so one misplaced sample is enough to
    // fail a test. The buffer is sized from the reader but the loops run over the expected audio:
    // the reader must have at least as many channels and frames as that.
    float largestDifference (juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& expected)
    {
        juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
        reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
        float largest = 0.0f;

        for (int channel = 0; channel < expected.getNumChannels(); ++channel)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (audio.getSample (channel, i) - expected.getSample (channel, i)));

        return largest;
    }

    /** The 80-bit extended float an AIFF format chunk states its rate in. */
    void putExtended (juce::MemoryOutputStream& out, double value)
    {
        // frexp gives a fraction from 0.5 up to 1, so scaling it by 2^64 sets the top bit, which
        // this format stores explicitly. Taking one from the exponent makes up for the fraction
        // starting at 0.5 and not 1. For 44100 the exponent is 16, so 16398 is written, then a
        // mantissa of 0xAC44 followed by zeros. The value must be above zero.
        int exponent = 0;
        const auto mantissa = (juce::uint64) std::ldexp (std::frexp (value, &exponent), 64);
        out.writeShortBigEndian ((short) (exponent - 1 + 16383));
        out.writeInt64BigEndian ((juce::int64) mantissa);
    }

    /** Samples as a file stores them: interleaved, in its byte order and width. */
    void putSamples (juce::MemoryOutputStream& out, const juce::AudioBuffer<float>& audio, int bits, bool floats,
                     bool littleEndian, bool offsetBytes)
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            {
                const auto value = audio.getSample (channel, i);

                if (floats)
                {
                    // The float's bits are copied, not its value converted, so the file holds
                    // exactly the sample given. This branch writes 32 bits a sample whatever
                    // `bits` says.
                    juce::uint32 word = 0;
                    std::memcpy (&word, &value, sizeof (word));
                    littleEndian ? out.writeInt ((int) word) : out.writeIntBigEndian ((int) word);
                    continue;
                }

                // Full scale is 2^(bits - 1), shifted as 64 bits so that a width of 32 does not
                // overflow. At 16 bits, -100/128 becomes -25600, or 0x9C00 in the low half of the
                // word. The offset of 128 is for 8-bit WAV, which is unsigned: there -100 is
                // stored as 28.
                const auto scaled = (juce::int64) std::llround (value * (double) ((juce::int64) 1 << (bits - 1)));
                const auto word = (juce::uint32) (offsetBytes ? scaled + 128 : scaled);

                // Picks the bytes from the low end up for little-endian and from the high end down
                // otherwise. A big-endian 24-bit sample is shifted by 16, 8 and 0; the sign bits
                // above its width are never written.
                for (int b = 0; b < bits / 8; ++b)
                    out.writeByte ((char) (word >> (8 * (littleEndian ? b : bits / 8 - 1 - b))));
            }
    }

    // The width and kind of the samples, apart from the type an AIFF-C header names, so that a
    // test can make the two disagree. `channels` must match the audio passed along with it: the
    // header goes by this number, the samples by the audio.
    struct Layout
    {
        const char* name;
        int channels, bits;
        bool floats;
    };

    /** An AIFF-C file of sample bytes already laid out as `type` stores them. */
    juce::File aifcOf (const juce::File& file, const juce::MemoryBlock& sound, int channels, int numFrames, int bits,
                       const char* type)
    {
        // The FORM size counts what follows it: 4 for AIFC, 30 for the COMM chunk (8 of header and
        // 22 of content: 2 + 4 + 2 + 10 + 4), 16 for the SSND header with its two zero fields,
        // then the sound. No pad byte is added, so the sound must have an even number of bytes.
        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + 30 + 16 + (int) sound.getSize());
        out.write ("AIFCCOMM", 8);
        out.writeIntBigEndian (22);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian (numFrames);
        out.writeShortBigEndian ((short) bits);
        putExtended (out, rate);
        out.write (type, 4);
        out.write ("SSND", 4);
        out.writeIntBigEndian (8 + (int) sound.getSize());
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
        out << sound;
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    juce::File aifc (const juce::File& file, const juce::AudioBuffer<float>& audio, const Layout& layout, const char* type)
    {
        // Of the types used here, "sowt" is the one stored little-endian; the others keep AIFF's
        // big-endian order.
        const auto littleEndian = juce::String (type) == "sowt";
        juce::MemoryOutputStream sound;
        putSamples (sound, audio, layout.bits, layout.floats, littleEndian, false);
        return aifcOf (file, sound.getMemoryBlock(), layout.channels, audio.getNumSamples(), layout.bits, type);
    }

    /** Interleaved values stored as 32 or 64-bit floats, exactly as given: no writer of the
        framework's stands between them and the file. */
    juce::MemoryBlock floatBytes (const std::vector<double>& interleaved, int bits, bool littleEndian)
    {
        juce::MemoryOutputStream out;

        for (const auto value : interleaved)
        {
            if (bits == 64)
            {
                juce::int64 word = 0;
                std::memcpy (&word, &value, sizeof (word));
                littleEndian ? out.writeInt64 (word) : out.writeInt64BigEndian (word);
            }
            else
            {
                // The value must fit a float before it is narrowed, which is why the test leaves
                // 1.0e300 out at 32 bits.
                const auto narrow = (float) value;
                int word = 0;
                std::memcpy (&word, &narrow, sizeof (word));
                littleEndian ? out.writeInt (word) : out.writeIntBigEndian (word);
            }
        }

        return out.getMemoryBlock();
    }

    juce::File floatWav (const juce::File& file, const juce::MemoryBlock& sound, int channels, int bits)
    {
        // The RIFF size is 4 for WAVE, 24 for the format chunk with its header, 8 for the data
        // header, then the sound. Format 3 marks IEEE floats. Stereo at 64 bits gives 16 bytes a
        // frame and 705600 a second.
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (4 + 24 + 8 + (int) sound.getSize());
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (3);
        out.writeShort ((short) channels);
        out.writeInt ((int) rate);
        out.writeInt ((int) rate * channels * bits / 8);
        out.writeShort ((short) (channels * bits / 8));
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt ((int) sound.getSize());
        out << sound;
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    /** RF64 keeps its sizes in its first chunk, with the 32-bit fields left at their largest. */
    juce::File rf64 (const juce::File& file, const juce::AudioBuffer<float>& audio, int bits)
    {
        // Samples are little-endian as in any WAV, and 8-bit ones take the unsigned offset.
        juce::MemoryOutputStream sound;
        putSamples (sound, audio, bits, false, true, bits == 8);

        // The ds64 chunk's 28 bytes are three 64-bit numbers (file size, sound size, frames) and
        // an empty table's 32-bit count. A reader that believed the -1 fields would find
        // 0xFFFFFFFF bytes of sound. For 3000 stereo frames at 24 bits the true sound size is
        // 18000, and the file size stated is 72 more.
        juce::MemoryOutputStream out;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVEds64", 8);
        out.writeInt (28);
        out.writeInt64 ((juce::int64) (4 + 36 + 24 + 8 + sound.getDataSize()));
        out.writeInt64 ((juce::int64) sound.getDataSize());
        out.writeInt64 (audio.getNumSamples());
        out.writeInt (0);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) audio.getNumChannels());
        out.writeInt ((int) rate);
        out.writeInt ((int) rate * audio.getNumChannels() * bits / 8);
        out.writeShort ((short) (audio.getNumChannels() * bits / 8));
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt (-1);
        out << sound.getMemoryBlock();
        file.replaceWithData (out.getData(), out.getDataSize());
        return file;
    }

    /** Where the first chunk with this four-letter id begins in a written file's bytes. */
    size_t chunkStart (const juce::MemoryBlock& bytes, const char* id)
    {
        // When the id is missing the result is the size of the block, which is past its last byte,
        // so callers must know the chunk is there. The id needs four characters.
        const auto* raw = static_cast<const char*> (bytes.getData());
        return (size_t) (std::search (raw, raw + bytes.getSize(), id, id + 4) - raw);
    }
}

TEST (PcmFileReader, ReadsEveryLayoutAsItWasWritten)
{
    const auto folder = TestEnvironment::makeTempFolder ("pcm");

    // The framework's writers: WAV (8-bit unsigned, 32-bit floats, more than two channels in the
    // extensible format chunk) and AIFF, each read back within its resolution.
    for (const auto& layout : { Layout { "8", 1, 8, false }, Layout { "16", 2, 16, false }, Layout { "24", 3, 24, false },
                                Layout { "32", 2, 32, true } })
    {
        const auto audio = ramps (layout.channels);
        // Floats must come back exactly; integers may be off by one and a half steps, which leaves
        // room for the writer's scaling and rounding. That is 1.5/128 at 8 bits. The float case
        // also keeps the shift from reaching 1 << 31, which a positive int cannot hold.
        const auto tolerance = layout.floats ? 0.0f : 1.5f / (float) (1 << (layout.bits - 1));

        for (const auto* extension : { ".wav", ".aif" })
        {
            // The framework's AIFF writer stores integers, so the float layout is tried as WAV
            // alone.
            if (layout.floats && juce::String (extension) == ".aif")
                continue;

            SCOPED_TRACE (juce::String (layout.name) + extension);
            const auto file = folder.getChildFile (juce::String ("ramps") + layout.name + extension);

            if (juce::String (extension) == ".wav")
            {
                ASSERT_TRUE (TestWav::write (file, audio, rate, layout.bits));
            }
            else
            {
                // The writer owns the stream and finishes the header when it is destroyed. It must
                // go at the end of this block, before the file is opened below.
                juce::AiffAudioFormat aiff;
                std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (file.createOutputStream().release(),
                                                                                       rate, (unsigned int) layout.channels,
                                                                                       layout.bits, {}, 0));
                ASSERT_NE (writer, nullptr);
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, frames));
            }

            auto reader = open (file);
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->lengthInSamples, frames);
            EXPECT_EQ ((int) reader->numChannels, layout.channels);
            EXPECT_EQ (reader->sampleRate, rate);
            EXPECT_LE (largestDifference (*reader, audio), tolerance);
        }
    }

    // What those writers do not make: AIFF-C little-endian and float, and RF64.
    const auto stereo = ramps (2);
    const juce::File others[] = {
        aifc (folder.getChildFile ("sowt.aif"), stereo, { "sowt", 2, 16, false }, "sowt"),
        aifc (folder.getChildFile ("fl32.aif"), stereo, { "fl32", 2, 32, true }, "fl32"),
        rf64 (folder.getChildFile ("large.wav"), stereo, 24),
    };

    for (const auto& file : others)
    {
        SCOPED_TRACE (file.getFileName());
        auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, frames);
        // The bound suits the 16-bit sowt file, the coarsest of the three.
        EXPECT_LE (largestDifference (*reader, stereo), 1.5f / 32768.0f);
    }
}

TEST (PcmFileReader, RefusesLayoutsItDoesNotPlay)
{
    const auto folder = TestEnvironment::makeTempFolder ("pcmbad");
    const auto stereo = ramps (2);

    // A format chunk edited in place: channels, bits, rate or the sample format.
    const auto withFormat = [&] (const juce::String& name, int offset, int value, int bytes)
    {
        const auto source = folder.getChildFile ("source.wav");
        // EXPECT and not ASSERT, since ASSERT returns nothing and cannot be used in a lambda that
        // returns a file.
        EXPECT_TRUE (TestWav::write (source, stereo, rate, 16));
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        const auto format = (int) chunkStart (data, "fmt ") + 8;

        // Lowest byte first, as WAV stores its numbers: 1000000 goes in as 40 42 0F 00 in
        // hexadecimal.
        for (int b = 0; b < bytes; ++b)
            data[(size_t) (format + offset + b)] = (char) (value >> (8 * b));

        const auto file = folder.getChildFile (name);
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    };

    // The last two AIFF-C files contradict themselves: 24-bit integers under the 32-bit float
    // type, and 32-bit floats under the 64-bit one.
    const juce::File refused[] = {
        withFormat ("no channels.wav", 2, 0, 2),
        withFormat ("65 channels.wav", 2, 65, 2),
        withFormat ("12 bits.wav", 14, 12, 2),
        withFormat ("16-bit floats.wav", 0, 3, 2),
        withFormat ("64 bits.wav", 14, 64, 2),
        withFormat ("MPEG in a WAV.wav", 0, 0x55, 2),
        withFormat ("no rate.wav", 4, 0, 4),
        withFormat ("a megahertz.wav", 4, 1000000, 4),
        aifc (folder.getChildFile ("ima4.aif"), stereo, { "ima4", 2, 16, false }, "ima4"),
        aifc (folder.getChildFile ("24-bit floats.aif"), stereo, { "fl32", 2, 24, false }, "fl32"),
        aifc (folder.getChildFile ("32-bit fl64.aif"), stereo, { "fl64", 2, 32, true }, "fl64"),
    };

    for (const auto& file : refused)
    {
        SCOPED_TRACE (file.getFileName());
        // Every registered format has its chance at the file, so null means that none of them took
        // it.
        EXPECT_EQ (open (file), nullptr);
    }
}

TEST (PcmFileReader, AWavWhoseSizesWereLeftAtZeroPlaysToItsEnd)
{
    // The framework's writer states the sizes only when it is closed: a recording cut short by a
    // crash keeps the 0 it wrote first, and writers that stream may leave the file's size at 0 too.
    const auto folder = TestEnvironment::makeTempFolder ("pcmzero");
    const auto audio = ramps (2);
    const auto source = folder.getChildFile ("take.wav");
    ASSERT_TRUE (TestWav::write (source, audio, rate, 24));
    juce::MemoryBlock written;
    source.loadFileAsData (written);
    // The size field follows the four letters of the chunk's id.
    const auto dataSize = chunkStart (written, "data") + 4;

    for (const auto fileSizeToo : { false, true })
    {
        SCOPED_TRACE (fileSizeToo ? "file and sound" : "sound");
        // A fresh copy each time round, so the file's size is still right in the first pass and 0
        // in the second. The sound's size is 0 in both.
        auto data = written;
        std::memset (static_cast<char*> (data.getData()) + dataSize, 0, 4);
        if (fileSizeToo)
            std::memset (static_cast<char*> (data.getData()) + 4, 0, 4);

        const auto file = folder.getChildFile ("cut short.wav");
        file.replaceWithData (data.getData(), data.getSize());
        auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        // With no size to go by, the length has to come from the bytes that are there: 18000 of
        // sound at 6 bytes a frame makes 3000 frames.
        EXPECT_EQ (reader->lengthInSamples, frames);
        EXPECT_LE (largestDifference (*reader, audio), 1.5f / 8388608.0f);
    }
}

TEST (PcmFileReader, FloatFilesOfAudioEditorsReadAsFfmpegDecodesThem)
{
    const auto folder = TestEnvironment::makeTempFolder ("pcmeditors");
    const auto audio = ramps (2);

    struct Case { const char* name; const char* extension; const char* codec; };
    for (const auto& c : { Case { "f32", ".aif", "pcm_f32be" }, Case { "f32", ".aifc", "pcm_f32be" },
                           Case { "f64", ".aif", "pcm_f64be" }, Case { "f64", ".wav", "pcm_f64le" } })
    {
        SCOPED_TRACE (juce::String (c.codec) + c.extension);
        const auto file = EncodedFixtures::write (folder, c.name, c.extension, audio, rate, c.codec);
        ASSERT_TRUE (file.existsAsFile());
        const auto reference = EncodedFixtures::decodedByFfmpeg (file);
        // Checked before comparing: a short or empty reference would leave largestDifference
        // little or nothing to compare, and it would pass.
        ASSERT_EQ (reference.getNumSamples(), frames);

        auto reader = open (file);
        ASSERT_NE (reader, nullptr);
        // The framework takes raw samples for integers when this flag is false, and would scale
        // float bits as if they were whole numbers.
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->lengthInSamples, frames);
        EXPECT_EQ (reader->sampleRate, rate);
        // Exact against ffmpeg's decoding of the same file, then close to the ramps themselves, so
        // that a fault both decoders shared would still show.
        EXPECT_EQ (largestDifference (*reader, reference), 0.0f);
        EXPECT_LE (largestDifference (*reader, audio), 1.0f / 32768.0f);
    }
}

TEST (PcmFileReader, FloatSamplesNoTrackHoldsReadAsSilence)
{
    // Full scale and beyond up to the bound is a loud track, played as it is; past it, or not a
    // number at all, the file is damaged or crafted.
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    // `only64` marks values that 32 bits cannot put to the test. 1.0e300 does not fit a float, and
    // 64.000001 would round to 64, which is kept, as floats just above 64 lie about 0.0000076
    // apart.
    struct Value { double stored; bool kept; bool only64 = false; };
    const Value values[] = { { 0.25, true }, { -5.0, true }, { 64.0, true }, { -64.0, true },
                             { 65.0, false }, { 999999.0, false }, { 3.4e38, false }, { -3.4e38, false }, { nan, false },
                             { inf, false }, { -inf, false }, { 1.0e300, false, true }, { 64.000001, false, true } };

    const auto folder = TestEnvironment::makeTempFolder ("pcmsane");

    for (const auto bits : { 32, 64 })
    {
        // Each value on the left and its negation on the right, then a frame of quiet sound that
        // must come through whatever came before it.
        std::vector<double> interleaved;
        std::vector<float> expectedLeft;

        for (const auto& v : values)
        {
            if (v.only64 && bits == 32)
                continue;

            // Two frames for each value, so expectedLeft gains two entries: 65.0 stores (65, -65)
            // and (0.125, -0.125), and 0 and 0.125 are expected on the left. That makes 22 frames
            // at 32 bits and 26 at 64.
            interleaved.insert (interleaved.end(), { v.stored, -v.stored, 0.125, -0.125 });
            expectedLeft.insert (expectedLeft.end(), { v.kept ? (float) v.stored : 0.0f, 0.125f });
        }

        const auto numFrames = (int) expectedLeft.size();
        const juce::File files[] = {
            floatWav (folder.getChildFile ("f" + juce::String (bits) + ".wav"), floatBytes (interleaved, bits, true), 2, bits),
            aifcOf (folder.getChildFile ("f" + juce::String (bits) + ".aifc"), floatBytes (interleaved, bits, false), 2,
                    numFrames, bits, bits == 32 ? "fl32" : "fl64"),
        };

        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName());
            auto reader = open (file);
            ASSERT_NE (reader, nullptr);
            ASSERT_EQ (reader->lengthInSamples, numFrames);

            juce::AudioBuffer<float> read (2, numFrames);
            ASSERT_TRUE (reader->read (&read, 0, numFrames, 0, true, true));

            for (int i = 0; i < numFrames; ++i)
            {
                // A NaN let through fails here, as it equals nothing. On the right a silenced
                // sample is compared with -0.0, which equals 0.0, so either sign of zero passes.
                EXPECT_EQ (read.getSample (0, i), expectedLeft[(size_t) i]) << "frame " << i;
                EXPECT_EQ (read.getSample (1, i), -expectedLeft[(size_t) i]) << "frame " << i;
            }
        }
    }
}
