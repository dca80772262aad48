/*
 * Builds the preset list and writes a chosen entry into the equaliser. apply() picks a helper by
 * the entry's source, and the helper checks its row or file before it touches the equaliser. Only
 * when it reports success does apply() switch the equaliser on. Parametric and graphic presets
 * also set graphicMode, so the mode always matches the values just written.
 */
#include "compact/CompactEqPresetList.h"
#include "panels/mixer/EQPresets.h"

namespace
{
    constexpr float missingFrequencyHz = 1000.0f;

    bool applyParametricRow (int row, EQProcessor& eq)
    {
        // Rejects negative rows as well, so the -1 of a file entry can never index the table.
        if (! juce::isPositiveAndBelow (row, EQPresets::numParametricRows))
            return false;

        eq.graphicMode = false;

        for (int b = 0; b < EQPresets::numBands; ++b)
        {
            const auto& setting = EQPresets::parametricRows[(size_t) row].bands[(size_t) b];
            eq.setBandFrequency (b, setting.freqHz);
            eq.setBandGain (b, setting.gainDb);
            eq.setBandQ (b, setting.q);
            // An earlier file preset may have left this band off, so it is switched on explicitly.
            eq.setBandEnabled (b, true);
        }

        return true;
    }

    void applyGraphicGains (const std::array<float, EQPresets::numGraphicBands>& gains, EQProcessor& eq)
    {
        eq.graphicMode = true;

        for (int i = 0; i < EQPresets::numGraphicBands; ++i)
            eq.setGraphicGain (i, gains[(size_t) i]);
    }

    bool applyGraphicRow (int row, EQProcessor& eq)
    {
        if (! juce::isPositiveAndBelow (row, EQPresets::numGraphicRows))
            return false;

        applyGraphicGains (EQPresets::graphicRows[(size_t) row].gainDb, eq);
        return true;
    }

    bool applyFileAt (const juce::String& path, EQProcessor& eq)
    {
        // juce::File expects an absolute path, so an empty or relative one is refused before it
        // gets there.
        if (! juce::File::isAbsolutePath (path))
            return false;

        const auto preset = EQPresetFile::read (juce::File (path));

        if (! preset)
            return false;

        CompactEqPresetList::applyFile (*preset, eq);
        return true;
    }
}

namespace CompactEqPresetList
{
    std::vector<CompactEqPresetEntry> build (const juce::StringArray& presetFiles)
    {
        std::vector<CompactEqPresetEntry> entries;
        // One allocation serves the whole list: with two files that is 14 + 16 + 2 = 32 entries.
        entries.reserve ((size_t) (EQPresets::numParametricRows + EQPresets::numGraphicRows + presetFiles.size()));

        for (int i = 0; i < EQPresets::numParametricRows; ++i)
            entries.push_back ({ CompactEqPresetEntry::parametricRow, i, {},
                                 juce::String (EQPresets::parametricRows[(size_t) i].name).toUpperCase() });

        for (int i = 0; i < EQPresets::numGraphicRows; ++i)
            entries.push_back ({ CompactEqPresetEntry::graphicRow, i, {},
                                 juce::String (EQPresets::graphicRows[(size_t) i].name).toUpperCase() });

        for (const auto& path : presetFiles)
            entries.push_back ({ CompactEqPresetEntry::userFile, -1, path, labelForFile (path) });

        return entries;
    }

    // "Night.Dub.eqpreset" becomes "NIGHT.DUB", while ".eqpreset" keeps its name because its dot
    // is at 0. Without a dot the index is -1 and nothing is cut.
    juce::String labelForFile (const juce::String& path)
    {
        auto name = path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
        const auto dot = name.lastIndexOfChar ('.');

        if (dot > 0)
            name = name.substring (0, dot);

        return name.toUpperCase();
    }

    void applyFile (const EQPresetFile& preset, EQProcessor& eq)
    {
        if (preset.graphic)
        {
            applyGraphicGains (preset.graphicGainDb, eq);
            return;
        }

        eq.graphicMode = false;

        for (int b = 0; b < EQPresets::numBands; ++b)
        {
            const auto& band = preset.bands[(size_t) b];
            eq.setBandGain (b, band.gainDb);
            // A band may come without a frequency; it then gets 1000 Hz.
            eq.setBandFrequency (b, band.freqHz.value_or (missingFrequencyHz));
            eq.setBandQ (b, band.q);
            eq.setBandEnabled (b, band.enabled);
        }
    }

    bool apply (const CompactEqPresetEntry& entry, EQProcessor& eq)
    {
        bool applied = false;

        switch (entry.source)
        {
            case CompactEqPresetEntry::parametricRow: applied = applyParametricRow (entry.index, eq); break;
            case CompactEqPresetEntry::graphicRow:    applied = applyGraphicRow (entry.index, eq); break;
            case CompactEqPresetEntry::userFile:      applied = applyFileAt (entry.path, eq); break;
            default: break;
        }

        // A failed entry leaves the switch as it was. An unknown source also ends here with
        // applied still false.
        if (applied)
            eq.enabled.exchange (true);

        return applied;
    }
}
