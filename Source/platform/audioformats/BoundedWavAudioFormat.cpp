#include "platform/audioformats/BoundedWavAudioFormat.h"
#include "platform/audioformats/FormChunks.h"
#include "platform/audioformats/PcmFileReader.h"

#include <cstring>
#include <limits>
#include <utility>

namespace
{
    constexpr int formatBytes = 16;             // tag, channels, rate, byte rate, block size, bits
    constexpr int extensibleFormatBytes = 40;   // and the extension naming the sample format
    constexpr int sizesBytes = 16;              // RF64: the whole file's size and the sound's

    constexpr juce::uint16 integerTag = 1, floatTag = 3, aLawTag = 6, muLawTag = 7, extensibleTag = 0xfffe;

    // The sample formats an extensible format chunk may name, as the file stores them.
    constexpr unsigned char integerFormat[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    constexpr unsigned char ambisonicIntegerFormat[16] = { 1, 0, 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 };

    /** How the format tag (or the extension's sample format, which starts with a tag) says the
        samples are stored; false for a compressed encoding, which is not played. */
    bool readEncoding (juce::uint16 tag, PcmFileReader::Layout& layout)
    {
        switch (tag)
        {
            case integerTag: return true;
            case floatTag:   layout.floatingPoint = true; return true;
            case aLawTag:    layout.companding = PcmFileReader::Companding::aLaw; return true;
            case muLawTag:   layout.companding = PcmFileReader::Companding::muLaw; return true;
            default:         return false;
        }
    }

    /** A field of the format chunk, in the file's byte order. */
    struct Fields
    {
        const unsigned char* body;
        bool bigEndian;

        juce::uint16 u16 (int at) const { return bigEndian ? juce::ByteOrder::bigEndianShort (body + at) : juce::ByteOrder::littleEndianShort (body + at); }
        juce::uint32 u32 (int at) const { return bigEndian ? juce::ByteOrder::bigEndianInt (body + at) : juce::ByteOrder::littleEndianInt (body + at); }
    };

    bool readFormat (juce::InputStream& stream, juce::uint64 length, bool bigEndian, PcmFileReader::Layout& layout)
    {
        unsigned char body[extensibleFormatBytes] = {};
        const Fields fields { body, bigEndian };

        if (length < (juce::uint64) formatBytes || stream.read (body, formatBytes) != formatBytes)
            return false;

        const auto tag = fields.u16 (0);
        layout.channels = fields.u16 (2);
        layout.sampleRate = fields.u32 (4);
        layout.bitsPerSample = fields.u16 (14);
        layout.littleEndian = ! bigEndian;

        if (tag == extensibleTag)
        {
            const auto extension = extensibleFormatBytes - formatBytes;

            if (length < (juce::uint64) extensibleFormatBytes || stream.read (body + formatBytes, extension) != extension)
                return false;

            // The sample format is a tag followed by the bytes every tag's format shares. RIFX
            // stores the tag in its own byte order and the rest as RIFF does (sox writes it so).
            unsigned char sampleFormat[16] = {};
            std::memcpy (sampleFormat, body + 24, 16);

            if (bigEndian)
                std::swap (sampleFormat[0], sampleFormat[1]);

            const auto ambisonic = std::memcmp (sampleFormat, ambisonicIntegerFormat, 16) == 0;

            if (! ambisonic && (std::memcmp (sampleFormat + 2, integerFormat + 2, 14) != 0
                                || ! readEncoding (juce::ByteOrder::littleEndianShort (sampleFormat), layout)))
                return false;
        }
        else if (! readEncoding (tag, layout))
        {
            return false;   // compressed: not played
        }

        layout.unsignedBytes = layout.bitsPerSample == 8 && layout.companding == PcmFileReader::Companding::none;
        return true;
    }

    /** What the walk of a form's chunks has found. */
    struct Found
    {
        bool format = false, sound = false, sizes = false, soundRunsToEnd = false;
        juce::int64 largeSoundBytes = -1;
    };

    /** The layout of a RIFF, RIFX, RF64 or BW64 file's sound, from the chunks up to formEnd. */
    bool walkForm (juce::InputStream& stream, juce::int64 fileStart, juce::int64 formEnd, bool bigEndian, bool largeFile,
                   PcmFileReader::Layout& layout)
    {
        Found found;
        const auto order = bigEndian ? FormChunks::ByteOrder::bigEndian : FormChunks::ByteOrder::littleEndian;

        const auto walked = FormChunks::walk (stream, fileStart + 12, formEnd, order,
                                              [&] (const char* type, juce::int64 bodyStart, juce::uint32 length)
        {
            const auto is = [type] (const char* name) { return std::memcmp (type, name, 4) == 0; };

            // Behind a sound of unstated size there are only samples, no chunks.
            if (found.soundRunsToEnd)
                return true;

            // A large file states its sizes first, in place of the 32-bit fields that cannot hold them.
            if (largeFile && ! std::exchange (found.sizes, true))
            {
                unsigned char sizes[sizesBytes] = {};

                if (! is ("ds64") || length < (juce::uint32) sizesBytes || stream.read (sizes, sizesBytes) != sizesBytes)
                    return false;

                found.largeSoundBytes = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
                return found.largeSoundBytes >= 0;
            }

            // Two format or sound chunks leave no way to tell which one is meant.
            if (is ("fmt "))
                return ! std::exchange (found.format, true) && readFormat (stream, length, bigEndian, layout);

            if (is ("data"))
            {
                if (std::exchange (found.sound, true))
                    return false;

                layout.dataStart = bodyStart;
                layout.dataBytes = largeFile && found.largeSoundBytes > 0 ? found.largeSoundBytes : (juce::int64) length;

                if (layout.dataBytes == 0)
                {
                    found.soundRunsToEnd = true;
                    layout.dataBytes = std::numeric_limits<juce::int64>::max();
                }
            }

            return true;
        });

        return walked && found.format && found.sound;
    }

    // Wave64 names its form and chunks by GUIDs, whose first four bytes are RIFF's names, and
    // sizes them in 64 bits that count the 24 bytes of their own header.
    constexpr unsigned char wave64Riff[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0, 0 };
    constexpr unsigned char wave64Suffix[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };
    constexpr int wave64HeaderBytes = 40;   // the form's GUID, its size and the GUID "wave"
    constexpr int wave64ChunkHeaderBytes = 24;

    bool isWave64Guid (const unsigned char* guid, const char* name)
    {
        return std::memcmp (guid, name, 4) == 0 && std::memcmp (guid + 4, wave64Suffix, 12) == 0;
    }

    bool readWave64Layout (juce::InputStream& stream, juce::int64 fileStart, PcmFileReader::Layout& layout)
    {
        unsigned char header[wave64HeaderBytes] = {};

        if (! stream.setPosition (fileStart) || stream.read (header, wave64HeaderBytes) != wave64HeaderBytes
            || std::memcmp (header, wave64Riff, 16) != 0 || ! isWave64Guid (header + 24, "wave"))
            return false;

        const auto end = stream.getTotalLength();
        auto position = fileStart + wave64HeaderBytes;
        bool formatFound = false, soundFound = false;

        for (int chunk = 0; chunk < FormChunks::maxChunks && position + wave64ChunkHeaderBytes <= end && ! soundFound; ++chunk)
        {
            unsigned char chunkHeader[wave64ChunkHeaderBytes] = {};

            if (! stream.setPosition (position) || stream.read (chunkHeader, wave64ChunkHeaderBytes) != wave64ChunkHeaderBytes)
                break;

            const auto size = juce::ByteOrder::littleEndianInt64 (chunkHeader + 16);
            const auto bodyStart = position + wave64ChunkHeaderBytes;

            // A writer that streams (ffmpeg to a pipe) cannot go back to fill in the sound's size
            // and leaves the most it holds: the sound runs to the end of the file.
            if (isWave64Guid (chunkHeader, "data") && size > (juce::uint64) std::numeric_limits<juce::int64>::max() / 2)
            {
                soundFound = true;
                layout.dataStart = bodyStart;
                layout.dataBytes = std::numeric_limits<juce::int64>::max();
                break;
            }

            // A size smaller than its own header would walk back or stand still.
            if (size < (juce::uint64) wave64ChunkHeaderBytes || size > (juce::uint64) std::numeric_limits<juce::int64>::max() / 2)
                return false;

            const auto bodyBytes = (juce::int64) size - wave64ChunkHeaderBytes;

            if (isWave64Guid (chunkHeader, "fmt "))
            {
                if (std::exchange (formatFound, true) || ! readFormat (stream, (juce::uint64) bodyBytes, false, layout))
                    return false;
            }
            else if (isWave64Guid (chunkHeader, "data"))
            {
                soundFound = true;
                layout.dataStart = bodyStart;
                layout.dataBytes = bodyBytes;
            }

            // Chunks start on 8-byte boundaries.
            position = bodyStart + ((bodyBytes + 7) & ~(juce::int64) 7);
        }

        return formatFound && soundFound;
    }

    /** The layout of the file's sound; false when the file is not one this format plays. */
    bool readLayout (juce::InputStream& stream, PcmFileReader::Layout& layout)
    {
        const auto fileStart = stream.getPosition();
        const auto unread = layout;
        unsigned char header[12] = {};

        if (stream.read (header, 12) != 12)
            return false;

        if (std::memcmp (header, wave64Riff, 4) == 0)
            return readWave64Layout (stream, fileStart, layout);

        if (std::memcmp (header + 8, "WAVE", 4) != 0)
            return false;

        const auto riff = std::memcmp (header, "RIFF", 4) == 0;
        const auto bigEndian = std::memcmp (header, "RIFX", 4) == 0;
        const auto largeFile = std::memcmp (header, "RF64", 4) == 0 || std::memcmp (header, "BW64", 4) == 0;

        if (! riff && ! bigEndian && ! largeFile)
            return false;

        // A writer that streams, or one stopped before it went back to fill in its sizes (a
        // recording cut short by a crash), leaves them at 0: the sound then runs to the end.
        const auto riffBytes = bigEndian ? juce::ByteOrder::bigEndianInt (header + 4) : juce::ByteOrder::littleEndianInt (header + 4);
        const auto streamEnd = std::numeric_limits<juce::int64>::max();
        const auto formEnd = riffBytes == 0 ? streamEnd : fileStart + 8 + (juce::int64) riffBytes;

        if (walkForm (stream, fileStart, formEnd, bigEndian, largeFile, layout))
            return true;

        // Some writers state a size smaller than the chunks they wrote (8, say, as if the form
        // held nothing): players read on to the end of the file, and so does this one.
        layout = unread;
        return formEnd < stream.getTotalLength() && walkForm (stream, fileStart, streamEnd, bigEndian, largeFile, layout);
    }
}

juce::AudioFormatReader* BoundedWavAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                  bool deleteStreamIfOpeningFails)
{
    PcmFileReader::Layout layout;
    layout.frames = -1;   // the sound chunk's size is the only length a WAV states
    return PcmFileReader::createFromHeader (sourceStream, deleteStreamIfOpeningFails, layout, readLayout, getFormatName());
}

juce::MemoryMappedAudioFormatReader* BoundedWavAudioFormat::createMemoryMappedReader (juce::FileInputStream* stream)
{
    delete stream;
    return nullptr;
}
