// Any bytes as an M4A, an MP3, a FLAC, an Ogg Vorbis and a raw AAC (ADTS) file: an open gives a reader with a
// possible rate, channel count and length, or nothing; reading from the start, after a jump and
// back from past the end gives finite samples, and silence past the length once the length is
// final. A file whose end cannot be found while it opens (cut short) is read through in the
// background, and an MP3 is also opened with all its frames counted in the background, as a long
// file is: reads and jumps while the count runs, a reader gone in the middle of it, and the
// length it settles on.
#include "platform/audioformats/FFmpegAudioReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
    constexpr int blockSize = 4096;
    constexpr int blocksRead = 8;

    void check (FFmpegAudioReader& reader)
    {
        if (reader.sampleRate <= 0.0 || reader.sampleRate > 768000.0 || reader.numChannels == 0
            || reader.lengthInSamples < 0)
            __builtin_trap();

        juce::AudioBuffer<float> block ((int) reader.numChannels, blockSize);

        // From the start, from the middle, past the end, and back into the last frames after it.
        for (const auto start : { (juce::int64) 0, reader.lengthInSamples / 2, reader.lengthInSamples - 1,
                                  reader.lengthInSamples - blockSize })
        {
            for (int i = 0; i < blocksRead; ++i)
            {
                // A length that is still an estimate while the read runs may be shorter than the audio.
                const auto blockStart = start + i * blockSize;
                const auto wasFinal = reader.hasFinalLength();
                reader.read (&block, 0, blockSize, blockStart, true, true);
                const auto silentFrom = wasFinal ? reader.lengthInSamples - blockStart : (juce::int64) blockSize;

                for (int channel = 0; channel < block.getNumChannels(); ++channel)
                    for (int n = 0; n < blockSize; ++n)
                        if (! std::isfinite (block.getSample (channel, n)) || (n >= silentFrom && block.getSample (channel, n) != 0.0f))
                            __builtin_trap();
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using Container = FFmpegAudioReader::Container;

    for (const auto container : { Container::mpeg4, Container::mpegAudio, Container::flac, Container::oggVorbis, Container::adts })
    {
        auto reader = FFmpegAudioReader::open (new juce::MemoryInputStream (data, size, false), container, true);

        if (reader == nullptr)
            continue;

        check (*reader);

        // Half the inputs leave while a count may still run; the rest read on at the length found.
        if (size % 2 == 0 && ! reader->hasFinalLength())
        {
            reader->waitForFinalLength (-1);
            reader->settleLength();
            check (*reader);
        }
    }

    auto counted = FFmpegAudioReader::open (new juce::MemoryInputStream (data, size, false),
                                            FFmpegAudioReader::Container::mpegAudio, true, 0, nullptr);
    if (counted == nullptr)
        return 0;

    check (*counted);

    // Half the inputs leave while the count may still run; the rest read on at the length found.
    if (size % 2 == 0)
    {
        // A count that never ends is a hang, which the fuzzer reports as one.
        counted->waitForFinalLength (-1);
        counted->settleLength();
        check (*counted);
    }

    return 0;
}
