#include "panels/siren/SirenPanel.h"

#include "engine/dsp/ParameterWord.h"

// The preset tables, the memory slots and the preset files are not part of the console yet. Until
// they are, the panel knows one sound, the ZB 1 "CLASSIC WAIL" it starts on, and the operations
// below keep their final shape so that the tables can be slotted in behind them.

namespace
{
    constexpr int transistorPresetCount = 27;
    constexpr int factoryPresetCount = 63;

    struct TransistorRow
    {
        const char* name;
        int route;
        float frequency, depth, speed, charge, fall, shape, tone, volume;
    };

    constexpr TransistorRow classicWail { "CLASSIC WAIL", 2, 250.0f, 17.5f, 1.23f, 100.0f, 440.0f, 0.47f, 4000.0f, 0.7f };

    /** The ZB 1 row of an index; null for rows the console does not carry. */
    const TransistorRow* transistorRow (int index)
    {
        return index == 0 ? &classicWail : nullptr;
    }
}

void SirenPanel::selectTransistorPreset (int index)
{
    if (index < 0 || index >= transistorPresetCount)
        return;

    currentTransistorPreset = index;

    if (siren.engine.load() != 1)
    {
        siren.setEngineType (1);
        updateEngineModeControls();
    }

    const auto* row = transistorRow (index);

    if (row == nullptr)
        return;

    if (vorlaPanel != nullptr)
    {
        auto& voice = siren.voice;
        voice.voRoute.exchange (row->route);
        voice.voPitch.exchange (row->frequency);
        voice.voDepth.exchange (row->depth);
        voice.voRate.exchange (row->speed);
        voice.voCharge.exchange (row->charge);
        voice.voFall.exchange (row->fall);
        voice.voPW.exchange (row->shape);
        voice.voTone.exchange (row->tone);
        voice.voDrive.exchange (4.0f);
        siren.volume.exchange (ParameterWord::clamped (0.0f, 1.0f, row->volume));
        vorlaPanel->syncFromEngine();
    }

    currentPresetName = row->name;
    presetButton.setButtonText (currentPresetName);
}

void SirenPanel::applyFactoryPreset (int index)
{
    if (index < 0 || index >= factoryPresetCount)
        return;

    if (siren.engine.load() == 1)
    {
        siren.setEngineType (0);
        updateEngineModeControls();
    }
}

void SirenPanel::updatePresetButtonText()
{
    const auto* row = siren.engine.load() == 1 ? transistorRow (juce::jlimit (0, transistorPresetCount - 1, currentTransistorPreset))
                                               : nullptr;
    currentPresetName = row != nullptr ? juce::String (row->name) : juce::String();
    presetButton.setButtonText (currentPresetName.isNotEmpty() ? currentPresetName : juce::String ("PRESET"));
}

void SirenPanel::storeSlot (int) {}
void SirenPanel::resetSlotsToDefaults() { repaint(); }
void SirenPanel::showPresetMenu() {}
