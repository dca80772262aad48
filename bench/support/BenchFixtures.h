#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Tracks for the benchmarks, made by the installed encoders the first time they are asked for
    and kept in the temporary folder between runs: an hour of MP3 takes lame most of a minute. */
namespace BenchFixtures
{
    constexpr double trackRate = 44100.0;

    /** A stereo groove of the given length: ".wav" (16 bits), ".flac", ".m4a" (AAC) or ".mp3"
        (192 kbit/s, with the tag that states its length). A file that does not exist when the
        encoder failed. */
    juce::File track (int seconds, const juce::String& extension);

    /** The same track under a name of its own that no reader has opened before, so that a
        benchmark measures a first load and not one the program remembers; the earlier copy is
        replaced. With an extension, the name ends in it (an MP3 named ".wav"). */
    juce::File freshCopy (const juce::File& track, const juce::String& namedAs = {});

    /** A stereo 1 kHz sine at half scale as a 128 kbit/s constant-rate MP3 without an info tag,
        so that a stream of it can loop byte by byte. A file that does not exist when lame failed. */
    juce::File toneMp3 (int seconds);
}
