#include "platform/BoundedWavAudioFormat.h"
#include "platform/FormChunks.h"
#include "platform/PcmFileReader.h"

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

    bool readFormat (juce::InputStream& stream, juce::uint32 length, PcmFileReader::Layout& layout)
    {
        unsigned char body[extensibleFormatBytes] = {};

        if (length < (juce::uint32) formatBytes || stream.read (body, formatBytes) != formatBytes)
            return false;

        const auto tag = juce::ByteOrder::littleEndianShort (body);
        layout.channels = juce::ByteOrder::littleEndianShort (body + 2);
        layout.sampleRate = juce::ByteOrder::littleEndianInt (body + 4);
        layout.bitsPerSample = juce::ByteOrder::littleEndianShort (body + 14);
        layout.littleEndian = true;

        if (tag == extensibleTag)
        {
            const auto extension = extensibleFormatBytes - formatBytes;

            if (length < (juce::uint32) extensibleFormatBytes || stream.read (body + formatBytes, extension) != extension)
                return false;

            // The sample format is a tag followed by the bytes every tag's format shares.
            const auto* sampleFormat = body + 24;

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

    /** The layout of the file's sound; false when the file is not one this format plays. */
    bool readLayout (juce::InputStream& stream, PcmFileReader::Layout& layout)
    {
        const auto fileStart = stream.getPosition();
        unsigned char header[12] = {};

        if (stream.read (header, 12) != 12 || std::memcmp (header + 8, "WAVE", 4) != 0)
            return false;

        const auto riff = std::memcmp (header, "RIFF", 4) == 0;
        const auto largeFile = std::memcmp (header, "RF64", 4) == 0 || std::memcmp (header, "BW64", 4) == 0;

        if (! riff && ! largeFile)
            return false;

        // A writer that streams, or one stopped before it went back to fill in its sizes (a
        // recording cut short by a crash), leaves them at 0: the sound then runs to the end.
        const auto riffBytes = juce::ByteOrder::littleEndianInt (header + 4);
        const auto fileEnd = riffBytes == 0 ? std::numeric_limits<juce::int64>::max()
                                            : fileStart + 8 + (juce::int64) riffBytes;
        juce::int64 largeSoundBytes = -1;
        bool formatFound = false, soundFound = false, sizesFound = false, soundRunsToEnd = false;

        const auto walked = FormChunks::walk (stream, fileStart + 12, fileEnd, FormChunks::ByteOrder::littleEndian,
                                              [&] (const char* type, juce::int64 bodyStart, juce::uint32 length)
        {
            const auto is = [type] (const char* name) { return std::memcmp (type, name, 4) == 0; };

            // Behind a sound of unstated size there are only samples, no chunks.
            if (soundRunsToEnd)
                return true;

            // A large file states its sizes first, in place of the 32-bit fields that cannot hold them.
            if (largeFile && ! std::exchange (sizesFound, true))
            {
                unsigned char sizes[sizesBytes] = {};

                if (! is ("ds64") || length < (juce::uint32) sizesBytes || stream.read (sizes, sizesBytes) != sizesBytes)
                    return false;

                largeSoundBytes = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
                return largeSoundBytes >= 0;
            }

            // Two format or sound chunks leave no way to tell which one is meant.
            if (is ("fmt "))
                return ! std::exchange (formatFound, true) && readFormat (stream, length, layout);

            if (is ("data"))
            {
                if (std::exchange (soundFound, true))
                    return false;

                layout.dataStart = bodyStart;
                layout.dataBytes = largeFile && largeSoundBytes > 0 ? largeSoundBytes : (juce::int64) length;

                if (layout.dataBytes == 0)
                {
                    soundRunsToEnd = true;
                    layout.dataBytes = std::numeric_limits<juce::int64>::max();
                }
            }

            return true;
        });

        return walked && formatFound && soundFound;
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
