#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** JUCE's AIFF format, with a look at the file's chunks first: JUCE allocates the instrument chunk
    at the size its header claims, and reads as many markers and comments as their counts claim
    even past the end of the file, so a few crafted bytes could make it allocate gigabytes or spin
    for seconds; and a frame of less than a byte makes it divide by zero. A file whose instrument
    chunk, markers or comments claim more than the file holds, or whose format claims frames of
    no whole byte or more than AudioFormats::maxChannels channels, is refused; everything else is
    read by JUCE as before. */
class BoundedAiffAudioFormat : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** True unless one of those chunks claims more than the file holds or an impossible frame.
        Leaves the stream where it was. */
    static bool chunksFitInStream (juce::InputStream& stream);
};
