#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Byte strings that are not UTF-8 and that the framework's own UTF-8 reader mishandles, as names
    of real files, link targets, list lines and dropped paths. Each ends in ".wav" unless its fault
    is at the very end, so that a listing of audio files would take it. */
namespace MalformedNames
{
    struct Name
    {
        const char* what;
        std::string bytes;
    };

    inline std::vector<Name> all()
    {
        return {
            // Decodes to NUL two bytes in: a reader that sizes by decoding allocates for "a" and
            // copies the long tail past it.
            { "overlong NUL with a long tail", "a\xc0\x80" + std::string (200, 'A') + ".wav" },
            { "lone continuation byte",         "\x80track.wav" },
            { "lead byte before ASCII",         "\xc0" "A.wav" },
            { "surrogate",                      "dub\xed\xa0\x80.wav" },
            // A walk over the text skips the two continuation bytes the lead promises: past the end.
            { "truncated last sequence",        "track.wav\xe2" },
            { "Latin-1",                        "Caf\xe9 del Mar.wav" },
        };
    }

    /** The same bytes in a juce::String, as the framework's sized readers keep them. */
    inline juce::String asKeptByTheFramework (const std::string& bytes)
    {
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }
}
