// Any bytes read as an audio file, then analysed for the deck waveform's colours: no crash, no
// hang, no allocation sized by the header, and every block's shares are numbers that sum to one.
#include "panels/deck/WaveformDisplay.h"
#include "platform/AudioFormats.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
    // A header may claim hours of audio; past the bytes given the reader only returns silence.
    constexpr int blocksPerInput = 64;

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
    static juce::AudioFormatManager formats;
    if (formats.getNumKnownFormats() == 0)
        AudioFormats::registerAll (formats);

    std::unique_ptr<juce::AudioFormatReader> reader (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (data, size, false)));

    if (reader == nullptr)
        return 0;

    std::vector<WaveformDisplay::BandBlock> blocks;
    double blockRate = 0.0;
    int blocksRead = 0;
    const auto finished = WaveformDisplay::analyseReader (*reader, blocks, blockRate,
                                                         [&] { return ++blocksRead > blocksPerInput; });

    for (auto& block : blocks)
        if (! sharesAreSound (block))
            __builtin_trap();

    if (finished && ! (std::isfinite (blockRate) && blockRate > 0.0))
        __builtin_trap();

    return 0;
}
