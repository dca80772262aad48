#include "platform/BoundedWavAudioFormat.h"
#include "platform/AudioFormats.h"

#include <cstring>
#include <memory>
#include <vector>

namespace
{
    bool isAllocatedAtClaimedSize (const char* chunkType)
    {
        for (const auto* type : { "bext", "smpl", "inst", "INST", "cue " })
            if (std::memcmp (chunkType, type, 4) == 0)
                return true;

        return false;
    }

    bool carriesXml (const char* chunkType)
    {
        return std::memcmp (chunkType, "axml", 4) == 0 || std::memcmp (chunkType, "iXML", 4) == 0;
    }

    /** The source with some chunk types read as "JUNK", which JUCE skips unread. Owns the source
        until it is released. */
    class MaskedChunksStream : public juce::InputStream
    {
    public:
        MaskedChunksStream (juce::InputStream* s, std::vector<juce::int64> typeOffsets)
            : source (s), masked (std::move (typeOffsets)) {}

        juce::InputStream* release()                { return source.release(); }

        juce::int64 getTotalLength() override       { return source->getTotalLength(); }
        bool isExhausted() override                 { return source->isExhausted(); }
        juce::int64 getPosition() override          { return source->getPosition(); }
        bool setPosition (juce::int64 p) override   { return source->setPosition (p); }

        int read (void* destination, int maxBytes) override
        {
            const auto start = source->getPosition();
            const auto count = source->read (destination, maxBytes);
            auto* bytes = static_cast<char*> (destination);

            for (const auto offset : masked)
                for (juce::int64 i = juce::jmax (offset, start); i < juce::jmin (offset + 4, start + count); ++i)
                    bytes[i - start] = "JUNK"[i - offset];

            return count;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        const std::vector<juce::int64> masked;
    };

    bool walkChunks (juce::InputStream& stream, std::vector<juce::int64>& xmlChunkTypes)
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

            if (carriesXml (chunkType))
                xmlChunkTypes.push_back (start - 8);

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
    std::vector<juce::int64> xmlChunkTypes;
    return chunksFitInStream (stream, xmlChunkTypes);
}

bool BoundedWavAudioFormat::chunksFitInStream (juce::InputStream& stream, std::vector<juce::int64>& xmlChunkTypes)
{
    const auto start = stream.getPosition();
    const auto fits = walkChunks (stream, xmlChunkTypes);
    stream.setPosition (start);
    return fits;
}

juce::AudioFormatReader* BoundedWavAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                  bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    std::vector<juce::int64> xmlChunkTypes;

    if (! chunksFitInStream (*sourceStream, xmlChunkTypes))
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    if (xmlChunkTypes.empty())
        return juce::WavAudioFormat::createReaderFor (sourceStream, deleteStreamIfOpeningFails);

    // JUCE would hand the text of these chunks to its own XML parser, which must never see a
    // user's bytes; their metadata is not used by the program.
    auto masked = std::make_unique<MaskedChunksStream> (sourceStream, std::move (xmlChunkTypes));

    if (auto* reader = juce::WavAudioFormat::createReaderFor (masked.get(), false))
    {
        masked.release();   // owned by the reader now
        return reader;
    }

    if (! deleteStreamIfOpeningFails)
        masked->release();

    return nullptr;
}
