// Any bytes as an M4A, an MP3, a FLAC and an Ogg Vorbis file: an open gives a reader with a
// possible rate, channel count and length, or nothing; reading from the start, after a jump and
// back from past the end gives finite samples. An MP3 is also opened with all its frames counted
// in the background, as a long file is: reads and jumps while the count runs, a reader gone in
// the middle of it, and the length it settles on.
#include "platform/FFmpegAudioReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
    constexpr int blockSize = 4096;
    constexpr int blocksRead = 8;

    void check (juce::AudioFormatReader& reader)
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
                reader.read (&block, 0, blockSize, start + i * blockSize, true, true);

                for (int channel = 0; channel < block.getNumChannels(); ++channel)
                    for (int n = 0; n < blockSize; ++n)
                        if (! std::isfinite (block.getSample (channel, n)))
                            __builtin_trap();
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using Container = FFmpegAudioReader::Container;

    for (const auto container : { Container::mpeg4, Container::mpegAudio, Container::flac, Container::oggVorbis })
        if (auto reader = FFmpegAudioReader::open (new juce::MemoryInputStream (data, size, false), container, true))
            check (*reader);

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
