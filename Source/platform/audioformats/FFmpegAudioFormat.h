#pragma once

#include "platform/audioformats/FFmpegAudioReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

/** The formats read through FFmpeg: ".m4a", ".mp4", ".m4b", ".3gp", ".3g2", ".m4v" and ".mov" (AAC,
    ALAC and whatever else the MPEG-4 container carries), ".mp3", ".mp2", ".mp1" and ".mpa" (MPEG
    audio), ".flac", ".ogg" and ".oga" (Vorbis or FLAC), and ".aac" (raw AAC in ADTS frames). Read
    only: the program never writes these files. */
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
