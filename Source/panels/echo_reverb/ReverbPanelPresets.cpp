/*
 * Moves the spring reverb's settings between the engine and its presets: a fixed factory table,
 * full preset files and quick presets. The engine is written first and the knobs are then set
 * without notifications, so they do not write back. Engine and files hold damping while the knob
 * and the factory rows hold tone, each being 1 minus the other. A full file also carries the
 * bands, the on/off flag and the output filter; factory rows and quick presets change only the
 * tank values.
 */
#include "panels/echo_reverb/ReverbPanel.h"

#include "engine/dsp/SpringReverb.h"
#include "panels/echo_reverb/PanelKnobs.h"
#include "panels/echo_reverb/PresetFileValues.h"

#include <tuple>

namespace
{
    const juce::String presetExtension ("zbverb");
    const juce::String presetRoot ("ReverbPreset");

    /** The six tank values of a preset file, each within its range. */
    struct TankValues
    {
        // In knob terms, room is decay, damp is tone inverted, wet is mix and dispersion is boing.
        double room, damp, wet, width, dispersion, dwell;
    };

    TankValues readTankValues (const juce::XmlElement& xml)
    {
        using PresetFileValues::number;
        // Filled by position, so the entries must keep the order of the struct's fields. A file
        // without "damp" gives 0.3, and dispersion stops at 0.9 where the others reach 1.
        return { number (xml, "room", 0.75, 0.0, 1.0),
                 number (xml, "damp", 0.3, 0.0, 1.0),
                 number (xml, "wet", 0.45, 0.0, 1.0),
                 number (xml, "width", 0.9, 0.0, 1.0),
                 number (xml, "dispersion", 0.62, 0.0, 0.9),
                 number (xml, "dwell", 0.35, 0.0, 1.0) };
    }

    void applyTankValues (SpringReverb& reverb, const TankValues& v)
    {
        reverb.setRoomSize ((float) v.room);
        reverb.setDamping ((float) v.damp);
        reverb.setWetLevel ((float) v.wet);
        reverb.setWidth ((float) v.width);
        reverb.setDispersion ((float) v.dispersion);
        reverb.dwell.store ((float) v.dwell);
    }
}

const std::array<ReverbPanel::FactoryPreset, ReverbPanel::numFactoryPresets>& ReverbPanel::factoryPresets()
{
    static const std::array<FactoryPreset, numFactoryPresets> presets {{
        { "WATERHOUSE",       0.62f, 0.75f, 0.45f, 0.5f,  0.63f, 0.35f },
        { "ONE SPRING",       0.7f,  0.82f, 0.45f, 0.65f, 0.83f, 0.3f },
        { "BLACK ARK SPLASH", 0.45f, 0.45f, 0.5f,  0.5f,  0.5f,  0.45f },
        { "TIGHT TANK",       0.35f, 0.35f, 0.35f, 0.35f, 0.27f, 0.15f },
        { "CRASH READY",      0.8f,  0.7f,  0.55f, 0.6f,  0.72f, 0.75f },
    }};
    return presets;
}

ReverbPanel::Format ReverbPanel::presetFormat()
{
    // Factory rows take ids 10 to 14 and listed files 200 to 699, so neither meets the delete ids
    // from 700.
    return { presetExtension, presetRoot, "Reverb", { saveItemId, loadItemId, initItemId, firstQuickLoadId, firstDeleteId },
             firstFactoryId, maxListedPresets, namesOf (factoryPresets()), true };
}

//==================================================================================================
void ReverbPanel::applyFactoryPreset (int index)
{
    if (index < 0 || index >= numFactoryPresets)
        return;

    const auto& row = factoryPresets()[(size_t) index];
    reverb.setRoomSize (row.decay);
    // Tone 0.75 in the WATERHOUSE row becomes damping 0.25.
    reverb.setDamping (1.0f - row.tone);
    reverb.setWetLevel (row.mix);
    reverb.setWidth (row.width);
    reverb.setDispersion (row.boing);
    // Dwell is stored directly instead of through a setter, so its range is applied here.
    reverb.dwell.store (juce::jlimit (0.0f, 1.0f, row.dwell));
}

void ReverbPanel::setKnobsFromPreset (int index)
{
    if (index < 0 || index >= numFactoryPresets)
        return;

    const auto& row = factoryPresets()[(size_t) index];
    setTankKnobs (row.decay, row.tone, row.mix, row.width, row.boing, row.dwell);
}

// Needs a valid row: the two calls ignore a bad index, but the name lookup at the end does not
// check it.
void ReverbPanel::chooseFactoryPreset (int index)
{
    currentPresetIndex = index;
    applyFactoryPreset (index);
    setKnobsFromPreset (index);
    showPresetName (factoryPresets()[(size_t) index].name);
}

void ReverbPanel::resetToInit()
{
    reverb.resetToDefaults();
    // Comes after the reset so that this value is the one that stays.
    reverb.setDispersion (0.62f);

    // The controls get literals, not values read back, so these must agree with what the reset
    // leaves in the engine. They equal the fallbacks for preset files, tone 0.7 being damp 0.3.
    PanelKnobs::setSilently (*decayKnob, 0.75);
    PanelKnobs::setSilently (*toneKnob, 0.7);
    PanelKnobs::setSilently (*mixKnob, 0.45);
    PanelKnobs::setSilently (*widthKnob, 0.9);
    PanelKnobs::setSilently (*boingKnob, 0.62);
    lowButton.setToggleState (false, juce::dontSendNotification);
    midButton.setToggleState (true, juce::dontSendNotification);
    highButton.setToggleState (true, juce::dontSendNotification);

    reverbButton.setToggleState (true, juce::dontSendNotification);
    reverb.enabled.store (true);
    setAlpha (1.0f);

    showPresetName ({});
}

//==================================================================================================
void ReverbPanel::writePresetValues (juce::XmlElement& xml) const
{
    // Saves what the engine holds, not what the knobs show. The attribute names must match those
    // read in readTankValues and applyPresetFile, or a saved value loads as its fallback.
    const auto& filter = reverb.outputFilter;
    const auto number = [&xml] (const char* name, float value) { xml.setAttribute (name, (double) value); };
    const auto flag = [&xml] (const char* name, bool value) { xml.setAttribute (name, value ? 1 : 0); };

    number ("room", reverb.getRoomSize());
    number ("damp", reverb.getDamping());
    number ("wet", reverb.wetLevel.load());
    number ("width", reverb.getWidth());
    number ("dispersion", reverb.getDispersion());
    number ("dwell", reverb.dwell.load());
    flag ("bandLow", reverb.bandLow.load());
    flag ("bandMid", reverb.bandMid.load());
    flag ("bandTop", reverb.bandTop.load());
    flag ("enabled", reverb.enabled.load());
    flag ("outFiltEnabled", filter.isEnabled());
    flag ("outFiltHighPass", filter.isHighPass());
    number ("outFiltCutoff", filter.targetCutoff.load());
    number ("outFiltResonance", filter.targetQ.load());
}

void ReverbPanel::applyPresetFile (const juce::XmlElement& xml)
{
    using namespace PresetFileValues;
    applyTankValues (reverb, readTankValues (xml));

    for (auto [name, band, fallback] : { std::tuple { "bandLow", &reverb.bandLow, false },
                                         std::tuple { "bandMid", &reverb.bandMid, true },
                                         std::tuple { "bandTop", &reverb.bandTop, true } })
    {
        // The flag is stored before the filters are updated, once for each band.
        band->store (flag (xml, name, fallback));
        reverb.updateBandFilters();
    }

    reverb.enabled.store (flag (xml, "enabled", true));

    auto& filter = reverb.outputFilter;
    filter.setEnabled (flag (xml, "outFiltEnabled", false));
    filter.setHighPass (flag (xml, "outFiltHighPass", false));
    filter.setCutoff ((float) number (xml, "outFiltCutoff", 20000.0, 38.0, 20000.0));
    filter.setResonance ((float) number (xml, "outFiltResonance", 0.707, 0.1, 10.0));

    // Last, because it copies the finished engine state to the controls.
    refreshFromEngine();
}

void ReverbPanel::applyQuickPreset (const juce::XmlElement& xml)
{
    const auto v = readTankValues (xml);
    applyTankValues (reverb, v);
    // The knobs take the same values as the engine, so a damp of 0.3 shows as tone 0.7.
    setTankKnobs (v.room, 1.0 - v.damp, v.wet, v.width, v.dispersion, v.dwell);
}
