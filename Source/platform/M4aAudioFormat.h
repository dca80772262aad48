#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** Reads ".m4a" and ".mp4" audio (AAC, ALAC and whatever else the MPEG-4 container carries) through
    FFmpeg. Read only: the program never writes these files. */
class M4aAudioFormat : public juce::AudioFormat
{
public:
    M4aAudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;

    /** True when the stream starts like an MPEG-4 file. Leaves the stream where it was. */
    static bool looksLikeMpeg4 (juce::InputStream& stream);
};
