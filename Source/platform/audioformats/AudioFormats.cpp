#include "platform/audioformats/AudioFormats.h"
#include "platform/audioformats/AudioFileProbe.h"
#include "platform/audioformats/BoundedAiffAudioFormat.h"
#include "platform/audioformats/BoundedWavAudioFormat.h"
#include "platform/audioformats/FFmpegAudioFormat.h"
#include "platform/audioformats/FormChunks.h"
#include "platform/audioformats/Id3Tags.h"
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

    /** A WAV's or AIFF-C's encoding, from its format chunk. The walk goes to the end of the file,
        whatever size the form states: readers find the chunks past a size too small. */
    juce::String unsupportedForm (juce::InputStream& stream, juce::int64 start, const unsigned char* header, bool wav)
    {
        const auto bigEndian = ! wav || std::memcmp (header, "RIFX", 4) == 0;
        const auto order = bigEndian ? FormChunks::ByteOrder::bigEndian : FormChunks::ByteOrder::littleEndian;
        const auto aifc = ! wav && std::memcmp (header + 8, "AIFC", 4) == 0;
        auto compressed = false;

        FormChunks::walk (stream, start + 12, stream.getTotalLength(), order, [&] (const char* type, juce::int64, juce::uint32 length)
        {
            unsigned char body[22] = {};

            if (wav && std::memcmp (type, "fmt ", 4) == 0 && length >= 2 && stream.read (body, 2) == 2)
            {
                const auto tag = bigEndian ? juce::ByteOrder::bigEndianShort (body) : juce::ByteOrder::littleEndianShort (body);
                compressed = tag != wavIntegerTag && tag != wavFloatTag && tag != wavALawTag && tag != wavMuLawTag
                          && tag != wavExtensibleTag;
                return false;
            }

            if (aifc && std::memcmp (type, "COMM", 4) == 0 && length >= 22 && stream.read (body, 22) == 22)
            {
                const juce::String compression (reinterpret_cast<const char*> (body + 18), 4);
                compressed = ! juce::StringArray { "NONE", "twos", "sowt", "in24", "in32", "fl32", "FL32", "fl64", "FL64",
                                                   "alaw", "ALAW", "ulaw", "ULAW" }.contains (compression);
                return false;
            }

            return true;
        });

        return compressed ? (wav ? "compressed WAV" : "compressed AIFF-C") : juce::String();
    }

    using Kind = AudioFileProbe::Kind;

    /** A name of each format the probe tells, by which the manager finds its reader. */
    const char* extensionOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::wav:       return ".wav";
            case Kind::aiff:      return ".aiff";
            case Kind::flac:      return ".flac";
            case Kind::ogg:       return ".ogg";
            case Kind::mpeg4:     return ".m4a";
            case Kind::mpegAudio: return ".mp3";
            case Kind::adts:      return ".aac";
            case Kind::none:
            case Kind::other:     break;
        }

        return nullptr;
    }

    /** The reader of what the file's first bytes are, for a file whose name named another format
        (or none); nullptr when they are of the format its name names, whose reader has had it. */
    std::unique_ptr<juce::AudioFormatReader> readerOfItsBytes (juce::AudioFormatManager& manager, const juce::File& file)
    {
        auto stream = file.createInputStream();

        if (stream == nullptr)
            return nullptr;

        const auto* extension = extensionOf (AudioFileProbe::probe (*stream).kind);
        auto* format = extension != nullptr ? manager.findFormatForFileExtension (extension) : nullptr;

        if (format == nullptr || format->canHandleFile (file))
            return nullptr;

        return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (stream.release(), true));
    }

    juce::StringArray extensionsOfAll()
    {
        juce::AudioFormatManager manager;
        AudioFormats::registerAll (manager);
        juce::StringArray extensions;

        for (int i = 0; i < manager.getNumKnownFormats(); ++i)
            extensions.addArray (manager.getKnownFormat (i)->getFileExtensions());

        extensions.removeDuplicates (true);
        return extensions;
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
        manager.registerFormat (new FFmpegAudioFormat (Container::adts), false);
    }

    const juce::StringArray& fileExtensions()
    {
        static const auto extensions = extensionsOfAll();
        return extensions;
    }

    const juce::String& fileChooserPatterns()
    {
        static const auto patterns = "*" + fileExtensions().joinIntoString (";*");
        return patterns;
    }

    bool hasAudioFileExtension (const juce::String& path)
    {
        const auto dot = path.lastIndexOfChar ('.');
        const auto separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
        return dot > separator && fileExtensions().contains (path.substring (dot).toLowerCase());
    }

    OpenedFile openFile (juce::AudioFormatManager& manager, const juce::File& file)
    {
        const auto path = file.getFullPathName();

        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! file.exists())
            return { {}, OpenFailure::missing };

        if (! RegularFiles::isRegular (file))
            return { {}, OpenFailure::notAFile };

        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

        if (reader == nullptr)
            reader = readerOfItsBytes (manager, file);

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

        const auto tags = Id3Tags::bytesAt (stream);
        const auto bytes = stream.setPosition (tags) ? stream.read (header, (int) sizeof (header)) : 0;

        if (bytes >= 4 && std::memcmp (header, "fLaC", 4) == 0)
            return unsupportedFlac (header, bytes);

        if (bytes >= 4 && std::memcmp (header, "OggS", 4) == 0)
            return unsupportedOgg (stream, tags);

        if (bytes >= 12 && (std::memcmp (header, "RIFF", 4) == 0 || std::memcmp (header, "RIFX", 4) == 0)
            && std::memcmp (header + 8, "WAVE", 4) == 0)
            return unsupportedForm (stream, tags, header, true);

        if (bytes >= 12 && std::memcmp (header, "FORM", 4) == 0 && std::memcmp (header + 8, "AIFC", 4) == 0)
            return unsupportedForm (stream, tags, header, false);

        // A format not read here, as FFmpeg knows it.
        stream.setPosition (0);
        const auto found = AudioFileProbe::probe (stream);
        return found.kind == AudioFileProbe::Kind::other ? found.name : juce::String();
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
