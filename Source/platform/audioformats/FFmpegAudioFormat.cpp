/*
 * Ties one container kind to JUCE's format interface: the container picks the name and extensions,
 * then goes to the reader, which does the recognising and decoding.
 */
#include "platform/audioformats/FFmpegAudioFormat.h"

namespace
{
    juce::StringArray extensionsOf (FFmpegAudioReader::Container container)
    {
        switch (container)
        {
            case FFmpegAudioReader::Container::mpegAudio: return { ".mp3", ".mp2", ".mp1", ".mpa" };
            case FFmpegAudioReader::Container::flac:      return { ".flac" };
            case FFmpegAudioReader::Container::oggVorbis: return { ".ogg", ".oga" };
            case FFmpegAudioReader::Container::adts:      return { ".aac" };
            // Leaves the switch for the return below, which a container added without a case would
            // reach too.
            case FFmpegAudioReader::Container::mpeg4:     break;
        }

        // An audiobook is an M4A by another name, and a film's container may hold just a sound.
        return { ".m4a", ".mp4", ".m4b", ".3gp", ".3g2", ".m4v", ".mov" };
    }
}

// The base is built before the member is set, so both its arguments come from the parameter.
FFmpegAudioFormat::FFmpegAudioFormat (FFmpegAudioReader::Container c)
    : juce::AudioFormat (FFmpegAudioReader::formatNameOf (c), extensionsOf (c)), container (c)
{
}

// Not a limit on reading: an opened reader takes its rate from the first decoded frame.
juce::Array<int> FFmpegAudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000 };
}

// Whichever depth the file has, the reader reports 32-bit floats.
juce::Array<int> FFmpegAudioFormat::getPossibleBitDepths() { return { 16, 24, 32 }; }
bool FFmpegAudioFormat::canDoStereo() { return true; }
bool FFmpegAudioFormat::canDoMono() { return true; }
bool FFmpegAudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* FFmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                              bool deleteStreamIfOpeningFails)
{
    // The caller owns the reader. On success the stream is the reader's or already deleted; on
    // failure it is deleted only if the flag says so.
    return FFmpegAudioReader::open (sourceStream, container, deleteStreamIfOpeningFails).release();
}

juce::AudioFormatWriter* FFmpegAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    // With no writer made, the output stream stays the caller's to delete.
    return nullptr;
}
