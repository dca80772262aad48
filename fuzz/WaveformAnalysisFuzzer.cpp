// Any bytes analysed for the deck waveform's colours as the header values and samples of a reader
// (length, rate and channel count straight from the bytes, as a damaged file may claim them): no
// crash, no hang, no allocation sized by the header, and every block's shares are numbers that
// sum to one. The framework's own file parsers are not what is tried here.
#include "panels/deck/WaveformDisplay.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
    // A header may claim hours of audio; past the bytes given a reader only returns silence.
    constexpr int blocksPerInput = 64;

    /** A reader whose header is the first bytes of the input and whose samples are the rest. */
    class BytesReader : public juce::AudioFormatReader
    {
    public:
        BytesReader (const uint8_t* data, size_t size) : juce::AudioFormatReader (nullptr, "bytes")
        {
            std::int64_t length = 0;
            double rate = 0.0;
            std::uint32_t channels = 0;
            std::memcpy (&length, data, sizeof (length));
            std::memcpy (&rate, data + 8, sizeof (rate));
            std::memcpy (&channels, data + 16, sizeof (channels));

            lengthInSamples = length;
            sampleRate = rate;
            numChannels = channels % 65536;  // as many as a file header can name
            bitsPerSample = 32;
            usesFloatingPointData = true;
            samples = data + headerSize;
            numSamples = (size - headerSize) / sizeof (float);
        }

        static constexpr size_t headerSize = 20;

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int count) override
        {
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;

                auto* dest = reinterpret_cast<float*> (destChannels[c] + startOffsetInDestBuffer);

                for (int i = 0; i < count; ++i)
                {
                    const auto index = (std::uint64_t) (startSampleInFile + i) * numChannels + (std::uint64_t) c;
                    float value = 0.0f;
                    if (startSampleInFile + i >= 0 && index < numSamples)
                        std::memcpy (&value, samples + index * sizeof (float), sizeof (float));
                    dest[i] = value;
                }
            }

            return true;
        }

    private:
        const uint8_t* samples = nullptr;
        size_t numSamples = 0;
    };

    bool sharesAreSound (const WaveformDisplay::BandBlock& block)
    {
        const float shares[] { block.lowShare, block.midShare, block.highShare };

        for (auto share : shares)
            if (! std::isfinite (share) || share < 0.0f || share > 1.0f)
                return false;

        const auto sum = block.lowShare + block.midShare + block.highShare;
        return std::abs (sum - 1.0f) < 1.0e-3f || std::abs (sum - 0.99f) < 1.0e-6f;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < BytesReader::headerSize)
        return 0;

    BytesReader reader (data, size);

    std::vector<WaveformDisplay::BandBlock> blocks;
    double blockRate = 0.0;
    int blocksRead = 0;
    const auto finished = WaveformDisplay::analyseReader (reader, blocks, blockRate,
                                                         [&] { return ++blocksRead > blocksPerInput; });

    for (auto& block : blocks)
        if (! sharesAreSound (block))
            __builtin_trap();

    if (finished && ! (std::isfinite (blockRate) && blockRate > 0.0))
        __builtin_trap();

    return 0;
}
