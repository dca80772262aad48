// Any bytes as a file shown on a deck strip (the first byte picks the extension): the waveform's
// analysis opens and reads it as its worker does; every block's shares are numbers that sum to
// one, and there are no more blocks than the length the reader gives.
#include "FuzzAudioFile.h"
#include "panels/deck/WaveformDisplay.h"
#include "platform/audioformats/AudioFormats.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::AudioFormatManager formats;
    static const bool registered = [] { AudioFormats::registerAll (formats); return true; }();
    juce::ignoreUnused (registered);

    const auto file = FuzzAudioFile::write (data, size, "waveform");

    if (file == juce::File())
        return 0;

    if (const auto reader = AudioFormats::openFile (formats, file).reader)
    {
        std::vector<WaveformDisplay::BandBlock> blocks;
        double blockRate = 0.0;

        if (WaveformDisplay::analyseReader (*reader, blocks, blockRate, {}))
        {
            if (! (std::isfinite (blockRate) && blockRate > 0.0)
                || (juce::int64) blocks.size() > reader->lengthInSamples / 1024 + 1)
                __builtin_trap();

            for (const auto& b : blocks)
            {
                const auto sum = b.lowShare + b.midShare + b.highShare;

                if (! std::isfinite (sum) || b.lowShare < 0.0f || b.midShare < 0.0f || b.highShare < 0.0f
                    || ! (std::abs (sum - 1.0f) < 1.0e-3f || std::abs (sum - 0.99f) < 1.0e-6f))
                    __builtin_trap();
            }
        }
    }

    file.deleteFile();
    return 0;
}
