// Any bytes as an equaliser preset: the reader gives a preset or nothing, never crashes, and every
// value it gives lies inside the controls' ranges; a preset it gives survives being written and
// read again unchanged.
#include "panels/mixer/EQPresetFile.h"
#include "persistence/XmlFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
    bool inside (float value, float low, float high) { return std::isfinite (value) && value >= low && value <= high; }

    void checkRanges (const EQPresetFile& preset)
    {
        for (auto gain : preset.graphicGainDb)
            if (! inside (gain, EQPresets::minGainDb, EQPresets::maxGainDb))
                __builtin_trap();

        for (int b = 0; b < EQPresets::numBands; ++b)
        {
            const auto& band = preset.bands[(size_t) b];
            const auto& range = EQPresets::bandRanges[(size_t) b];

            if (! inside (band.gainDb, EQPresets::minGainDb, EQPresets::maxGainDb)
                || ! inside (band.q, EQPresets::minQ, EQPresets::maxQ)
                || (band.freqHz && ! inside (*band.freqHz, range.lowHz, range.highHz)))
                __builtin_trap();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto preset = EQPresetFile::parseBytes (data, size);

    if (! preset)
        return 0;

    checkRanges (*preset);

    const auto text = XmlFile::toText (*preset->toXml()).toStdString();
    const auto again = EQPresetFile::parseBytes (text.data(), text.size());

    if (! again || again->graphic != preset->graphic)
        __builtin_trap();

    checkRanges (*again);

    // Written values keep seven significant digits, so compare within that.
    const auto near = [] (float a, float b) { return std::abs (a - b) <= 1.0e-5f * std::max (1.0f, std::abs (a)); };

    if (preset->graphic)
    {
        for (size_t i = 0; i < preset->graphicGainDb.size(); ++i)
            if (! near (preset->graphicGainDb[i], again->graphicGainDb[i]))
                __builtin_trap();

        return 0;
    }

    for (size_t b = 0; b < preset->bands.size(); ++b)
    {
        const auto& x = preset->bands[b];
        const auto& y = again->bands[b];

        if (! near (x.gainDb, y.gainDb) || ! near (x.q, y.q) || x.enabled != y.enabled || ! y.freqHz)
            __builtin_trap();

        if (x.freqHz && ! near (*x.freqHz, *y.freqHz))
            __builtin_trap();
    }

    return 0;
}
