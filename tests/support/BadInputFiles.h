#pragma once

#include <juce_core/juce_core.h>

/** The files in tests/data/bad-input that once crashed, hung or flooded the console, each kept
    as a regression case; the tests and the open benchmark take them all from here. */
namespace BadInputFiles
{
    inline const char* const audioFiles[] = {
        "flac-null-deref.flac",
        "aiff-8191-byte-frame-spins.aif",
        "cate-overread.aif",
        "claims-24h-1.6GB.m4a",
        "flac-claims-18-days.flac",
        "wav-claims-4GB.wav",
        "m4a-claims-27-hours.m4a",
        "deck-fuzz-stall.mp3",
        "waveform-blocks-past-the-end.mp3",
    };

    inline juce::File named (const char* name)
    {
        return juce::File (ZBX_TEST_DATA_DIR).getChildFile ("bad-input").getChildFile (name);
    }
}
