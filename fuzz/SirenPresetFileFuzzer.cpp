// Any bytes as a siren preset file, through the siren panel's reader: nothing crashes, a document
// is taken only with the exact root "SirenPreset", and every value the reader hands to the engine
// and the sends is a finite number within the range of its control.
#include "panels/siren/SirenPanel.h"
#include "persistence/XmlReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace
{
    bool within (float value, float lower, float upper)
    {
        return std::isfinite (value) && value >= lower && value <= upper;
    }

    bool within (int value, int lower, int upper)
    {
        return value >= lower && value <= upper;
    }

    void check (const SirenSlot& s)
    {
        const bool ok = within (s.pitch, 30.0f, 3000.0f) && within (s.rate, 0.01f, 30.0f)
                     && within (s.depth, 0.0f, 48.0f) && within (s.tone, 0.0f, 1.0f)
                     && within (s.porta, 0.0f, 0.5f) && within (s.decay, 0.01f, 5.0f)
                     && within (s.volume, 0.0f, 1.0f) && within (s.modFlags, 0, 7)
                     && within (s.mode, 0, 7) && within (s.wave, 0, 3) && within (s.lfoWave, 0, 3)
                     && within (s.tremRate, 0.0f, 30.0f) && within (s.tremDepth, 0.0f, 1.0f)
                     && within (s.lfo2Rate, 0.1f, 30.0f) && within (s.lfo2Depth, 0.0f, 12.0f)
                     && within (s.lfoStartPh, 0.0f, 2.0f) && within (s.delaySend, 0.0f, 1.0f)
                     && within (s.reverbSend, 0.0f, 1.0f);
        if (! ok)
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto xml = XmlReader::parseBytes (data, size);

    if (xml == nullptr || xml->getTagName() != "SirenPreset")
        return 0;

    // The mode a file without one keeps may itself be anything a session left.
    const auto currentMode = size > 0 ? (int) data[0] - 128 : 2;
    check (SirenPanel::readPresetSound (*xml, currentMode));
    return 0;
}
