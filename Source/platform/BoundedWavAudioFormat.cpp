#include "platform/BoundedWavAudioFormat.h"
#include "platform/AudioFormats.h"

#include <cstring>

namespace
{
    bool isAllocatedAtClaimedSize (const char* chunkType)
    {
        for (const auto* type : { "bext", "smpl", "inst", "INST", "cue " })
            if (std::memcmp (chunkType, type, 4) == 0)
                return true;

        return false;
    }

    bool walkChunks (juce::InputStream& stream)
    {
        char header[12] = {};
        if (stream.read (header, 12) != 12
            || (std::memcmp (header, "RIFF", 4) != 0 && std::memcmp (header, "RF64", 4) != 0
                && std::memcmp (header, "BW64", 4) != 0))
            return true;   // not ours to judge: JUCE refuses it itself

        const auto total = stream.getTotalLength();

        while (! stream.isExhausted())
        {
            char chunkType[4] = {};
            if (stream.read (chunkType, 4) != 4)
                break;

            const auto length = (juce::int64) (juce::uint32) stream.readInt();
            const auto start = stream.getPosition();

            if (isAllocatedAtClaimedSize (chunkType) && length > total - start)
                return false;

            // JUCE lays out one speaker position per channel, and has too few for a claim beyond this.
            if (std::memcmp (chunkType, "fmt ", 4) == 0 && length >= 4)
            {
                stream.readShort();
                if ((unsigned int) (juce::uint16) stream.readShort() > AudioFormats::maxChannels)
                    return false;
            }

            if (! stream.setPosition (start + length + (length & 1)) || stream.getPosition() >= total)
                break;
        }

        return true;
    }
}

bool BoundedWavAudioFormat::chunksFitInStream (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto fits = walkChunks (stream);
    stream.setPosition (start);
    return fits;
}

juce::AudioFormatReader* BoundedWavAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                  bool deleteStreamIfOpeningFails)
{
    if (sourceStream != nullptr && ! chunksFitInStream (*sourceStream))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    return juce::WavAudioFormat::createReaderFor (sourceStream, deleteStreamIfOpeningFails);
}
