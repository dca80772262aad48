#include "platform/audioformats/BoundedAiffAudioFormat.h"
#include "platform/audioformats/FormChunks.h"
#include "platform/audioformats/PcmFileReader.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace
{
    constexpr int formatBytes = 18;             // channels, frames, bits, rate
    constexpr int formatWithTypeBytes = 22;     // and AIFF-C's compression type
    constexpr int soundHeaderBytes = 8;         // offset and block size

    /** The 80-bit extended float of the format chunk; 0 for what is no positive finite number. */
    double extendedToDouble (const unsigned char* bytes)
    {
        const auto exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];

        if ((bytes[0] & 0x80) != 0 || exponent == 0x7fff)
            return 0.0;

        juce::uint64 mantissa = 0;

        for (int i = 2; i < 10; ++i)
            mantissa = (mantissa << 8) | bytes[i];

        return std::ldexp ((double) mantissa, exponent - 16383 - 63);
    }

    bool readEncoding (const unsigned char* type, PcmFileReader::Layout& layout)
    {
        const auto is = [type] (const char* name) { return std::memcmp (type, name, 4) == 0; };

        if (is ("NONE") || is ("twos"))
            return true;

        if (is ("sowt"))
        {
            layout.littleEndian = true;
            return true;
        }

        // Integers of the width the type names, whatever the format chunk states.
        if (is ("in24") || is ("in32"))
        {
            layout.bitsPerSample = is ("in24") ? 24 : 32;
            return true;
        }

        // A byte a sample, whatever width the format chunk states: writers state 8 or the 16
        // bits the codes expand to.
        const auto aLaw = is ("alaw") || is ("ALAW");

        if (aLaw || is ("ulaw") || is ("ULAW"))
        {
            layout.companding = aLaw ? PcmFileReader::Companding::aLaw : PcmFileReader::Companding::muLaw;
            layout.bitsPerSample = 8;
            return true;
        }

        // A float type names its width: a format chunk stating another one is damaged.
        const auto floatBits = is ("fl32") || is ("FL32") ? 32u : (is ("fl64") || is ("FL64") ? 64u : 0u);

        if (floatBits != 0)
        {
            layout.floatingPoint = true;
            return layout.bitsPerSample == floatBits;
        }

        return false;   // compressed: not played
    }

    bool readFormat (juce::InputStream& stream, juce::uint32 length, bool compressionStated,
                     PcmFileReader::Layout& layout)
    {
        // An AIFF-C format chunk too short to name its compression holds plain samples.
        const auto withType = compressionStated && length >= (juce::uint32) formatWithTypeBytes;
        const auto wanted = withType ? formatWithTypeBytes : formatBytes;
        unsigned char body[formatWithTypeBytes] = {};

        if (length < (juce::uint32) formatBytes || stream.read (body, wanted) != wanted)
            return false;

        layout.channels = juce::ByteOrder::bigEndianShort (body);
        layout.frames = juce::ByteOrder::bigEndianInt (body + 2);
        layout.bitsPerSample = juce::ByteOrder::bigEndianShort (body + 6);
        layout.sampleRate = extendedToDouble (body + 8);
        layout.littleEndian = false;

        return ! withType || readEncoding (body + 18, layout);
    }

    bool readSound (juce::InputStream& stream, juce::int64 bodyStart, juce::uint32 length,
                    PcmFileReader::Layout& layout)
    {
        unsigned char header[soundHeaderBytes] = {};

        if (length < (juce::uint32) soundHeaderBytes || stream.read (header, soundHeaderBytes) != soundHeaderBytes)
            return false;

        const auto offset = (juce::int64) juce::ByteOrder::bigEndianInt (header);
        layout.dataStart = bodyStart + soundHeaderBytes + offset;
        layout.dataBytes = juce::jmax ((juce::int64) 0, (juce::int64) length - soundHeaderBytes - offset);
        return true;
    }

    /** The layout of the file's sound; false when the file is not one this format plays. */
    bool readLayout (juce::InputStream& stream, PcmFileReader::Layout& layout)
    {
        const auto formStart = stream.getPosition();
        unsigned char header[12] = {};

        if (stream.read (header, 12) != 12 || std::memcmp (header, "FORM", 4) != 0)
            return false;

        const auto aifc = std::memcmp (header + 8, "AIFC", 4) == 0;

        if (! aifc && std::memcmp (header + 8, "AIFF", 4) != 0)
            return false;

        const auto formEnd = formStart + 8 + (juce::int64) juce::ByteOrder::bigEndianInt (header + 4);
        bool formatFound = false, soundFound = false;

        const auto walked = FormChunks::walk (stream, formStart + 12, formEnd, FormChunks::ByteOrder::bigEndian,
                                              [&] (const char* type, juce::int64 bodyStart, juce::uint32 length)
        {
            // Two format or sound chunks leave no way to tell which one is meant.
            if (std::memcmp (type, "COMM", 4) == 0)
                return ! std::exchange (formatFound, true) && readFormat (stream, length, aifc, layout);

            if (std::memcmp (type, "SSND", 4) == 0)
                return ! std::exchange (soundFound, true) && readSound (stream, bodyStart, length, layout);

            return true;
        });

        return walked && formatFound && soundFound;
    }
}

juce::AudioFormatReader* BoundedAiffAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                   bool deleteStreamIfOpeningFails)
{
    return PcmFileReader::createFromHeader (sourceStream, deleteStreamIfOpeningFails, {}, readLayout, getFormatName());
}

juce::MemoryMappedAudioFormatReader* BoundedAiffAudioFormat::createMemoryMappedReader (juce::FileInputStream* stream)
{
    delete stream;
    return nullptr;
}
