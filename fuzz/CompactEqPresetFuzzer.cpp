// Any bytes as a preset file chosen in the compact player: nothing crashes, and whatever the file
// holds, every value that reaches the equaliser is a finite number inside the controls' ranges.
#include "compact/CompactEqPresetList.h"
#include "panels/mixer/EQPresets.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
    bool inside (float value, float low, float high) { return std::isfinite (value) && value >= low && value <= high; }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static EQProcessor eq;
    const auto preset = EQPresetFile::parseBytes (data, size);

    if (! preset)
        return 0;

    CompactEqPresetList::applyFile (*preset, eq);

    for (const auto& band : eq.band)
        if (! inside (band.gain, EQPresets::minGainDb, EQPresets::maxGainDb)
            || ! inside (band.q, EQPresets::minQ, EQPresets::maxQ)
            || ! inside (band.freq, 20.0f, 20000.0f))
            __builtin_trap();

    for (auto gain : eq.graphicGainDb)
        if (! inside (gain, EQPresets::minGainDb, EQPresets::maxGainDb))
            __builtin_trap();

    return 0;
}
