#include "platform/AudioFormats.h"
#include "platform/BoundedAiffAudioFormat.h"
#include "platform/BoundedWavAudioFormat.h"
#include "platform/FFmpegAudioFormat.h"

namespace AudioFormats
{
    void registerAll (juce::AudioFormatManager& manager)
    {
        // Readers made from a bare stream (the thumbnail's) try the formats in this order. Each of
        // these checks its header first, so M4A sits before MP3, whose frame search could
        // otherwise take compressed M4A data for MPEG audio.
        manager.registerFormat (new BoundedWavAudioFormat(), true);
        manager.registerFormat (new BoundedAiffAudioFormat(), false);
        manager.registerFormat (new juce::FlacAudioFormat(), false);
        manager.registerFormat (new juce::OggVorbisAudioFormat(), false);
        manager.registerFormat (new FFmpegAudioFormat (FFmpegAudioReader::Container::mpeg4), false);
        manager.registerFormat (new FFmpegAudioFormat (FFmpegAudioReader::Container::mpegAudio), false);
    }
}
