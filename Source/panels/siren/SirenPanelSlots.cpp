/*
 * Keeps the four memory slots: builds their defaults, stores the playing sound in one and recalls
 * one into the engine. Storing goes through soundOfEngine, which reads both engines' parameters.
 * Recalling clamps a copy of the slot, writes the ZB 2 part, the sends and the ZB 1 voice, and
 * switches the engine last if the slot needs the other one. lastRecalledSlot ties these together:
 * a repeated recall of the same slot is skipped until something resets it to -1.
 */
#include "panels/siren/SirenPanel.h"

#include "engine/dsp/ParameterWord.h"
#include "panels/siren/SirenFactoryPreset.h"
#include "panels/siren/SirenTables.h"
#include "panels/siren/TransistorSirenPreset.h"

namespace
{
    // Fills the ZB 1 part of a slot and makes ZB 1 the engine that plays. The row's volume is not
    // taken over, because that field serves both engines; callers set it themselves.
    void takeTransistorRow (SirenSlot& slot, const TransistorSirenPreset& row)
    {
        slot.engine = 1;
        slot.voRoute = row.route;
        slot.voPitch = row.frequency;
        slot.voDepth = row.depth;
        slot.voRate = row.speed;
        slot.voCharge = row.charge;
        slot.voFall = row.fall;
        slot.voPW = row.shape;
        slot.voTone = row.tone;
        slot.voDrive = TransistorSirenPreset::drive;
    }

    SirenSlot firstDefault()
    {
        SirenSlot s;
        s.porta = 0.25f;
        s.volume = 0.7f;
        // The name must match a row exactly: indexOf answers -1 for an unknown one, which would
        // index far outside the table.
        takeTransistorRow (s, TransistorSirenPreset::table()[(size_t) TransistorSirenPreset::indexOf ("CLASSIC WAIL")]);
        return s;
    }

    // Holds a sound for each engine: ZULU in the ZB 2 fields and BELLS ONE in the ZB 1 fields.
    // BELLS ONE is heard on recall because takeTransistorRow selects ZB 1, and the shared volume
    // is therefore its 0.62.
    SirenSlot secondDefault()
    {
        const auto& zulu = SirenFactoryPreset::table()[(size_t) SirenFactoryPreset::indexOf ("ZULU")];
        const auto& bells = TransistorSirenPreset::table()[(size_t) TransistorSirenPreset::indexOf ("BELLS ONE")];

        SirenSlot s;
        s.pitch = zulu.pitch;
        s.rate = zulu.rate;
        s.depth = zulu.depth;
        s.tone = zulu.tone;
        s.porta = zulu.glide;
        s.wave = zulu.wave;
        s.mode = zulu.mode;
        s.modFlags = zulu.destinations;
        s.tremRate = zulu.tremRate;
        s.tremDepth = zulu.tremDepth;
        s.subOn = zulu.subOn;
        // A row without a positive decay gets 0.3 s, the same as a fresh slot.
        s.decay = zulu.decay > 0.0f ? zulu.decay : 0.3f;
        takeTransistorRow (s, bells);
        s.volume = bells.volume;
        return s;
    }

    SirenSlot thirdDefault()
    {
        SirenSlot s;
        s.pitch = 280.0f;
        s.rate = 1.0f;
        s.tone = 0.6f;
        s.porta = 0.04f;
        s.decay = 0.8f;
        s.tremRate = 8.0f;
        s.tremDepth = 1.0f;
        // 5 is pitch (1) plus amplitude (4), so the LFO moves both. The engine field is untouched
        // and stays 0, which makes this a ZB 2 slot.
        s.modFlags = 5;
        s.mode = 7;
        return s;
    }

    SirenSlot fourthDefault()
    {
        SirenSlot s;
        // Recall snaps the pitch to the nearest note, so 277 Hz is heard as about 277.18 Hz.
        s.pitch = 277.0f;
        s.rate = 16.0f;
        s.tone = 0.4f;
        s.porta = 0.0f;
        s.wave = 1;
        return s;
    }
}

void SirenPanel::resetSlotsToDefaults()
{
    slots = { firstDefault(), secondDefault(), thirdDefault(), fourthDefault() };

    // recallSlot refuses a slot that is not marked as filled, so the defaults have to be marked
    // too.
    for (auto& s : slots)
        s.filled = true;

    lastRecalledSlot = -1;
    repaint();
}

// Returns the current sound with filled still false. The two sends are the exception to reading
// the engine: they come from their knobs.
SirenSlot SirenPanel::soundOfEngine() const
{
    // What plays, not what the ZB 2 knobs show: in ZB 1 mode they are hidden and the transistor
    // panel writes decay and volume past them.
    SirenSlot s;
    s.pitch = siren.pitch.load();
    s.rate = siren.modRate.load();
    s.depth = siren.modDepth.load();
    s.tone = siren.tone.load();
    s.porta = siren.porta.load();
    s.decay = siren.decay.load();
    s.delaySend = (float) delaySendKnob->getSlider().getValue();
    s.reverbSend = (float) reverbSendKnob->getSlider().getValue();
    s.volume = siren.volume.load();
    s.tremRate = siren.tremRate.load();
    s.tremDepth = siren.tremDepth.load();
    s.modFlags = siren.modDestFlags.load();
    s.wave = siren.waveform.load();
    s.lfoWave = siren.lfoWave.load();
    s.mode = siren.mode.load();
    s.subOn = siren.subOn.load();
    s.lfo2On = siren.lfo2On.load();
    s.lfo2Rate = siren.lfo2Rate.load();
    s.lfo2Depth = siren.lfo2Depth.load();
    s.lfoRetrig = siren.lfoRetrig.load();
    s.lfoStartPh = siren.lfoStartPh.load();
    s.engine = siren.engine.load();

    const auto& voice = siren.voice;
    s.voPitch = voice.voPitch.load();
    s.voDepth = voice.voDepth.load();
    s.voRate = voice.voRate.load();
    s.voCharge = voice.voCharge.load();
    s.voFall = voice.voFall.load();
    s.voPW = voice.voPW.load();
    s.voTone = voice.voTone.load();
    s.voDrive = voice.voDrive.load();
    s.voRoute = voice.voRoute.load();
    return s;
}

void SirenPanel::storeSlot (int slot)
{
    if (slot < 0 || slot > 3)
        return;

    auto& s = slots[(size_t) slot];
    // The assignment replaces the whole slot, including filled, so the mark has to be set after
    // it.
    s = soundOfEngine();
    s.filled = true;
    // Lets the slot just stored be recalled at once, even if it was also the last one recalled.
    lastRecalledSlot = -1;

    showSlotAssigned (slot);

    if (onSlotStored)
        onSlotStored (slot);
}

void SirenPanel::recallSlot (int slot, bool force)
{
    // Pressing the same slot twice does nothing the second time unless force is set, so changes
    // made since the first press are kept.
    if (slot < 0 || slot > 3 || ! slots[(size_t) slot].filled || (! force && slot == lastRecalledSlot))
        return;

    lastRecalledSlot = slot;

    // Clamped as a preset file is read: a slot from a session may hold anything.
    auto sound = slots[(size_t) slot].clamped();
    // Snapping may move the pitch, so the range is applied once more. For example, 280 Hz becomes
    // about 277.18 Hz. Only the copy changes; the stored slot keeps its values.
    sound.pitch = ParameterWord::clamped (30.0f, 3000.0f, (float) SirenTables::snapToNearestNote (sound.pitch));
    writeZb2Sound (sound);

    if (onEchoSendChanged)
        onEchoSendChanged (sound.delaySend);

    if (onReverbSendChanged)
        onReverbSendChanged (sound.reverbSend);

    showZb2Controls (sound);

    // A recalled manual mode brings no earlier LFO mode with it. If none has been saved, 2 is
    // entered, the mode of a fresh slot; one already saved is kept.
    if (sound.mode == 1 && savedLfoMode == -1)
        savedLfoMode = 2;

    // The voice is written whichever engine the slot uses, and before any switch, so ZB 1 starts
    // with the recalled values.
    auto& voice = siren.voice;
    voice.voPitch.exchange (sound.voPitch);
    voice.voDepth.exchange (sound.voDepth);
    voice.voRate.exchange (sound.voRate);
    voice.voCharge.exchange (sound.voCharge);
    voice.voFall.exchange (sound.voFall);
    voice.voPW.exchange (sound.voPW);
    voice.voTone.exchange (sound.voTone);
    voice.voDrive.exchange (sound.voDrive);
    voice.voRoute.exchange (sound.voRoute);

    // With the engine unchanged, only a visible difference in the transistor panel remains to be
    // shown. Otherwise the switch and the update of the mode controls follow.
    if (sound.engine == siren.engine.load())
    {
        if (sound.engine == 1 && vorlaPanel != nullptr)
            vorlaPanel->syncFromEngine();
    }
    else
    {
        siren.setEngineType (sound.engine);
        updateEngineModeControls();
    }
}

//==================================================================================================
void SirenPanel::writeZb2Sound (const SirenSlot& sound)
{
    siren.pitch.exchange (sound.pitch);
    siren.modRate.exchange (sound.rate);
    siren.modDepth.exchange (sound.depth);
    siren.tone.exchange (sound.tone);
    siren.porta.exchange (sound.porta);
    siren.decay.exchange (sound.decay);
    siren.modDestFlags.store (sound.modFlags);
    siren.waveform.store (sound.wave);
    siren.lfoWave.exchange (sound.lfoWave);
    siren.mode.store (sound.mode);
    // Comes after the store, so the sweep restarts with the new mode in place.
    siren.restartSweep();
    siren.subOn.exchange (sound.subOn);
    siren.volume.exchange (sound.volume);
    siren.tremRate.exchange (sound.tremRate);
    siren.tremDepth.exchange (sound.tremDepth);
    siren.lfo2On.exchange (sound.lfo2On);
    siren.lfo2Rate.exchange (sound.lfo2Rate);
    siren.lfo2Depth.exchange (sound.lfo2Depth);
    siren.lfoRetrig.exchange (sound.lfoRetrig);
    siren.lfoStartPh.exchange (sound.lfoStartPh);
}

void SirenPanel::showZb2Controls (const SirenSlot& sound)
{
    // Pitch and rate knobs hold a step number, not hertz: 277.18 Hz is shown as position 7.
    setKnobSilently (*pitchKnob, SirenTables::nearestPosition (SirenTables::pitchHz, sound.pitch));
    setKnobSilently (*modRateKnob, SirenTables::nearestPosition (SirenTables::rateHz, sound.rate));
    setKnobSilently (*modDepthKnob, sound.depth);
    setKnobSilently (*toneKnob, sound.tone);
    setKnobSilently (*glideKnob, sound.porta);
    setKnobSilently (*decayKnob, sound.decay);
    setKnobSilently (*delaySendKnob, sound.delaySend);
    setKnobSilently (*reverbSendKnob, sound.reverbSend);
    setKnobSilently (*outputKnob, sound.volume);
    setKnobSilently (*wobRateKnob, sound.lfo2Rate);
    setKnobSilently (*wobbleKnob, sound.lfo2Depth);

    retriggerButton.setToggleState (sound.lfoRetrig, juce::dontSendNotification);
    manualButton.setToggleState (sound.mode == 1, juce::dontSendNotification);
    showWaveLamps (sound.wave, sound.subOn);
    showLfoLamps (sound.lfoWave);
    modPitchButton.setToggleState ((sound.modFlags & 1) != 0, juce::dontSendNotification);
    modAmpButton.setToggleState ((sound.modFlags & 4) != 0, juce::dontSendNotification);
}
