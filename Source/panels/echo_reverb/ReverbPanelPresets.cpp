#include "panels/echo_reverb/ReverbPanel.h"

#include "engine/dsp/SpringReverb.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/echo_reverb/PanelKnobs.h"
#include "panels/echo_reverb/PresetFileValues.h"
#include "panels/echo_reverb/PresetMenu.h"

#include <tuple>

namespace
{
    const juce::String presetExtension ("zbverb");
    const juce::String presetRoot ("ReverbPreset");

    /** The six tank values of a preset file, each within its range. */
    struct TankValues
    {
        double room, damp, wet, width, dispersion, dwell;
    };

    TankValues readTankValues (const juce::XmlElement& xml)
    {
        using PresetFileValues::number;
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

void ReverbPanel::buildPresetControls()
{
    presetButton.setComponentID ("preset_screen");
    presetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff020604));
    presetButton.setColour (juce::TextButton::textColourOffId, ThemePalette::green);
    presetButton.setColour (juce::TextButton::textColourOnId, ThemePalette::green);
    presetButton.setTooltip ("Browse and select a built-in reverb preset.");
    presetButton.setTriggeredOnMouseDown (true);
    presetButton.onClick = [this] { showPresetMenu(); };

    for (auto* arrow : { &previousArrow, &nextArrow })
    {
        arrow->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0f0b05));
        arrow->setColour (juce::TextButton::textColourOffId, ThemePalette::text);
    }

    previousArrow.setTooltip ("Previous preset");
    nextArrow.setTooltip ("Next preset");
    previousArrow.onClick = [this] { stepFactoryPreset (-1); };
    nextArrow.onClick = [this] { stepFactoryPreset (+1); };

    saveButton.setTooltip ("Save the current reverb settings as a preset file.");
    loadButton.setTooltip ("Load a reverb preset from a file.");
    initButton.setTooltip ("Reset the reverb to its default (init) settings.");
    saveButton.onClick = [this] { showSaveDialog(); };
    loadButton.onClick = [this] { showLoadDialog(); };
    initButton.onClick = [this]
    {
        resetToInit();
        showPresetName ({});
    };
}

void ReverbPanel::showPresetName (const juce::String& name)
{
    currentPresetName = name;
    presetButton.setButtonText (name.isEmpty() ? juce::String ("PRESET") : PresetFileValues::caption (name));
}

//==================================================================================================
void ReverbPanel::applyFactoryPreset (int index)
{
    if (index < 0 || index >= numFactoryPresets)
        return;

    const auto& row = factoryPresets()[(size_t) index];
    reverb.setRoomSize (row.decay);
    reverb.setDamping (1.0f - row.tone);
    reverb.setWetLevel (row.mix);
    reverb.setWidth (row.width);
    reverb.setDispersion (row.boing);
    reverb.dwell.store (juce::jlimit (0.0f, 1.0f, row.dwell));
}

void ReverbPanel::setKnobsFromPreset (int index)
{
    if (index < 0 || index >= numFactoryPresets)
        return;

    const auto& row = factoryPresets()[(size_t) index];
    setTankKnobs (row.decay, row.tone, row.mix, row.width, row.boing, row.dwell);
}

void ReverbPanel::stepFactoryPreset (int direction)
{
    const auto index = (direction + juce::jmax (currentPresetIndex, 0) + numFactoryPresets) % numFactoryPresets;
    currentPresetIndex = index;
    applyFactoryPreset (index);
    setKnobsFromPreset (index);
    showPresetName (factoryPresets()[(size_t) index].name);
}

void ReverbPanel::resetToInit()
{
    reverb.resetToDefaults();
    reverb.setDispersion (0.62f);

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
}

//==================================================================================================
juce::PopupMenu ReverbPanel::buildPresetMenu (const juce::Array<juce::File>& savedFiles) const
{
    const PresetMenu::Ids ids { saveItemId, loadItemId, initItemId, firstQuickLoadId, firstDeleteId };
    auto menu = PresetMenu::begin (ids);

    juce::PopupMenu factory;
    for (int i = 0; i < numFactoryPresets; ++i)
        factory.addItem (firstFactoryId + i, factoryPresets()[(size_t) i].name, true, i == currentPresetIndex);
    menu.addSubMenu ("Factory Presets", factory);

    PresetMenu::addSavedPresets (menu, PresetMenu::namesOf (savedFiles, maxListedPresets), ids);
    return menu;
}

void ReverbPanel::showPresetMenu()
{
    const auto files = PresetFileValues::listFiles (presetExtension, maxListedPresets);
    PresetMenu::show (buildPresetMenu (files), *this, presetButton,
                      [files] (ReverbPanel& panel, int result) { panel.handlePresetMenu (result, files); });
}

void ReverbPanel::handlePresetMenu (int result, const juce::Array<juce::File>& savedFiles)
{
    if (result == saveItemId)   { showSaveDialog(); return; }
    if (result == loadItemId)   { showLoadDialog(); return; }

    if (result == initItemId)
    {
        resetToInit();
        showPresetName ({});
        return;
    }

    if (const auto index = PresetMenu::indexIn (result, firstFactoryId, numFactoryPresets); index >= 0)
    {
        currentPresetIndex = index;
        applyFactoryPreset (index);
        setKnobsFromPreset (index);
        showPresetName (factoryPresets()[(size_t) index].name);
        return;
    }

    const auto listed = juce::jmin (savedFiles.size(), maxListedPresets);

    if (const auto saved = PresetMenu::indexIn (result, firstQuickLoadId, listed); saved >= 0)
        quickLoadPresetFile (savedFiles[saved]);
    else if (const auto doomed = PresetMenu::indexIn (result, firstDeleteId, listed); doomed >= 0)
        confirmDeletePreset (savedFiles[doomed]);
}

void ReverbPanel::confirmDeletePreset (const juce::File& file)
{
    PresetMenu::confirmDelete (*this, file, [] (ReverbPanel& panel, int answer, const juce::File& doomed)
                               {
                                   panel.deletePresetAfterConfirmation (answer, doomed);
                               });
}

void ReverbPanel::deletePresetAfterConfirmation (int alertResult, const juce::File& file)
{
    PresetMenu::deleteConfirmed (alertResult, file, reportProblem);
}

//==================================================================================================
std::unique_ptr<juce::FileChooser> ReverbPanel::makePresetChooser (const juce::String& title) const
{
    return PresetFileValues::makeChooser (title, presetExtension);
}

void ReverbPanel::showSaveDialog()
{
    chooser = makePresetChooser ("Save Reverb Preset");
    PresetMenu::launch (*chooser, true, *this, [] (ReverbPanel& panel, const juce::File& file) { panel.writePresetFile (file); });
}

void ReverbPanel::showLoadDialog()
{
    chooser = makePresetChooser ("Load Reverb Preset");
    PresetMenu::launch (*chooser, false, *this, [] (ReverbPanel& panel, const juce::File& file) { panel.readPresetFile (file); });
}

bool ReverbPanel::writePresetFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return false;

    const auto target = chosen.withFileExtension (presetExtension);
    const auto& filter = reverb.outputFilter;
    juce::XmlElement xml (presetRoot);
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

    return PresetFileValues::writeOrReport (target, xml, reportProblem);
}

bool ReverbPanel::readPresetFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    const auto xml = PresetFileValues::readRootOrReport (file, presetRoot, reportProblem);

    if (xml == nullptr)
        return false;

    using namespace PresetFileValues;
    applyTankValues (reverb, readTankValues (*xml));

    for (auto [name, band, fallback] : { std::tuple { "bandLow", &reverb.bandLow, false },
                                         std::tuple { "bandMid", &reverb.bandMid, true },
                                         std::tuple { "bandTop", &reverb.bandTop, true } })
    {
        band->store (flag (*xml, name, fallback));
        reverb.updateBandFilters();
    }

    reverb.enabled.store (flag (*xml, "enabled", true));

    auto& filter = reverb.outputFilter;
    filter.setEnabled (flag (*xml, "outFiltEnabled", false));
    filter.setHighPass (flag (*xml, "outFiltHighPass", false));
    filter.setCutoff ((float) number (*xml, "outFiltCutoff", 20000.0, 38.0, 20000.0));
    filter.setResonance ((float) number (*xml, "outFiltResonance", 0.707, 0.1, 10.0));

    refreshFromEngine();
    showPresetName (displayName (file));
    return true;
}

bool ReverbPanel::quickLoadPresetFile (const juce::File& file)
{
    const auto xml = PresetFileValues::readRootOrReport (file, presetRoot, reportProblem);

    if (xml == nullptr)
        return false;

    const auto v = readTankValues (*xml);
    applyTankValues (reverb, v);
    setTankKnobs (v.room, 1.0 - v.damp, v.wet, v.width, v.dispersion, v.dwell);
    showPresetName (PresetFileValues::displayName (file));
    return true;
}
