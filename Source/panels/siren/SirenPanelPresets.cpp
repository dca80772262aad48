/*
 * Applies the built-in presets of both engines and keeps the panel's knobs, lamps and preset
 * button in step with them. Each preset method switches the engine first if the other one is
 * playing, then writes the row's values to the engine and shows them. The controls are set without
 * notifications, so showing a value does not come back as a user's change. The small helpers at
 * the end are shared with the recall of memory slots.
 */
#include "panels/siren/SirenPanel.h"

#include "engine/dsp/ParameterWord.h"
#include "panels/echo_reverb/PresetFileValues.h"
#include "panels/siren/SirenFactoryPreset.h"
#include "panels/siren/SirenTables.h"
#include "panels/siren/TransistorSirenPreset.h"

#include <charconv>
#include <cmath>

void SirenPanel::applyFactoryPreset (int index)
{
    if (index < 0 || index >= SirenFactoryPreset::count)
        return;

    const auto& row = SirenFactoryPreset::table()[(size_t) index];
    // Forgets the last recalled slot, since its sound is being replaced; otherwise recallSlot
    // would take the next press of that slot for a repeat and ignore it.
    lastRecalledSlot = -1;

    if (siren.engine.load() == 1)
    {
        siren.setEngineType (0);
        updateEngineModeControls();
    }

    // The engine gets the exact note and the knob only its nearest step: a row pitch of 277 Hz
    // plays as C#4, about 277.18 Hz, and the knob stands on position 7.
    const auto pitch = ParameterWord::clamped (30.0f, 3000.0f, (float) SirenTables::snapToNearestNote (row.pitch));
    siren.pitch.exchange (pitch);
    siren.modRate.exchange (ParameterWord::clamped (0.01f, 30.0f, row.rate));
    siren.tone.exchange (ParameterWord::clamped (0.0f, 1.0f, row.tone));
    siren.porta.exchange (row.glide);
    siren.mode.store (row.mode);
    siren.restartSweep();
    siren.waveform.store (row.wave);
    siren.tremRate.exchange (ParameterWord::clamped (0.0f, 30.0f, row.tremRate));
    siren.tremDepth.exchange (ParameterWord::clamped (0.0f, 1.0f, row.tremDepth));

    // The depth plays as the MOD DEPTH knob can show it: whole semitones up to 24, a half going down.
    const auto depthPosition = juce::jlimit (0, SirenTables::maxDepthPosition, (int) std::ceil (row.depth - 0.5f));
    siren.modDepth.exchange ((float) depthPosition);

    setKnobSilently (*pitchKnob, SirenTables::nearestPosition (SirenTables::pitchHz, pitch));
    // The engine plays the row's own rate even when it lies between two steps; only the knob is
    // moved to the nearest one.
    setKnobSilently (*modRateKnob, SirenTables::nearestPosition (SirenTables::rateHz, row.rate));
    setKnobSilently (*modDepthKnob, depthPosition);
    setKnobSilently (*toneKnob, row.tone);
    setKnobSilently (*glideKnob, row.glide);

    // The wobble and retrigger settings do not come from the row. They are set to fixed values so
    // that nothing of the previous sound carries over, and a depth of 0 makes the wobble silent.
    siren.lfo2On.exchange (true);
    siren.lfo2Rate.exchange (5.0f);
    siren.lfo2Depth.exchange (0.0f);
    siren.lfoRetrig.exchange (true);
    siren.lfoStartPh.exchange (0.0f);
    setKnobSilently (*wobRateKnob, 5.0);
    setKnobSilently (*wobbleKnob, 0.0);

    retriggerButton.setToggleState (true, juce::dontSendNotification);
    manualButton.setToggleState (row.mode == 1, juce::dontSendNotification);

    // A negative lfoWave marks a row that leaves the LFO shape and its lamps alone.
    if (row.lfoWave >= 0)
    {
        siren.lfoWave.exchange (row.lfoWave);
        showLfoLamps (row.lfoWave);
    }

    showPresetName (row.name);
    // The destinations are bit flags: 5 lights both buttons, pitch (1) and amplitude (4). The
    // filter bit (2) lights neither but still reaches the engine.
    modPitchButton.setToggleState ((row.destinations & 1) != 0, juce::dontSendNotification);
    modAmpButton.setToggleState ((row.destinations & 4) != 0, juce::dontSendNotification);
    siren.modDestFlags.store (row.destinations);

    if (row.hasDecayAndSub)
    {
        siren.decay.exchange (ParameterWord::clamped (0.01f, 5.0f, row.decay));
        siren.subOn.exchange (row.subOn);
        setKnobSilently (*decayKnob, row.decay);
    }

    // Rows without decay and sub leave the sub oscillator as it is, so its lamp follows the engine.
    showWaveLamps (row.wave, siren.subOn.load());
}

void SirenPanel::selectTransistorPreset (int index)
{
    if (index < 0 || index >= TransistorSirenPreset::count)
        return;

    // Stored before the engine switch, so that the index already names the new row when
    // updatePresetButtonText looks it up.
    currentTransistorPreset = index;
    lastRecalledSlot = -1;

    if (siren.engine.load() != 1)
    {
        siren.setEngineType (1);
        updateEngineModeControls();
    }

    const auto& row = TransistorSirenPreset::table()[(size_t) index];

    // The voice and the volume are written only when the transistor panel exists. Its sync comes
    // last because it has to read the new values.
    if (vorlaPanel != nullptr)
    {
        auto& voice = siren.voice;
        voice.voRoute.exchange (row.route);
        voice.voPitch.exchange (row.frequency);
        voice.voDepth.exchange (row.depth);
        voice.voRate.exchange (row.speed);
        voice.voCharge.exchange (row.charge);
        voice.voFall.exchange (row.fall);
        voice.voPW.exchange (row.shape);
        voice.voTone.exchange (row.tone);
        voice.voDrive.exchange (TransistorSirenPreset::drive);
        siren.volume.exchange (ParameterWord::clamped (0.0f, 1.0f, row.volume));
        vorlaPanel->syncFromEngine();
    }

    showPresetName (row.name);
}

void SirenPanel::updatePresetButtonText()
{
    // The index is limited to the table, so even -1 names a row, the first.
    if (siren.engine.load() == 1)
        showPresetName (TransistorSirenPreset::table()[(size_t) juce::jlimit (0, TransistorSirenPreset::count - 1, currentTransistorPreset)].name);
    else
        showPresetName (SirenFactoryPreset::table()[(size_t) juce::jlimit (0, SirenFactoryPreset::count - 1, currentFactoryPreset)].name);
}

void SirenPanel::showPresetName (const juce::String& name)
{
    // Names longer than 16 characters would be cut off on the collapsed row's PRESET button.
    currentPresetName = name;
    presetButton.setButtonText (name.isNotEmpty() ? PresetFileValues::caption (name) : juce::String ("PRESET"));
}

void SirenPanel::setKnobSilently (KnobComponent& knob, double value)
{
    // A value that is not finite leaves the slider where it is and only refreshes the label.
    if (! std::isfinite (value))
    {
        knob.updateValueLabel();
        return;
    }

    // Most values come from the engine's floats: 0.04f widened is 0.0399999991 and a knob that
    // truncates would show 39 ms. Such a value is taken as the decimal the float stands for.
    if ((double) (float) value == value)
    {
        char digits[32];
        const auto written = std::to_chars (digits, digits + sizeof (digits), (float) value);
        std::from_chars (digits, written.ptr, value);
    }

    knob.getSlider().setValue (value, juce::dontSendNotification);

    knob.updateValueLabel();
}

void SirenPanel::showWaveLamps (int wave, bool sub)
{
    // The sub lamp excludes the others: with wave 3 and sub on, only the sub button is lit.
    for (int i = 0; i < 4; ++i)
        waveButtons[(size_t) i]->selected = (i == wave && ! sub);

    waveButtons[WaveButton::sub]->selected = sub;

    for (auto& b : waveButtons)
        b->repaint();
}

void SirenPanel::showLfoLamps (int shape)
{
    for (int i = 0; i < 4; ++i)
    {
        lfoShapeButtons[(size_t) i]->selected = (i == shape);
        lfoShapeButtons[(size_t) i]->repaint();
    }
}
