#include "platform/AudioFormats.h"
#include "platform/BoundedAiffAudioFormat.h"
#include "platform/BoundedWavAudioFormat.h"
#include "platform/FFmpegAudioFormat.h"
#include "platform/RegularFiles.h"

namespace AudioFormats
{
    void registerAll (juce::AudioFormatManager& manager)
    {
        // Readers made from a bare stream try the formats in this order. Each of these checks its
        // header first, so M4A sits before MP3, whose frame search could otherwise take
        // compressed data of the other formats for MPEG audio. FLAC and Ogg Vorbis are decoded
        // by FFmpeg, like M4A and MP3: the framework's own readers of them never see a file.
        using Container = FFmpegAudioReader::Container;
        manager.registerFormat (new BoundedWavAudioFormat(), true);
        manager.registerFormat (new BoundedAiffAudioFormat(), false);
        manager.registerFormat (new FFmpegAudioFormat (Container::flac), false);
        manager.registerFormat (new FFmpegAudioFormat (Container::oggVorbis), false);
        manager.registerFormat (new FFmpegAudioFormat (Container::mpeg4), false);
        manager.registerFormat (new FFmpegAudioFormat (Container::mpegAudio), false);
    }

    OpenedFile openFile (juce::AudioFormatManager& manager, const juce::File& file)
    {
        const auto path = file.getFullPathName();

        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! file.exists())
            return { {}, OpenFailure::missing };

        if (! RegularFiles::isRegular (file))
            return { {}, OpenFailure::notAFile };

        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

        // A negative length or a huge channel count comes from a damaged header; the transport
        // would compute and size its buffers with it.
        if (reader == nullptr || ! isPlausibleRate (reader->sampleRate) || reader->numChannels == 0
            || reader->numChannels > maxChannels || reader->lengthInSamples < 0)
            return { {}, OpenFailure::notAudio };

        return { std::move (reader), OpenFailure::none };
    }

    bool hasFinalLength (const juce::AudioFormatReader& reader)
    {
        const auto* measured = dynamic_cast<const FFmpegAudioReader*> (&reader);
        return measured == nullptr || measured->hasFinalLength();
    }

    juce::int64 settleLength (juce::AudioFormatReader& reader)
    {
        if (auto* measured = dynamic_cast<FFmpegAudioReader*> (&reader))
            return measured->settleLength();

        return reader.lengthInSamples;
    }

    bool isSeekingItsEnd (const juce::AudioFormatReader& reader)
    {
        const auto* measured = dynamic_cast<const FFmpegAudioReader*> (&reader);
        return measured != nullptr && measured->isSeekingItsEnd();
    }

    bool waitForFinalLength (juce::AudioFormatReader& reader, int timeoutMs)
    {
        if (auto* measured = dynamic_cast<FFmpegAudioReader*> (&reader))
            return measured->waitForFinalLength (timeoutMs);

        return true;
    }
}
