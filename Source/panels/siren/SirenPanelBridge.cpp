#include "panels/siren/SirenPanel.h"

#include "engine/dsp/ParameterWord.h"

#include <cmath>

namespace
{
    constexpr std::array<const char*, 4> waveIds { "siren_wave_sine", "siren_wave_tri", "siren_wave_saw", "siren_wave_pulse" };
    constexpr std::array<const char*, 4> lfoIds { "siren_lfo_sine", "siren_lfo_tri", "siren_lfo_saw", "siren_lfo_pulse" };

    int indexIn (const std::array<const char*, 4>& ids, const juce::String& id)
    {
        for (size_t i = 0; i < ids.size(); ++i)
            if (id == ids[i])
                return (int) i;

        return -1;
    }

    /** A controller's knob value: value = offset + span * x. */
    struct KnobMapping
    {
        const char* id;
        double offset, span;
    };

    constexpr std::array<KnobMapping, 11> knobMappings { {
        { "siren_pitch", 0.0, 11.0 },      { "siren_rate", 0.0, 11.0 },       { "siren_mod_depth", 0.0, 24.0 },
        { "siren_tone", 0.0, 1.0 },        { "siren_glide", 0.0, 0.5 },       { "siren_decay", 0.01, 4.99 },
        { "siren_wob_rate", 0.1, 29.9 },   { "siren_wobble", 0.0, 12.0 },     { "siren_volume", 0.0, 1.0 },
        { "siren_dly_send", 0.0, 1.0 },    { "siren_rvb_send", 0.0, 1.0 },
    } };

    const KnobMapping* mappingOf (const juce::String& id)
    {
        for (auto& m : knobMappings)
            if (id == m.id)
                return &m;

        return nullptr;
    }
}

KnobComponent* SirenPanel::zb2KnobOf (const juce::String& parameterId) const
{
    for (auto* k : { pitchKnob.get(), modRateKnob.get(), modDepthKnob.get(), toneKnob.get(), glideKnob.get(),
                     decayKnob.get(), wobRateKnob.get(), wobbleKnob.get(), outputKnob.get(), delaySendKnob.get(),
                     reverbSendKnob.get() })
        if (k->getComponentID() == parameterId)
            return k;

    return nullptr;
}

float SirenPanel::getWaveButtonValue (const juce::String& parameterId) const
{
    if (const auto wave = indexIn (waveIds, parameterId); wave >= 0)
        return waveButtons[(size_t) wave]->selected ? 1.0f : 0.0f;

    if (const auto shape = indexIn (lfoIds, parameterId); shape >= 0)
        return lfoShapeButtons[(size_t) shape]->selected ? 1.0f : 0.0f;

    return 0.0f;
}

bool SirenPanel::getParameterNormalised (const juce::String& parameterId, float& value) const
{
    if (siren.engine.load() == 1 && vorlaPanel != nullptr)
        return vorlaPanel->getParameterNormalised (parameterId, value);

    if (parameterId == "siren_dly_send" || parameterId == "siren_rvb_send")
        return false;

    auto* knob = zb2KnobOf (parameterId);

    if (knob == nullptr)
        return false;

    auto& slider = knob->getSlider();
    auto proportion = slider.valueToProportionOfLength (slider.getValue());

    // DECAY is skewed on screen but set linearly from a controller; it reads back the same way,
    // so that a controller's value comes back as it was sent.
    if (parameterId == "siren_decay")
        proportion = (slider.getValue() - 0.01) / 4.99;

    value = (float) juce::jlimit (0.0, 1.0, std::isfinite (proportion) ? proportion : 0.0);
    return true;
}

void SirenPanel::setParameterFromMidi (const juce::String& parameterId, float x)
{
    if (siren.engine.load() == 1 && vorlaPanel != nullptr && vorlaPanel->setParameterFromMidi (parameterId, x))
        return;

    const auto* mapping = mappingOf (parameterId);
    auto* knob = zb2KnobOf (parameterId);

    if (mapping == nullptr || knob == nullptr)
        return;

    const auto amount = ParameterWord::clamped (0.0f, 1.0f, x);
    const auto value = mapping->offset + mapping->span * amount;

    if (knob == delaySendKnob.get() || knob == reverbSendKnob.get())
    {
        // The send is announced once, whether or not the knob moved.
        setKnobSilently (*knob, value);
        const auto& announce = knob == delaySendKnob.get() ? onEchoSendChanged : onReverbSendChanged;

        if (announce)
            announce (amount);

        return;
    }

    // The knob's action runs even when the knob already stands there: the knobs are not brought
    // to the engine's values at start, so "unchanged" does not mean the engine plays it.
    auto& slider = knob->getSlider();
    slider.setValue (value, juce::dontSendNotification);

    if (slider.onValueChange)
        slider.onValueChange();

    knob->updateValueLabel();
}

void SirenPanel::handleButtonParameter (const juce::String& parameterId, bool on)
{
    const auto show = [] (juce::Button& b, bool state)
    {
        b.setToggleState (state, juce::dontSendNotification);
        b.repaint();
    };

    if (parameterId == "siren_trigger")
    {
        show (triggerButton, on);

        if (on)
        {
            siren.retrigger();
            siren.setGate (true);
        }
        else if (! holdLatched)
        {
            siren.setGate (false);
        }
    }
    else if (parameterId == "siren_hold")
    {
        show (holdButton, on);
        holdLatched = on;
        siren.setGate (on);
    }
    else if (parameterId == "siren_spin")
    {
        if (delayStrip != nullptr)
            spinPressed (on);

        show (spinButton, on);
        spinHeld = on;
    }
    else if (parameterId == "siren_delaysend" || parameterId == "siren_reverbsend")
    {
        (parameterId == "siren_delaysend" ? delaySendButton : reverbSendButton).setToggleState (on, juce::sendNotification);
    }
    else if (parameterId == "siren_retrig")
    {
        show (retriggerButton, on);
        siren.lfoRetrig.exchange (on);
    }
    else if (parameterId == "siren_manual")
    {
        show (manualButton, on);

        // A controller repeats "on" while it is held up: the mode kept must stay the one from
        // before manual, or "off" would never leave manual mode.
        if (! (on && siren.mode.load() == 1))
            manualClicked();
    }
    else if (parameterId == "siren_mod_pitch" || parameterId == "siren_mod_amp")
    {
        show (parameterId == "siren_mod_pitch" ? modPitchButton : modAmpButton, on);
        updateModTarget();
    }
    else if (parameterId == "siren_bend")
    {
        show (bendButton, on);
        siren.bend.exchange (on);
    }
    else if (parameterId == "siren_sub")
    {
        siren.subOn.exchange (on);
        syncFromEngine();
    }
    else if (const auto wave = indexIn (waveIds, parameterId); wave >= 0)
    {
        siren.waveform.store (wave);
        syncFromEngine();
    }
    else if (const auto shape = indexIn (lfoIds, parameterId); shape >= 0)
    {
        siren.lfoWave.exchange (shape);
        syncFromEngine();
    }
    else if (parameterId == "siren_engine" || parameterId == "siren_engine2")
    {
        if (on)
            switchEngine (parameterId == "siren_engine" ? 1 : 0);
    }
    else if (parameterId == "siren_wailf") siren.voice.wailFast.exchange (on);
    else if (parameterId == "siren_wails") siren.voice.wailSlow.exchange (on);
    else if (parameterId == "siren_rise")  siren.voice.rise.exchange (on);
    else if (parameterId == "siren_dive")  siren.voice.dive.exchange (on);
}

void SirenPanel::syncFromEngine()
{
    updateEngineModeControls();

    // The ZB 1 panel is brought up to date even while hidden: a session or a reset changes the
    // voice behind it, and its knobs must not keep the sound of before until ZB 1 is picked.
    if (vorlaPanel != nullptr)
        vorlaPanel->syncFromEngine();

    auto sound = soundOfEngine();
    sound.delaySend = audioEngine.sirenDelaySend.load();
    sound.reverbSend = audioEngine.sirenReverbSend.load();
    showZb2Controls (sound.clamped());

    currentFactoryPreset = -1;
    lastRecalledSlot = -1;
    repaint();
}
