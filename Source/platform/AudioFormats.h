#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Every audio file format the program reads. Each format manager of the program is filled here,
    so decks, pads, the playlist and the analysis all read the same files. */
namespace AudioFormats
{
    void registerAll (juce::AudioFormatManager& manager);

    /** More channels than this come from a damaged or crafted header, never from a real track;
        readers claiming more are refused (buffers are sized by the claim). */
    inline constexpr unsigned int maxChannels = 64;
}
