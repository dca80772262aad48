#pragma once

#include "platform/FFmpegAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** The formats read through FFmpeg: ".m4a" and ".mp4" (AAC, ALAC and whatever else the MPEG-4
    container carries), ".mp3", ".flac" and ".ogg" (Vorbis or FLAC). Read only: the program never writes
    these files. */
class FFmpegAudioFormat : public juce::AudioFormat
{
public:
    explicit FFmpegAudioFormat (FFmpegAudioReader::Container container);

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream,
                                              bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;

private:
    const FFmpegAudioReader::Container container;
};
