#pragma once

#include <juce_core/juce_core.h>

/** What a file is, told by its first bytes and never by its name: a performer's folders hold
    MP3s named ".wav", FLACs named ".mp3" and WAVs named ".m4a", which play all the same. */
namespace AudioFileProbe
{
    enum class Kind
    {
        none,         // no audio format known here
        wav,          // RIFF, RIFX, RF64, BW64 or Wave64
        aiff,         // AIFF or AIFF-C
        flac,
        ogg,
        mpeg4,        // the MPEG-4 and QuickTime container: M4A, MP4, M4B, 3GP, MOV
        mpegAudio,    // MPEG audio, layer I, II or III
        adts,         // raw AAC in ADTS frames
        other         // an audio format the program does not read, named
    };

    struct Finding
    {
        Kind kind = Kind::none;
        juce::String name;   // of the other format, as a notice names it ("WavPack"); empty for the rest
    };

    /** Looks at the stream's first bytes, past any ID3v2 tags: the marks of the forms and
        containers first, then FFmpeg's probe of the first 64 KiB, which knows the formats
        without one. Leaves the stream where it was. */
    Finding probe (juce::InputStream& stream);
}
