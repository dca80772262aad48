/*
 * Saves the siren's ZB 2 sound to preset files, loads it back, and runs the preset menu that
 * offers those files beside the built-in presets of both engines. A menu choice reaches
 * handlePresetMenu as an item id, which is mapped back to an action or to a row of a list. Saving
 * collects the sound with soundOfEngine and writes one XML attribute per field. Loading passes
 * through readPresetSound, which fills gaps and clamps, and then goes to the engine, the send
 * callbacks and the controls.
 */
#include "panels/siren/SirenPanel.h"

#include "panels/echo_reverb/PresetFileValues.h"
#include "panels/echo_reverb/PresetMenu.h"
#include "panels/siren/SirenFactoryPreset.h"
#include "panels/siren/TransistorSirenPreset.h"
#include "persistence/XmlValues.h"

namespace
{
    const juce::String presetExtension ("zbsiren");
    // savePresetFile writes this root tag and loadPresetFile names it as the root to expect, so
    // both must go on using the same one.
    const juce::String presetRoot ("SirenPreset");
}

// The last argument of each read is the default, which is not always that of a fresh SirenSlot:
// pitch falls back to 280 Hz, not 150. For the mode it is the one passed in by the caller. The
// engine and the ZB 1 fields are not read and keep the slot's own defaults, so only the ZB 2 part
// and the sends of the result mean anything.
SirenSlot SirenPanel::readPresetSound (const juce::XmlElement& xml, int currentMode)
{
    using XmlValues::readReal;
    using XmlValues::readInteger;
    using PresetFileValues::flag;

    SirenSlot s;
    s.pitch = readReal (xml, "pitch", 280.0f);
    s.rate = readReal (xml, "modRate", 0.5f);
    s.depth = readReal (xml, "modDepth", 24.0f);
    s.tone = readReal (xml, "tone", 0.5f);
    s.porta = readReal (xml, "porta", 0.08f);
    s.decay = readReal (xml, "decay", 0.3f);
    s.volume = readReal (xml, "volume", 0.7f);
    s.modFlags = readInteger (xml, "modDestFlags", 1);
    s.mode = readInteger (xml, "mode", currentMode);
    s.wave = readInteger (xml, "wave", 3);
    s.subOn = flag (xml, "subOn", false);
    s.lfoWave = readInteger (xml, "lfoWave", 0);
    s.tremRate = readReal (xml, "tremRate", 0.0f);
    s.tremDepth = readReal (xml, "tremDepth", 0.0f);
    s.lfo2On = flag (xml, "lfo2On", true);
    s.lfo2Rate = readReal (xml, "lfo2Rate", 5.0f);
    s.lfo2Depth = readReal (xml, "lfo2Depth", 0.0f);
    s.lfoRetrig = flag (xml, "lfoRetrig", true);
    s.lfoStartPh = readReal (xml, "lfoStartPh", 0.0f);
    s.delaySend = readReal (xml, "dly", 0.0f);
    s.reverbSend = readReal (xml, "rvb", 0.0f);
    // A file can hold any number, so the range check comes before the engine sees it: a mode of 12
    // becomes 7.
    return s.clamped();
}

//==================================================================================================
juce::PopupMenu SirenPanel::buildPresetMenu (const juce::Array<juce::File>& savedFiles) const
{
    const PresetMenu::Ids ids { saveItemId, loadItemId, initItemId, firstLoadId, firstDeleteId };
    auto menu = PresetMenu::begin (ids);

    // Both engines keep a current index all the time, so the tick also depends on which engine is
    // playing.
    const auto zb1 = siren.engine.load() == 1;
    juce::PopupMenu factory;
    factory.addSectionHeader ("ZB 1");

    // An item's id is the first id of its range plus the row's table index; handlePresetMenu
    // reverses this with PresetMenu::indexIn.
    for (int i = 0; i < TransistorSirenPreset::count; ++i)
        factory.addItem (firstTransistorId + i, TransistorSirenPreset::table()[(size_t) i].name, true,
                         zb1 && i == currentTransistorPreset);

    factory.addSeparator();
    factory.addSectionHeader ("ZB 2");

    for (int i = 0; i < SirenFactoryPreset::count; ++i)
        factory.addItem (firstFactoryId + i, SirenFactoryPreset::table()[(size_t) i].name, true,
                         ! zb1 && i == currentFactoryPreset);

    menu.addSubMenu ("Factory Presets", factory);

    PresetMenu::addSavedPresets (menu, PresetMenu::namesOf (savedFiles, maxListedPresets), ids);
    return menu;
}

void SirenPanel::showPresetMenu()
{
    // The callback keeps its own copy of this list because the item ids count positions in it. A
    // listing taken again after the click could differ and lead to the wrong file being loaded or
    // deleted.
    const auto files = PresetFileValues::listFiles (presetExtension, maxListedPresets);
    PresetMenu::show (buildPresetMenu (files), *this, presetButton,
                      [files] (SirenPanel& panel, int result) { panel.handlePresetMenu (result, files); });
}

void SirenPanel::handlePresetMenu (int itemId, const juce::Array<juce::File>& savedFiles)
{
    // Ids are matched against the limit used when the menu was built, and never beyond the end of
    // savedFiles.
    const auto listed = juce::jmin (savedFiles.size(), maxListedPresets);

    if (itemId == saveItemId)
    {
        showSavePresetDialog();
    }
    else if (itemId == loadItemId)
    {
        showLoadPresetDialog();
    }
    else if (itemId == initItemId)
    {
        // Init is the first transistor row, so it also switches to ZB 1. The name is cleared
        // afterwards because selectTransistorPreset has just shown the row's own; the button then
        // reads PRESET.
        selectTransistorPreset (0);
        showPresetName ({});
    }
    else if (const auto transistor = PresetMenu::indexIn (itemId, firstTransistorId, TransistorSirenPreset::count); transistor >= 0)
    {
        selectTransistorPreset (transistor);
    }
    else if (const auto factory = PresetMenu::indexIn (itemId, firstFactoryId, SirenFactoryPreset::count); factory >= 0)
    {
        // applyFactoryPreset does not record the index, unlike selectTransistorPreset, so it is
        // stored here for the menu's tick and for updatePresetButtonText.
        currentFactoryPreset = factory;
        applyFactoryPreset (currentFactoryPreset);
    }
    else if (const auto saved = PresetMenu::indexIn (itemId, firstLoadId, listed); saved >= 0)
    {
        loadPresetFile (savedFiles[saved]);
    }
    else if (const auto doomed = PresetMenu::indexIn (itemId, firstDeleteId, listed); doomed >= 0)
    {
        confirmDeletePreset (savedFiles[doomed]);
    }
}

void SirenPanel::confirmDeletePreset (const juce::File& file)
{
    PresetMenu::confirmDelete (*this, file, [] (SirenPanel& panel, int answer, const juce::File& doomed)
                               {
                                   panel.deletePresetAfterConfirmation (answer, doomed);
                               });
}

void SirenPanel::deletePresetAfterConfirmation (int alertResult, const juce::File& file)
{
    PresetMenu::deleteConfirmed (alertResult, file, reportProblem);
}

//==================================================================================================
void SirenPanel::showSavePresetDialog()
{
    // The chooser is held in a member because it has to outlive this call while its dialog is
    // open.
    chooser = PresetFileValues::makeChooser ("Save Siren Preset", presetExtension);
    PresetMenu::launch (*chooser, true, *this, [] (SirenPanel& panel, const juce::File& file) { panel.savePresetFile (file); });
}

void SirenPanel::showLoadPresetDialog()
{
    chooser = PresetFileValues::makeChooser ("Load Siren Preset", presetExtension);
    PresetMenu::launch (*chooser, false, *this, [] (SirenPanel& panel, const juce::File& file) { panel.loadPresetFile (file); });
}

bool SirenPanel::savePresetFile (const juce::File& chosen)
{
    // A JUCE chooser that was cancelled yields an empty File, so nothing is written.
    if (chosen == juce::File())
        return false;

    // Replaces a typed extension or adds the missing one: "wail.xml" and "wail" both become
    // "wail.zbsiren".
    const auto target = chosen.withFileExtension (presetExtension);
    const auto sound = soundOfEngine();
    juce::XmlElement xml (presetRoot);

    xml.setAttribute ("pitch", (double) sound.pitch);
    xml.setAttribute ("modRate", (double) sound.rate);
    xml.setAttribute ("modDepth", (double) sound.depth);
    xml.setAttribute ("tone", (double) sound.tone);
    xml.setAttribute ("porta", (double) sound.porta);
    xml.setAttribute ("decay", (double) sound.decay);
    xml.setAttribute ("volume", (double) sound.volume);
    xml.setAttribute ("modDestFlags", sound.modFlags);
    xml.setAttribute ("mode", sound.mode);
    xml.setAttribute ("wave", sound.wave);
    xml.setAttribute ("subOn", sound.subOn ? 1 : 0);
    xml.setAttribute ("lfoWave", sound.lfoWave);
    xml.setAttribute ("tremRate", (double) sound.tremRate);
    xml.setAttribute ("tremDepth", (double) sound.tremDepth);
    xml.setAttribute ("lfo2On", sound.lfo2On ? 1 : 0);
    xml.setAttribute ("lfo2Rate", (double) sound.lfo2Rate);
    xml.setAttribute ("lfo2Depth", (double) sound.lfo2Depth);
    xml.setAttribute ("lfoRetrig", sound.lfoRetrig ? 1 : 0);
    xml.setAttribute ("lfoStartPh", (double) sound.lfoStartPh);
    xml.setAttribute ("dly", delaySendKnob->getSlider().getValue());
    xml.setAttribute ("rvb", reverbSendKnob->getSlider().getValue());

    return PresetFileValues::writeOrReport (target, xml, reportProblem);
}

bool SirenPanel::loadPresetFile (const juce::File& file)
{
    const auto xml = PresetFileValues::readRootOrReport (file, presetRoot, reportProblem);

    // A file that gave no XML leaves the engine, the sends and the shown name as they were.
    if (xml == nullptr)
        return false;

    // The mode is fetched before writeZb2Sound overwrites it, so a file without one keeps the mode
    // in use.
    const auto sound = readPresetSound (*xml, siren.mode.load());
    writeZb2Sound (sound);

    // writeZb2Sound leaves the sends out, so they travel through these callbacks, each of which
    // may be unset.
    if (onEchoSendChanged)
        onEchoSendChanged (sound.delaySend);

    if (onReverbSendChanged)
        onReverbSendChanged (sound.reverbSend);

    showPresetName (PresetFileValues::displayName (file));
    syncFromEngine();
    return true;
}
