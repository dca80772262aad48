#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

/** JUCE's WAV format, with a look at the file's chunks first: JUCE allocates the loop, cue,
    instrument and broadcast chunks at the size their headers claim, so a few crafted bytes could
    make it allocate gigabytes. A file with such a chunk claiming more than the file holds is
    refused, and so is a file claiming more channels than AudioFormats::maxChannels (JUCE's
    channel layouts end well before a 16-bit count does). Chunks of XML metadata are read as
    "JUNK", so that JUCE's own XML parser never sees them; everything else is read by JUCE as
    before. */
class BoundedWavAudioFormat : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    /** True unless one of those chunks claims more bytes than follow it, or the format chunk too
        many channels. Leaves the stream where it was. */
    static bool chunksFitInStream (juce::InputStream& stream);

private:
    /** The same, noting where the types of the chunks that carry XML ("axml", "iXML") are. */
    static bool chunksFitInStream (juce::InputStream& stream, std::vector<juce::int64>& xmlChunkTypes);
};
