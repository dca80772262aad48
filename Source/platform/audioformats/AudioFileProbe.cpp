#include "platform/audioformats/AudioFileProbe.h"
#include "platform/audioformats/Id3Tags.h"

extern "C"
{
#include <libavformat/avformat.h>
}

#include <cstring>
#include <utility>

namespace
{
    using Kind = AudioFileProbe::Kind;

    constexpr int probeBytes = 64 * 1024;

    // MPEG audio and ADTS have no header: a run of frames is their only mark, and random bytes
    // show a short one at a low score. The formats only named in a refusal need a sure match.
    constexpr int minimumFrameRunScore = AVPROBE_SCORE_EXTENSION / 2;
    constexpr int minimumNamingScore = AVPROBE_SCORE_EXTENSION;

    // Wave64 names its chunks by GUIDs whose first four bytes are RIFF's names.
    constexpr unsigned char wave64Riff[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0, 0 };

    bool is (const unsigned char* bytes, const char* mark)
    {
        return std::memcmp (bytes, mark, std::strlen (mark)) == 0;
    }

    Kind kindByMark (const unsigned char* header, int bytes)
    {
        if (bytes >= 12 && (is (header, "RIFF") || is (header, "RIFX") || is (header, "RF64") || is (header, "BW64"))
            && is (header + 8, "WAVE"))
            return Kind::wav;

        if (bytes >= 16 && std::memcmp (header, wave64Riff, 16) == 0)
            return Kind::wav;

        if (bytes >= 12 && is (header, "FORM") && (is (header + 8, "AIFF") || is (header + 8, "AIFC")))
            return Kind::aiff;

        if (bytes >= 4 && is (header, "fLaC"))
            return Kind::flac;

        if (bytes >= 4 && is (header, "OggS"))
            return Kind::ogg;

        if (bytes >= 8)
            for (const auto* box : { "ftyp", "moov", "mdat", "free", "skip", "wide" })
                if (is (header + 4, box))
                    return Kind::mpeg4;

        return Kind::none;
    }

    /** The formats FFmpeg knows that hold sound the program does not play, by the name of
        FFmpeg's demuxer, as a performer knows them. */
    juce::String nameOfOther (const char* demuxer, const unsigned char* header, int bytes)
    {
        static const std::pair<const char*, const char*> names[] {
            { "wv", "WavPack" }, { "ape", "Monkey's Audio" }, { "mpc", "Musepack" }, { "mpc8", "Musepack" },
            { "tta", "TTA" }, { "tak", "TAK" }, { "shn", "Shorten" }, { "asf", "WMA" }, { "xwma", "WMA" },
            { "ac3", "AC-3" }, { "eac3", "E-AC-3" }, { "dts", "DTS" }, { "truehd", "TrueHD" }, { "mlp", "MLP" },
            { "dsf", "DSD" }, { "matroska,webm", "Matroska" }, { "libopenmpt", "tracker module" },
            { "libmodplug", "tracker module" }, { "amr", "AMR" }, { "caf", "CAF" }, { "au", "Sun AU" },
            { "voc", "Creative Voice" }, { "rm", "RealAudio" }, { "sox", "SoX" },
        };

        // The IFF demuxer reads pictures too; of its sounds only DSDIFF is met in music folders.
        if (std::strcmp (demuxer, "iff") == 0)
            return bytes >= 16 && is (header, "FRM8") && is (header + 12, "DSD ") ? "DSD" : "";

        for (const auto& [name, shown] : names)
            if (std::strcmp (demuxer, name) == 0)
                return shown;

        return {};
    }

    AudioFileProbe::Finding probedByFFmpeg (const unsigned char* data, int bytes)
    {
        AVProbeData probe {};
        probe.filename = "";   // the name must not sway the probe
        probe.buf = const_cast<unsigned char*> (data);
        probe.buf_size = bytes;

        int score = 0;
        const auto* found = av_probe_input_format3 (&probe, 1, &score);

        if (found == nullptr)
            return {};

        const auto named = [found] (const char* name) { return std::strcmp (found->name, name) == 0; };

        if (score >= minimumFrameRunScore && named ("mp3"))
            return { Kind::mpegAudio, {} };

        if (score >= minimumFrameRunScore && named ("aac"))
            return { Kind::adts, {} };

        if (score < minimumNamingScore)
            return {};

        if (named ("mov,mp4,m4a,3gp,3g2,mj2"))
            return { Kind::mpeg4, {} };

        if (const auto name = nameOfOther (found->name, data, bytes); name.isNotEmpty())
            return { Kind::other, name };

        return {};
    }
}

namespace AudioFileProbe
{
    Finding probe (juce::InputStream& stream)
    {
        const auto start = stream.getPosition();
        const auto tags = Id3Tags::bytesAt (stream);

        // FFmpeg's probes may read a little past the data: its padding is zeros.
        juce::HeapBlock<unsigned char> data ((size_t) probeBytes + AVPROBE_PADDING_SIZE, true);
        const auto bytes = stream.setPosition (start + tags) ? juce::jmax (0, stream.read (data.get(), probeBytes)) : 0;
        stream.setPosition (start);

        if (bytes == 0)
            return {};

        if (const auto kind = kindByMark (data.get(), bytes); kind != Kind::none)
            return { kind, {} };

        return probedByFFmpeg (data.get(), bytes);
    }
}
