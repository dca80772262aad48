#pragma once

#include "compact/CompactEqPresetEntry.h"
#include "engine/dsp/EQProcessor.h"
#include "panels/mixer/EQPresetFile.h"

#include <vector>

/** The compact player's equaliser presets: the equaliser panel's factory tables followed by the
    saved ".eqpreset" files, and how one of them goes straight into the equaliser. Kept apart from
    the component so that the file path can be driven without a window. */
namespace CompactEqPresetList
{
    /** The 14 parametric rows, the 16 graphic rows, then one entry per file, in the given order. */
    std::vector<CompactEqPresetEntry> build (const juce::StringArray& presetFiles);

    /** A file's label: the name after the last path separator, cut at its last dot when that dot
        is not the name's first character, in upper case. */
    juce::String labelForFile (const juce::String& path);

    /** Puts the entry into the equaliser and switches it on. False, with nothing changed, for a
        file that cannot be read or parsed, or an entry that names no row. File values are
        clamped into the controls' ranges and broken numbers take their defaults. */
    bool apply (const CompactEqPresetEntry& entry, EQProcessor& eq);

    /** A preset file already read, as apply puts it in (without switching the equaliser on). */
    void applyFile (const EQPresetFile& preset, EQProcessor& eq);
}
