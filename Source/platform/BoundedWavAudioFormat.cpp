#include "platform/BoundedWavAudioFormat.h"
#include "platform/FormChunks.h"
#include "platform/PcmFileReader.h"

#include <cstring>
#include <utility>

namespace
{
    constexpr int formatBytes = 16;             // tag, channels, rate, byte rate, block size, bits
    constexpr int extensibleFormatBytes = 40;   // and the extension naming the sample format
    constexpr int sizesBytes = 16;              // RF64: the whole file's size and the sound's

    constexpr juce::uint16 integerTag = 1, floatTag = 3, extensibleTag = 0xfffe;

    // The sample formats an extensible format chunk may name, as the file stores them.
    constexpr unsigned char integerFormat[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    constexpr unsigned char floatFormat[16] = { 3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    constexpr unsigned char ambisonicIntegerFormat[16] = { 1, 0, 0, 0, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0, 0, 0 };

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

            const auto* sampleFormat = body + 24;
            layout.floatingPoint = std::memcmp (sampleFormat, floatFormat, 16) == 0;

            if (! layout.floatingPoint && std::memcmp (sampleFormat, integerFormat, 16) != 0
                && std::memcmp (sampleFormat, ambisonicIntegerFormat, 16) != 0)
                return false;
        }
        else if (tag == floatTag)
        {
            layout.floatingPoint = true;
        }
        else if (tag != integerTag)
        {
            return false;   // compressed: not played
        }

        layout.unsignedBytes = layout.bitsPerSample == 8;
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

        const auto fileEnd = fileStart + 8 + (juce::int64) juce::ByteOrder::littleEndianInt (header + 4);
        juce::int64 largeSoundBytes = -1;
        bool formatFound = false, soundFound = false, sizesFound = false;

        const auto walked = FormChunks::walk (stream, fileStart + 12, fileEnd, FormChunks::ByteOrder::littleEndian,
                                              [&] (const char* type, juce::int64 bodyStart, juce::uint32 length)
        {
            const auto is = [type] (const char* name) { return std::memcmp (type, name, 4) == 0; };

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
            }

            return true;
        });

        return walked && formatFound && soundFound;
    }
}

juce::AudioFormatReader* BoundedWavAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                  bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    const auto start = sourceStream->getPosition();
    PcmFileReader::Layout layout;
    layout.frames = -1;   // the sound chunk's size is the only length a WAV states
    std::unique_ptr<PcmFileReader> reader;

    if (readLayout (*sourceStream, layout))
        reader = PcmFileReader::create (sourceStream, layout, getFormatName());

    if (reader != nullptr)
        return reader.release();

    sourceStream->setPosition (start);

    if (deleteStreamIfOpeningFails)
        delete sourceStream;

    return nullptr;
}

juce::MemoryMappedAudioFormatReader* BoundedWavAudioFormat::createMemoryMappedReader (juce::FileInputStream* stream)
{
    delete stream;
    return nullptr;
}
