#include "platform/AudioFormats.h"
#include "platform/BoundedAiffAudioFormat.h"
#include "platform/BoundedWavAudioFormat.h"
#include "platform/FFmpegAudioFormat.h"
#include "platform/FormChunks.h"
#include "platform/RegularFiles.h"

#include <cstring>

namespace
{
    constexpr juce::uint16 wavIntegerTag = 1, wavFloatTag = 3, wavALawTag = 6, wavMuLawTag = 7, wavExtensibleTag = 0xfffe;

    /** FFmpeg decodes FLAC of at most 24 bits a sample; the flac tool writes 32 on request. */
    juce::String unsupportedFlac (const unsigned char* header, int bytes)
    {
        // The stream information comes first; its bits per sample (less one) straddle bytes 20 and 21.
        if (bytes < 22 || (header[4] & 0x7f) != 0)
            return {};

        const auto bits = (((header[20] & 1) << 4) | (header[21] >> 4)) + 1;
        return bits > 24 ? juce::String (bits) + "-bit FLAC" : juce::String();
    }

    /** Bytes of the ID3v2 tags at the stream's start, which the FLAC and Ogg readers pass over. */
    juce::int64 id3TagBytes (juce::InputStream& stream)
    {
        juce::int64 skipped = 0;

        for (;;)
        {
            unsigned char tag[10] = {};

            if (! stream.setPosition (skipped) || stream.read (tag, 10) != 10 || std::memcmp (tag, "ID3", 3) != 0
                || ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) != 0)
                return skipped;

            skipped += 10 + (((juce::int64) tag[6] << 21) | ((juce::int64) tag[7] << 14) | ((juce::int64) tag[8] << 7) | tag[9])
                     + ((tag[5] & 0x10) != 0 ? 10 : 0);
        }
    }

    /** What the first packet of an Ogg file tells of its codec: Opus and Speex are not read, and
        FLAC's stream information follows its mapping's 0x7f "FLAC", version and header count, as
        the FLAC file's own header begins, with "fLaC". */
    juce::String unsupportedOgg (juce::InputStream& stream, juce::int64 start)
    {
        unsigned char page[27 + 255] = {};

        if (! stream.setPosition (start) || stream.read (page, 27) != 27 || stream.read (page + 27, page[26]) != page[26])
            return {};

        constexpr int flacMappingBytes = 9;
        unsigned char packet[flacMappingBytes + 22] = {};
        const auto bytes = stream.read (packet, (int) sizeof (packet));

        if (bytes >= 8 && std::memcmp (packet, "OpusHead", 8) == 0)
            return "Ogg Opus";

        if (bytes >= 8 && std::memcmp (packet, "Speex   ", 8) == 0)
            return "Ogg Speex";

        if (bytes < flacMappingBytes + 4 || std::memcmp (packet, "\x7f" "FLAC", 5) != 0
            || std::memcmp (packet + flacMappingBytes, "fLaC", 4) != 0)
            return {};

        return unsupportedFlac (packet + flacMappingBytes, bytes - flacMappingBytes);
    }

    juce::String unsupportedForm (juce::InputStream& stream, const unsigned char* header, bool wav)
    {
        const auto order = wav ? FormChunks::ByteOrder::littleEndian : FormChunks::ByteOrder::bigEndian;
        const auto formBytes = wav ? juce::ByteOrder::littleEndianInt (header + 4) : juce::ByteOrder::bigEndianInt (header + 4);
        // A writer that streams leaves the size at 0.
        const auto formEnd = formBytes == 0 ? stream.getTotalLength() : 8 + (juce::int64) formBytes;
        const auto aifc = ! wav && std::memcmp (header + 8, "AIFC", 4) == 0;
        auto compressed = false;

        FormChunks::walk (stream, 12, formEnd, order, [&] (const char* type, juce::int64, juce::uint32 length)
        {
            unsigned char body[22] = {};

            if (wav && std::memcmp (type, "fmt ", 4) == 0 && length >= 2 && stream.read (body, 2) == 2)
            {
                const auto tag = juce::ByteOrder::littleEndianShort (body);
                compressed = tag != wavIntegerTag && tag != wavFloatTag && tag != wavALawTag && tag != wavMuLawTag
                          && tag != wavExtensibleTag;
                return false;
            }

            if (aifc && std::memcmp (type, "COMM", 4) == 0 && length >= 22 && stream.read (body, 22) == 22)
            {
                const juce::String compression (reinterpret_cast<const char*> (body + 18), 4);
                compressed = ! juce::StringArray { "NONE", "twos", "sowt", "fl32", "FL32", "fl64", "FL64",
                                                   "alaw", "ALAW", "ulaw", "ULAW" }.contains (compression);
                return false;
            }

            return true;
        });

        return compressed ? (wav ? "compressed WAV" : "compressed AIFF-C") : juce::String();
    }
}

namespace AudioFormats
{
    void registerAll (juce::AudioFormatManager& manager)
    {
        // Readers made from a bare stream try the formats in this order. Each of these checks its
        // header first, so M4A sits before MP3, whose frame search could otherwise take
        // compressed data of the other formats for MPEG audio. FLAC and Ogg Vorbis are decoded
        // by FFmpeg, like M4A and MP3: the framework's own readers of them never see a file.
        using Container = FFmpegAudioReader::Container;
        manager.registerFormat (new BoundedWavAudioFormat(), true);
        manager.registerFormat (new BoundedAiffAudioFormat(), false);
        manager.registerFormat (new FFmpegAudioFormat (Container::flac), false);
        manager.registerFormat (new FFmpegAudioFormat (Container::oggVorbis), false);
        manager.registerFormat (new FFmpegAudioFormat (Container::mpeg4), false);
        manager.registerFormat (new FFmpegAudioFormat (Container::mpegAudio), false);
    }

    OpenedFile openFile (juce::AudioFormatManager& manager, const juce::File& file)
    {
        const auto path = file.getFullPathName();

        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! file.exists())
            return { {}, OpenFailure::missing };

        if (! RegularFiles::isRegular (file))
            return { {}, OpenFailure::notAFile };

        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

        // A negative length or a huge channel count comes from a damaged header; the transport
        // would compute and size its buffers with it.
        if (reader == nullptr && unsupportedEncodingOf (file).isNotEmpty())
            return { {}, OpenFailure::unsupported };

        if (reader == nullptr || ! isPlausibleRate (reader->sampleRate) || reader->numChannels == 0
            || reader->numChannels > maxChannels || reader->lengthInSamples < 0)
            return { {}, OpenFailure::notAudio };

        return { std::move (reader), OpenFailure::none };
    }

    juce::String unsupportedEncodingOf (const juce::File& file)
    {
        juce::FileInputStream stream (file);
        unsigned char header[22] = {};

        if (! stream.openedOk())
            return {};

        const auto tags = id3TagBytes (stream);
        const auto bytes = stream.setPosition (tags) ? stream.read (header, (int) sizeof (header)) : 0;

        if (bytes >= 4 && std::memcmp (header, "fLaC", 4) == 0)
            return unsupportedFlac (header, bytes);

        if (bytes >= 4 && std::memcmp (header, "OggS", 4) == 0)
            return unsupportedOgg (stream, tags);

        // A WAV or AIFF-C starts with its form, never after a tag.
        if (tags > 0)
            return {};

        if (bytes >= 12 && std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WAVE", 4) == 0)
            return unsupportedForm (stream, header, true);

        if (bytes >= 12 && std::memcmp (header, "FORM", 4) == 0 && std::memcmp (header + 8, "AIFC", 4) == 0)
            return unsupportedForm (stream, header, false);

        return {};
    }

    bool hasFinalLength (const juce::AudioFormatReader& reader)
    {
        const auto* measured = dynamic_cast<const FFmpegAudioReader*> (&reader);
        return measured == nullptr || measured->hasFinalLength();
    }

    juce::int64 settleLength (juce::AudioFormatReader& reader)
    {
        if (auto* measured = dynamic_cast<FFmpegAudioReader*> (&reader))
            return measured->settleLength();

        return reader.lengthInSamples;
    }

    bool isSeekingItsEnd (const juce::AudioFormatReader& reader)
    {
        const auto* measured = dynamic_cast<const FFmpegAudioReader*> (&reader);
        return measured != nullptr && measured->isSeekingItsEnd();
    }

    bool waitForFinalLength (juce::AudioFormatReader& reader, int timeoutMs)
    {
        if (auto* measured = dynamic_cast<FFmpegAudioReader*> (&reader))
            return measured->waitForFinalLength (timeoutMs);

        return true;
    }
}
