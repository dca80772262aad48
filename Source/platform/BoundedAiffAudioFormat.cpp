#include "platform/BoundedAiffAudioFormat.h"
#include "platform/AudioFormats.h"

#include <cstring>

namespace
{
    // The smallest a marker (id, position, empty padded name) or a comment (time, marker, empty
    // text) can be.
    constexpr juce::int64 smallestMarkerBytes = 8;
    constexpr juce::int64 smallestCommentBytes = 8;

    bool walkChunks (juce::InputStream& stream)
    {
        char header[12] = {};
        if (stream.read (header, 12) != 12 || std::memcmp (header, "FORM", 4) != 0)
            return true;   // not ours to judge: JUCE refuses it itself

        const auto total = stream.getTotalLength();

        while (! stream.isExhausted())
        {
            char chunkType[4] = {};
            if (stream.read (chunkType, 4) != 4)
                break;

            const auto length = (juce::int64) (juce::uint32) stream.readIntBigEndian();
            const auto start = stream.getPosition();
            const auto available = juce::jmin (length, total - start);

            if (std::memcmp (chunkType, "INST", 4) == 0 && length > total - start)
                return false;

            // A frame of no whole byte leaves JUCE dividing by zero when it reads, and one wider
            // than its read buffer reading forever; more channels than any real file has only
            // size buffers by the claim.
            if (std::memcmp (chunkType, "COMM", 4) == 0 && available >= 8)
            {
                const auto channels = (unsigned int) (juce::uint16) stream.readShortBigEndian();
                stream.readIntBigEndian();
                const auto bits = stream.readShortBigEndian();

                if (channels > AudioFormats::maxChannels)
                    return false;

                // Worked out as JUCE does, widths of 32768 bits and more turning negative first.
                const auto frameBytes = (int) ((channels * (unsigned int) bits) >> 3);

                if (channels > 0 && (frameBytes <= 0 || frameBytes > AudioFormats::largestFrameBytes))
                    return false;
            }

            if (std::memcmp (chunkType, "MARK", 4) == 0 || std::memcmp (chunkType, "COMT", 4) == 0)
            {
                const auto count = (juce::int64) (juce::uint16) stream.readShortBigEndian();
                const auto smallest = chunkType[0] == 'M' ? smallestMarkerBytes : smallestCommentBytes;

                if (2 + count * smallest > available)
                    return false;
            }

            if (! stream.setPosition (start + length + (length & 1)) || stream.getPosition() >= total)
                break;
        }

        return true;
    }
}

bool BoundedAiffAudioFormat::chunksFitInStream (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto fits = walkChunks (stream);
    stream.setPosition (start);
    return fits;
}

juce::AudioFormatReader* BoundedAiffAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                   bool deleteStreamIfOpeningFails)
{
    if (sourceStream != nullptr && ! chunksFitInStream (*sourceStream))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    return juce::AiffAudioFormat::createReaderFor (sourceStream, deleteStreamIfOpeningFails);
}
