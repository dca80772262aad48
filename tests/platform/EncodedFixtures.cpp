/*
 * Builds audio test files on disk: ordinary ones encoded by JUCE or by the command-line tools
 * flac, lame and ffmpeg, and odd ones made by editing the bytes of an existing file. Editing
 * functions load the source whole, check that it has the layout they rely on where they need one,
 * patch sizes and check codes to match, and write the result to a separate destination. Failure
 * shows in the returned file: an empty File when a source does not fit, or a path with nothing at
 * it when an encoder fails. Nothing is kept in memory between calls, but some calls use a
 * temporary WAV beside their target, named after it.
 */
#include "platform/EncodedFixtures.h"
#include "support/TestWav.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace EncodedFixtures
{
    namespace
    {
        // Quality is the format's own index into its quality options, so the same number means
        // different things for FLAC and Ogg Vorbis.
        bool writeWithJuce (juce::AudioFormat& format, const juce::File& file,
                            const juce::AudioBuffer<float>& audio, double sampleRate, int bits, int quality)
        {
            // A JUCE file stream opens an existing file at its end, so an older fixture would
            // otherwise stay in front of the new audio.
            file.deleteFile();
            auto stream = file.createOutputStream();

            if (stream == nullptr)
                return false;

            std::unique_ptr<juce::AudioFormatWriter> writer (
                format.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(),
                                        bits, {}, quality));
            if (writer == nullptr)
                return false;

            // Ownership passes only once a writer exists; on the early return above, the
            // unique_ptr still closes the stream. Without the release, both would delete it.
            stream.release();  // owned by the writer now
            return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        // Goes through a 16-bit WAV beside the target, since the tools read files. The codec
        // string picks the variant: empty means the plain encoding for that extension, and in the
        // last branch a name that is not one of the AAC variants is handed to ffmpeg as its
        // encoder.
        bool encodeWithTool (const juce::File& file, const juce::String& extension, const juce::String& codec,
                             const juce::AudioBuffer<float>& audio, double sampleRate)
        {
            const auto source = file.getSiblingFile (file.getFileNameWithoutExtension() + "_source.wav");

            if (! TestWav::write (source, audio, sampleRate, 16))
                return false;

            // Clears an earlier result, so that the existence check at the end can only be met by
            // what this run wrote.
            file.deleteFile();
            bool encoded = false;

            // The flac and lame programs write their usual headers here. The ffmpeg branch for MP3
            // turns off both the Xing frame and the ID3v2 tag, which leaves a file that starts
            // straight with audio frames and states no frame count.
            if (extension == ".flac")
                encoded = runTool (codec == flacNoSeekTable
                                   ? juce::StringArray { "flac", "--silent", "-f", "--no-seektable", "-o", file.getFullPathName(), source.getFullPathName() }
                                   : juce::StringArray { "flac", "--silent", "-f", "-o", file.getFullPathName(), source.getFullPathName() });
            else if (extension == ".mp3" && (codec.isEmpty() || codec == mp3Vbr))
                encoded = runTool (codec.isEmpty() ? juce::StringArray { "lame", "--quiet", "-b", "192", source.getFullPathName(), file.getFullPathName() }
                                               : juce::StringArray { "lame", "--quiet", "-V", "2", source.getFullPathName(), file.getFullPathName() });
            else if (extension == ".mp3")
                encoded = runTool ({ "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName(),
                                 "-c:a", "libmp3lame",
                                 codec == mp3VbrUntagged ? "-q:a" : "-b:a", codec == mp3VbrUntagged ? "2" : "192k",
                                 "-write_xing", "0", "-id3v2_version", "0", file.getFullPathName() });
            else
            {
                // FFmpeg's AAC encoder may leave bands to noise that the decoder makes up from a
                // running state of its own, so a frame would decode differently after a jump than
                // when read through to it; without that, the fixtures show where a jump lands.
                const auto aac = codec.isEmpty() || codec == "aac" || codec == aacFaststart;
                juce::StringArray command { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName(),
                                            "-c:a", aac ? juce::String ("aac") : codec, "-b:a", "192k" };
                if (aac)
                    command.addArray ({ "-aac_pns", "0" });
                // Faststart puts the moov box ahead of the media data; without it ffmpeg writes
                // moov last, which withOverflowingLength depends on.
                if (codec == aacFaststart)
                    command.addArray ({ "-movflags", "+faststart" });
                command.add (file.getFullPathName());
                encoded = runTool (command);
            }

            source.deleteFile();
            return encoded && file.existsAsFile();
        }
    }

    // True only when the program starts, ends within two minutes of its output closing and exits
    // with 0. A tool that is not installed therefore gives false, like one that fails.
    bool runTool (const juce::StringArray& command)
    {
        juce::ChildProcess process;

        if (! process.start (command))
            return false;

        // Reading comes before waiting: a child that fills the pipe blocks until someone empties
        // it, and the wait would then run to its timeout.
        process.readAllProcessOutput();
        return process.waitForProcessToFinish (120000) && process.getExitCode() == 0;
    }

    // Captures a command's standard output as the file. A pipe cannot be sought in, so the encoder
    // cannot go back to fill in lengths in its header once they are known, as it can with a real
    // file. The destination does not exist afterwards if the command fails or writes nothing.
    juce::File writtenToAPipe (const juce::StringArray& command, const juce::File& destination)
    {
        destination.deleteFile();
        juce::ChildProcess process;

        // Only standard output is asked for, so that messages on the error stream cannot get mixed
        // into the binary data.
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return destination;

        juce::MemoryOutputStream written;
        char buffer[65536];

        for (;;)
        {
            const auto got = process.readProcessOutput (buffer, (int) sizeof (buffer));

            if (got <= 0)
                break;

            written.write (buffer, (size_t) got);
        }

        if (process.waitForProcessToFinish (120000) && process.getExitCode() == 0 && written.getDataSize() > 0)
            destination.replaceWithData (written.getData(), written.getDataSize());

        return destination;
    }

    juce::File flacWrittenToAPipe (const juce::File& source, const juce::File& destination)
    {
        return writtenToAPipe ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-i", source.getFullPathName(),
                                 "-c:a", "flac", "-f", "flac", "-" },
                               destination);
    }

    // Changes the length a FLAC states without touching its audio frames, so header and content
    // can disagree. Only the low 36 bits of the count are used.
    juce::File withStatedFlacSamples (const juce::File& source, juce::int64 samples, const juce::File& destination)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        auto* bytes = static_cast<unsigned char*> (data.getData());

        // "fLaC", the header of the first block (STREAMINFO), then its block sizes and frame sizes:
        // the count of samples is the last 36 bits of the 8 bytes after those.
        constexpr size_t countAt = 4 + 4 + 10;

        if (data.getSize() < countAt + 8 || std::memcmp (bytes, "fLaC", 4) != 0 || (bytes[4] & 0x7f) != 0)
            return {};

        // The upper half of this byte belongs to the bits per sample and must stay. For a count of
        // 2^32 + 5 the low half becomes 1 and the four bytes after it 0, 0, 0, 5.
        bytes[countAt + 3] = (unsigned char) ((bytes[countAt + 3] & 0xf0) | ((samples >> 32) & 0x0f));

        for (int i = 0; i < 4; ++i)
            bytes[countAt + 4 + (size_t) i] = (unsigned char) ((samples >> (24 - 8 * i)) & 0xff);

        destination.replaceWithData (data.getData(), data.getSize());
        return destination;
    }

    namespace
    {
        // Check byte of a FLAC frame header: polynomial 0x07, highest bit first, starting from 0.
        // It covers everything in the header before itself.
        juce::uint8 flacCrc8 (const juce::uint8* bytes, size_t count)
        {
            juce::uint8 crc = 0;

            for (size_t i = 0; i < count; ++i)
            {
                crc ^= bytes[i];
                for (int bit = 0; bit < 8; ++bit)
                    crc = (juce::uint8) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
            }

            return crc;
        }

        // Check word at the end of a FLAC frame: polynomial 0x8005, highest bit first, starting
        // from 0, over the whole frame including its header's check byte. tagCrc uses the same
        // polynomial in the opposite bit order, so the two are not interchangeable.
        juce::uint16 flacCrc16 (const juce::uint8* bytes, size_t count)
        {
            juce::uint16 crc = 0;

            for (size_t i = 0; i < count; ++i)
            {
                crc ^= (juce::uint16) (bytes[i] << 8);
                for (int bit = 0; bit < 8; ++bit)
                    crc = (juce::uint16) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
            }

            return crc;
        }

        /** A FLAC frame number or sample number as its header codes it (as UTF-8 codes characters, to 36 bits). */
        std::vector<juce::uint8> flacCodedNumber (juce::uint64 number)
        {
            if (number < 0x80)
                return { (juce::uint8) number };

            int extra = 1;
            // With n extra bytes there is room for 5n + 6 bits: 11 for one, 16 for two, up to 36
            // for six. 4096 is past 2^11 but under 2^16, so it takes two.
            while (extra < 6 && number >= ((juce::uint64) 1 << (6 * extra + 6 - extra)))
                ++extra;

            std::vector<juce::uint8> coded ((size_t) extra + 1);
            // Fills from the back, six bits a byte, leaving the top bits in number for the first
            // byte. For 4096 the last two bytes become 0x80 and 0x80 and 1 is left.
            for (int i = extra; i > 0; --i, number >>= 6)
                coded[(size_t) i] = (juce::uint8) (0x80 | (number & 0x3f));

            // The shift puts extra + 1 leading ones in the low byte, which tells a reader how many
            // bytes there are. With two extra bytes that is 0xe0, so 4096 comes out as e1 80 80.
            coded[0] = (juce::uint8) ((0xff00 >> (extra + 1)) | number);
            return coded;
        }

        struct FlacFrameHeader
        {
            size_t bytes = 0;         // sync, codes, number, their own extra bytes and the check byte
            size_t numberBytes = 0;
            juce::uint64 number = 0;
        };

        /** The FLAC frame header at `at`; nothing when no valid header is there. */
        std::optional<FlacFrameHeader> flacFrameHeaderAt (const juce::uint8* bytes, size_t size, size_t at)
        {
            // Accepts the sync code with either value of its last bit, which says whether blocks
            // are fixed (0xf8) or variable (0xf9) in size.
            if (at + 6 > size || bytes[at] != 0xff || (bytes[at + 1] & 0xfe) != 0xf8)
                return std::nullopt;

            const auto first = bytes[at + 4];
            int extra = 0;
            // Counts the leading ones of the coded number's first byte: none means a single byte
            // holding 7 bits, 0xe1 gives three bytes. Exactly one leading one marks a continuation
            // byte, which cannot start a number.
            while (extra < 7 && (first & (0x80 >> extra)) != 0)
                ++extra;

            if (extra == 1 || extra > 7)
                return std::nullopt;

            const auto numberBytes = (size_t) juce::jmax (1, extra);
            juce::uint64 number = (juce::uint64) (first & (0x7f >> extra));

            for (size_t i = 1; i < numberBytes; ++i)
                number = (number << 6) | (bytes[at + 4 + i] & 0x3f);

            const auto blockCode = bytes[at + 2] >> 4, rateCode = bytes[at + 2] & 15;
            // Some block size and sample rate codes mean that the value itself follows the number,
            // in one or two bytes. With codes that need none and a one-byte number, length is 5
            // and the whole header is 6 bytes with its check byte.
            auto length = 4 + numberBytes + (blockCode == 6 ? 1u : blockCode == 7 ? 2u : 0u)
                        + (rateCode == 12 ? 1u : (rateCode == 13 || rateCode == 14) ? 2u : 0u);

            // The sync pattern can turn up by chance inside compressed audio; the check byte weeds
            // out most such matches.
            if (at + length + 1 > size || flacCrc8 (bytes + at, length) != bytes[at + length])
                return std::nullopt;

            return FlacFrameHeader { length + 1, numberBytes, number };
        }
    }

    // Turns a FLAC of fixed blocks into one marked as variable, where each frame header gives a
    // sample position. The compressed audio is copied as it is, but headers change length, so both
    // check codes are made again. Returns an empty File if the frames are not numbered 0, 1, 2 and
    // so on without a gap.
    juce::File withVariableFlacBlocks (const juce::File& source, const juce::File& destination)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        const auto* bytes = static_cast<const juce::uint8*> (data.getData());
        const auto size = data.getSize();

        if (size < 42 || std::memcmp (bytes, "fLaC", 4) != 0)
            return {};

        // The metadata blocks go as they are; the block size of a stream of fixed blocks is in
        // its stream information.
        const auto blockSize = (juce::uint64) ((bytes[8 + 2] << 8) | bytes[8 + 3]);
        size_t at = 4;

        // The top bit of a block's first byte marks the last metadata block, and the next three
        // bytes give its length without these four. When the loop ends, at is the first audio
        // frame.
        for (bool last = false; ! last && at + 4 <= size;)
        {
            last = (bytes[at] & 0x80) != 0;
            at += 4 + (((size_t) bytes[at + 1] << 16) | ((size_t) bytes[at + 2] << 8) | bytes[at + 3]);
        }

        juce::MemoryOutputStream out;
        out.write (bytes, at);

        for (juce::uint64 frame = 0; at < size; ++frame)
        {
            const auto header = flacFrameHeaderAt (bytes, size, at);
            if (! header.has_value() || header->number != frame)
                return {};

            // Frames do not state their length, so the end of one is found by looking for the
            // next. Asking for the following number as well as a valid check byte makes a false
            // match in the audio far less likely.
            const auto startsTheNext = [&] (size_t byte) {
                const auto found = flacFrameHeaderAt (bytes, size, byte);
                return found.has_value() && found->number == frame + 1;
            };

            auto next = at + header->bytes;
            // The last frame has no successor, so the search stops at the end of the data and that
            // frame takes all that is left.
            while (next < size && ! startsTheNext (next))
                ++next;

            // Its header states the sample it starts at, not its number.
            std::vector<juce::uint8> rewritten { 0xff, 0xf9, bytes[at + 2], bytes[at + 3] };
            // Frame 2 of 4096-sample blocks starts at sample 8192, coded e2 80 80: three bytes
            // where the frame number took one.
            const auto number = flacCodedNumber (frame * blockSize);
            rewritten.insert (rewritten.end(), number.begin(), number.end());
            // Carries over the block size and sample rate bytes that may follow the number, but
            // not the old check byte, which no longer fits.
            rewritten.insert (rewritten.end(), bytes + at + 4 + header->numberBytes, bytes + at + header->bytes - 1);
            rewritten.push_back (flacCrc8 (rewritten.data(), rewritten.size()));
            // Stops two bytes short of the next frame to drop the old CRC-16; the new one must be
            // computed after the header is final, as it covers that too.
            rewritten.insert (rewritten.end(), bytes + at + header->bytes, bytes + next - 2);
            const auto crc = flacCrc16 (rewritten.data(), rewritten.size());
            rewritten.push_back ((juce::uint8) (crc >> 8));
            rewritten.push_back ((juce::uint8) (crc & 0xff));
            out.write (rewritten.data(), rewritten.size());
            at = next;
        }

        destination.replaceWithData (out.getData(), out.getDataSize());
        return destination;
    }

    juce::StringArray extensions()
    {
        return { ".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".mp4" };
    }

    // Picks the encoder from extension and codec. The returned path is the same on success and
    // failure, so a caller has to look whether the file exists; a partial file is removed to keep
    // that test meaningful.
    juce::File write (const juce::File& folder, const juce::String& name, const juce::String& extension,
                      const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& codec)
    {
        const auto file = folder.getChildFile (name + extension);
        bool written = false;

        // A codec named for a WAV or AIFF is ffmpeg's (pcm_f64le, pcm_f32be...), as editors write them.
        if (extension == ".wav" && codec.isEmpty())
            written = TestWav::write (file, audio, sampleRate, 24);
        else if ((extension == ".aif" || extension == ".aiff") && codec.isEmpty())
        {
            juce::AiffAudioFormat aiff;
            written = writeWithJuce (aiff, file, audio, sampleRate, 24, 0);
        }
        else if (extension == ".flac" && codec.isEmpty())
        {
            juce::FlacAudioFormat flac;
            written = writeWithJuce (flac, file, audio, sampleRate, 24, 5);
        }
        else if (extension == ".ogg")
        {
            juce::OggVorbisAudioFormat ogg;
            written = writeWithJuce (ogg, file, audio, sampleRate, 16, 8);
        }
        else
            written = encodeWithTool (file, extension, codec, audio, sampleRate);

        if (! written)
            file.deleteFile();

        return file;
    }

    juce::AudioBuffer<float> decodedByFfmpeg (const juce::File& file, const juce::String& decoder)
    {
        const auto decoded = file.getSiblingFile (file.getFileNameWithoutExtension() + "_decoded.wav");
        decoded.deleteFile();

        juce::StringArray command { "ffmpeg", "-nostdin", "-y", "-loglevel", "error" };

        // ffmpeg applies an option to the next file named, so a decoder has to come before -i; the
        // same option after it picks the output's encoder.
        if (decoder.isNotEmpty())
            command.addArray ({ "-c:a", decoder });

        // Float samples keep what the decoder produced, with no rounding to integers and no
        // clipping of peaks beyond full scale. The result is an empty buffer if ffmpeg fails.
        command.addArray ({ "-i", file.getFullPathName(), "-c:a", "pcm_f32le", decoded.getFullPathName() });

        if (! runTool (command))
            return {};

        auto audio = TestWav::read (decoded);
        decoded.deleteFile();
        return audio;
    }

    // Keeps the first bytes of the source; a count beyond its size gives a plain copy.
    juce::File truncated (const juce::File& source, juce::int64 bytes, const juce::File& destination)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        data.setSize ((size_t) juce::jmin ((juce::int64) data.getSize(), bytes));
        destination.replaceWithData (data.getData(), data.getSize());
        return destination;
    }

    juce::File garbage (const juce::File& destination)
    {
        juce::String text;

        for (int i = 0; i < 400; ++i)
            text << "this is not audio, line " << i << "\n";

        destination.replaceWithText (text);
        return destination;
    }

    // Rewrites an MP4's mdhd box from version 0, with 32-bit times, to version 1, with 64-bit
    // ones, to state an enormous duration. The box grows by 12 bytes, so the sizes of the boxes
    // around it must grow too.
    juce::File withOverflowingLength (const juce::File& source, const juce::File& destination)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        auto* bytes = static_cast<juce::uint8*> (data.getData());
        const auto size = (juce::int64) data.getSize();

        // Finds the first place a type name occurs, by plain search and not by walking the box
        // tree, and returns the start of its box: the size field, four bytes before the name.
        const auto find = [&] (const char* type) -> juce::int64
        {
            for (juce::int64 i = 4; i + 4 <= size; ++i)
                if (std::memcmp (bytes + i, type, 4) == 0)
                    return i - 4;
            return -1;
        };
        const auto put = [] (juce::uint8* at, juce::uint64 value, int count)
        {
            for (int i = 0; i < count; ++i)
                at[i] = (juce::uint8) (value >> (8 * (count - 1 - i)));
        };

        const juce::int64 boxes[] = { find ("moov"), find ("trak"), find ("mdia"), find ("mdhd") };
        const auto mdhd = boxes[3], stts = find ("stts"), edts = find ("edts"), mdat = find ("mdat");
        // The media data must come before moov. Chunk offsets count from the start of the file, so
        // bytes added inside moov would shift the audio away from them if it came later.
        if (std::any_of (std::begin (boxes), std::end (boxes), [] (auto b) { return b < 0; })
            || stts < 0 || edts < 0 || mdat < 0 || mdat > boxes[0] || bytes[mdhd + 8] != 0)
            return {};

        // No edit list and packets that take no time, so the track's own header alone states the
        // length: 2^62 seconds, widened to 64 bits.
        std::memcpy (bytes + edts + 4, "free", 4);
        for (juce::uint32 i = 0; i < juce::ByteOrder::bigEndianInt (bytes + stts + 12); ++i)
            put (bytes + stts + 20 + 8 * i, 0, 4);

        juce::MemoryOutputStream out;
        // The 20 bytes after the box's size and type (version, two times, time scale, duration)
        // are replaced by 32. A time scale of 1 makes the duration count in seconds. Copying
        // resumes at offset 28, with the language field.
        out.write (bytes, (size_t) mdhd + 8);
        juce::uint8 header[32] = { 1, 0, 0, 0 };
        put (header + 20, 1, 4);
        put (header + 24, (juce::uint64) 1 << 62, 8);
        out.write (header, sizeof (header));
        out.write (bytes + mdhd + 28, (size_t) (size - mdhd - 28));

        auto widened = out.getMemoryBlock();
        auto* edited = static_cast<juce::uint8*> (widened.getData());
        // These positions are still right in the new data, as each box starts before the inserted
        // bytes.
        for (const auto box : boxes)
            put (edited + box, juce::ByteOrder::bigEndianInt (edited + box) + 12, 4);

        destination.replaceWithData (widened.getData(), widened.getSize());
        return destination;
    }

    // Puts the files end to end byte for byte, so each part keeps its own headers and tags in the
    // middle of the result.
    juce::File joined (const juce::Array<juce::File>& parts, const juce::File& destination)
    {
        juce::MemoryOutputStream out;

        for (const auto& part : parts)
        {
            juce::MemoryBlock data;
            part.loadFileAsData (data);
            out.write (data.getData(), data.getSize());
        }

        destination.replaceWithData (out.getData(), out.getDataSize());
        return destination;
    }

    juce::File withBytesBefore (const juce::File& source, const juce::MemoryBlock& bytes, const juce::File& destination)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        juce::MemoryBlock result (bytes);
        result.append (data.getData(), data.getSize());
        destination.replaceWithData (result.getData(), result.getSize());
        return destination;
    }

    namespace
    {
        // Reads four bytes, highest first, as MP3 headers and tag fields are stored. There is no
        // range check: the caller must know that at + 4 is within the data.
        juce::uint32 wordAt (const juce::MemoryBlock& data, size_t at)
        {
            const auto* bytes = static_cast<const juce::uint8*> (data.getData()) + at;
            return ((juce::uint32) bytes[0] << 24) | ((juce::uint32) bytes[1] << 16) | ((juce::uint32) bytes[2] << 8) | bytes[3];
        }

        void putWordAt (juce::MemoryBlock& data, size_t at, juce::uint32 word)
        {
            for (int i = 0; i < 4; ++i)
                data[at + (size_t) i] = (char) (word >> (24 - 8 * i));
        }

        /** Bytes of a Layer III frame (MPEG-1, 2 or 2.5) with this header, 0 when it is none. */
        int layer3FrameBytes (juce::uint32 word)
        {
            static constexpr int kbps[2][16] = { { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
                                                 { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 } };
            static constexpr int rates[4] = { 44100, 48000, 32000, 0 };

            const auto version = (word >> 19) & 3;   // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5

            // The mask tests the eleven sync bits and the two layer bits together; version 1 is a
            // reserved value.
            if ((word & 0xffe60000u) != 0xffe20000u || version == 1)
                return 0;

            const auto mpeg1 = version == 3;
            const auto bitrate = kbps[mpeg1 ? 1 : 0][(word >> 12) & 15] * 1000;
            const auto rate = rates[(word >> 10) & 3] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
            // MPEG-1 at 192 kbit/s and 44100 Hz gives 144 * 192000 / 44100 = 626 bytes, or 627
            // with the padding bit. Bitrate indexes 0 and 15 and rate index 3 are zero in the
            // tables and so count as no frame.
            return bitrate > 0 && rate > 0 ? (mpeg1 ? 144 : 72) * bitrate / rate + (int) ((word >> 9) & 1) : 0;
        }

        /** Where each frame of an MP3 of Layer III frames from its first byte starts. */
        std::vector<size_t> layer3FrameStarts (const juce::MemoryBlock& data)
        {
            std::vector<size_t> starts;

            // Steps by computed length and stops at the first word that is no header. A file with
            // a tag in front yields an empty list, and a tag at the end is left out.
            for (size_t at = 0; at + 4 <= data.getSize();)
            {
                const auto bytes = layer3FrameBytes (wordAt (data, at));
                if (bytes == 0)
                    break;
                starts.push_back (at);
                at += (size_t) bytes;
            }

            return starts;
        }

        /** CRC-16 as the encoder tag's check word is made (polynomial 0x8005, bits reversed). */
        juce::uint16 tagCrc (const juce::uint8* bytes, int count)
        {
            juce::uint16 crc = 0;

            for (int i = 0; i < count; ++i)
            {
                crc ^= bytes[i];

                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc & 1) != 0 ? (juce::uint16) ((crc >> 1) ^ 0xa001) : (juce::uint16) (crc >> 1);
            }

            return crc;
        }
    }

    juce::File withFrameHeaderChanged (const juce::File& source, int frame, juce::uint32 mask, const juce::File& destination)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        const auto starts = layer3FrameStarts (data);

        if (frame < 0 || (size_t) frame >= starts.size())
            return {};

        // The mask is XORed in, so its set bits flip and the rest stay. The file keeps its length;
        // frame 0 is the encoder's tag frame where there is one.
        putWordAt (data, starts[(size_t) frame], wordAt (data, starts[(size_t) frame]) ^ mask);
        destination.replaceWithData (data.getData(), data.getSize());
        return destination;
    }

    // Damages about one in inEvery frame headers by a single bit each. The same seed and source
    // give the same file, so a failing case can be repeated. Frame positions are collected before
    // any flip, since a changed header can imply another length.
    juce::File withFrameHeadersFlipped (const juce::File& source, int inEvery, int seed, const juce::File& destination)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        const auto starts = layer3FrameStarts (data);
        juce::Random random (seed);

        // The first frames stay whole, so that the file is still known for an MP3. The bits of
        // the version, the rate and the channel mode stay too: a frame of another rate or channel
        // count ffmpeg's own program resamples or mixes into the rest, which no reader's decode is.
        constexpr juce::uint32 keptBits = (3u << 19) | (3u << 10) | (3u << 6);

        for (size_t frame = 8; frame < starts.size(); ++frame)
        {
            if (random.nextInt (inEvery) != 0)
                continue;

            auto bit = random.nextInt (32);
            while ((keptBits & (1u << bit)) != 0)
                bit = random.nextInt (32);

            putWordAt (data, starts[frame], wordAt (data, starts[frame]) ^ (1u << bit));
        }

        if (starts.size() < 16)
            return {};

        destination.replaceWithData (data.getData(), data.getSize());
        return destination;
    }

    juce::File withTagFrameCountScaled (const juce::File& source, double share, const juce::File& destination)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        const auto first = layer3FrameBytes (data.getSize() >= 4 ? wordAt (data, 0) : 0);
        const auto* bytes = static_cast<const juce::uint8*> (data.getData());

        // Stereo MPEG-1: the tag follows 32 bytes of side information; its check word covers the
        // frame's first 190 bytes.
        constexpr size_t tag = 4 + 32;
        // A first frame of at least 192 bytes has room for the check word at 190 and 191. Bit 0 of
        // the flags after the name says that a frame count is present at all.
        if (first < 192 || (std::memcmp (bytes + tag, "Xing", 4) != 0 && std::memcmp (bytes + tag, "Info", 4) != 0)
            || (wordAt (data, tag + 4) & 1) == 0)
            return {};

        // The count lies within the bytes the check word covers, so it has to be changed first. A
        // share of 0.5 turns 1000 frames into 500.
        putWordAt (data, tag + 8, (juce::uint32) std::lround (wordAt (data, tag + 8) * share));
        const auto crc = tagCrc (static_cast<const juce::uint8*> (data.getData()), 190);
        data[190] = (char) (crc >> 8);
        data[191] = (char) (crc & 0xff);
        destination.replaceWithData (data.getData(), data.getSize());
        return destination;
    }

    juce::MemoryBlock id3v1Tag()
    {
        // An ID3v1 tag is always 128 bytes. "TAG" takes three and the title the next ten; the zero
        // fill leaves the remaining fields blank.
        juce::MemoryBlock tag (128, true);
        std::memcpy (tag.getData(), "TAGFirst part", 13);
        return tag;
    }

    juce::MemoryBlock id3v2Tag()
    {
        juce::MemoryOutputStream out;
        const char title[] = "\x03Second part";
        const auto frameBytes = (int) sizeof (title) - 1;
        // The size counts the 10-byte frame header and the text but not the tag's own 10-byte
        // header: 10 + 12 = 22 here, in a tag of 32 bytes.
        const auto tagBytes = 10 + frameBytes;

        out.write ("ID3\x03\x00\x00", 6);
        // The tag size is stored seven bits to a byte, so that no byte has its top bit set and
        // could look like an MP3 sync.
        for (const auto shift : { 21, 14, 7, 0 })
            out.writeByte ((char) ((tagBytes >> shift) & 0x7f));

        out.write ("TIT2", 4);
        out.writeIntBigEndian (frameBytes);
        out.writeShort (0);
        out.write (title, (size_t) frameBytes);
        return out.getMemoryBlock();
    }

    // Random pixels hardly compress, so the PNG's size grows with width times height. The fixed
    // seed gives the same picture on each run.
    juce::File noisePicture (const juce::File& destination, int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, false);
        juce::Random random (58);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

        // As with the audio files, a JUCE output stream would add to an existing picture instead
        // of replacing it.
        destination.deleteFile();
        juce::FileOutputStream out (destination);
        juce::PNGImageFormat png;

        if (! out.openedOk() || ! png.writeImageToStream (image, out))
            destination.deleteFile();

        return destination;
    }
}
