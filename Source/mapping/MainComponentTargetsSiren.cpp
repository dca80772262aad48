/*
 * Registers the siren's targets and carries out presses of its sound slots. Most setters hand an
 * id and a value to the siren panel, while the getters read the engine, a panel button or a knob,
 * whichever holds the state. The echo rows work directly on the controls of the panel's echo
 * strip. Slot rows go through pressSirenSlotTarget, which plays or releases the sound and then
 * shows the press on both deck strips. The siren panel must exist before the rows are added and
 * must outlive them, because they keep a plain pointer to it.
 */
#include "app/MainComponent.h"

#include "mapping/TargetPatterns.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/siren/SirenPanel.h"

using namespace TargetPatterns;

namespace
{
    // The preset arrows wrap at these counts, so they must equal the sizes of the tables the panel
    // reads: valid indexes run from 0 to 62 and from 0 to 26.
    constexpr int factoryPresetCount = 63;
    constexpr int transistorPresetCount = 27;
}

void MainComponent::pressSirenSlotTarget (int slot, bool pressed)
{
    // Slots count from 0. A number outside the range is dropped before it can play anything or
    // index the button arrays below.
    if (! juce::isPositiveAndBelow (slot, PlayerPanel::numSirenSlots))
        return;

    // A press is one recall (or the empty slot's factory sound) and one new note. HOLD latches
    // TRIGGER, not the slots: a slot sounds only while it is held.
    if (pressed)
        playSirenSlot (slot);
    else
        closeSirenGate();

    // The strips only show the slot held: their slot callbacks would recall and restart the siren
    // a second and a third time for the same press.
    for (auto* strip : { deck1Panel.get(), deck2Panel.get() })
        mirror (strip->sirenSlotButtons[(size_t) slot], pressed);
}

void MainComponent::addSirenTargets (TargetTable& rows)
{
    auto& siren = engine.siren;
    // Must not be null here: buttonState binds references to the panel's buttons while the rows
    // are being built, not when they are first used.
    auto* panel = sirenPanel.get();

    // Makes a setter that forwards both press and release, as the hold-style targets need. The id
    // is copied into a String because the setter outlives this call.
    const auto handle = [panel] (const char* id)
    {
        return [panel, id = juce::String (id)] (float x) { panel->handleButtonParameter (id, isOn (x)); };
    };

    // Makes a setter for one-shot choices: the panel is always given true, so a release cannot
    // undo the choice.
    const auto handlePress = [panel] (const char* id)
    {
        return onPress ([panel, id = juce::String (id)] { panel->handleButtonParameter (id, true); });
    };

    // Passes the 0 to 1 position on unscaled; turning it into the parameter's own range is left to
    // the panel.
    const auto set = [panel] (const char* id)
    {
        return [panel, id = juce::String (id)] (float x) { panel->setParameterFromMidi (id, x); };
    };

    // A knob the active engine does not show reads 0.
    const auto knobPosition = [panel] (const char* id)
    {
        return [panel, id = juce::String (id)]
        {
            auto value = 0.0f;
            // The return value tells whether the id has a reading, and only then is the number
            // used.
            return panel->getParameterNormalised (id, value) ? value : 0.0f;
        };
    };

    // Keeps a reference to the button, so the state is read afresh on each call and follows clicks
    // made on screen too.
    const auto buttonState = [] (juce::Button& b) { return [&b] { return stateOf (b); }; };

    // The state comes from the engine's gate and not from a button, so it also reads 1 while a
    // slot holds the gate open.
    rows["siren_trigger"] = momentary ("Siren Trigger", handle ("siren_trigger"), [&siren] { return fromFlag (siren.gate.load()); });

    // Each id serves as the table key and as the name the panel looks up, so a renamed row needs
    // the same change in the panel.
    for (auto [id, name] : { std::pair { "siren_pitch", "Siren Pitch" }, std::pair { "siren_rate", "Siren Rate" },
                             std::pair { "siren_volume", "Siren Volume" }, std::pair { "siren_mod_depth", "Siren Mod Depth" },
                             std::pair { "siren_tone", "Siren Tone" }, std::pair { "siren_decay", "Siren Decay" } })
        rows[id] = continuous (name, set (id), knobPosition (id));

    // The depth is read on a scale of 12: a stored depth of 6 reports 0.5.
    rows["siren_wobble"] = continuous ("Siren Wobble Depth", set ("siren_wobble"),
                                       [&siren] { return unit (siren.lfo2Depth.load() / 12.0f); });
    rows["siren_manual"] = button ("Siren Manual Mode", handle ("siren_manual"), buttonState (panel->manualButton));
    rows["siren_bend"] = momentary ("Siren Bend (momentary)", handle ("siren_bend"), [&siren] { return fromFlag (siren.bend.load()); });
    // No engine flag is read for the spin; the panel itself remembers whether it is held.
    rows["siren_spin"] = momentary ("Siren Spin (momentary)", handle ("siren_spin"), [panel] { return fromFlag (panel->spinHeld); });
    rows["siren_delaysend"] = button ("Siren Delay Send", handle ("siren_delaysend"), buttonState (panel->delaySendButton));
    rows["siren_reverbsend"] = button ("Siren Reverb Send", handle ("siren_reverbsend"), buttonState (panel->reverbSendButton));

    rows["siren_sub"] = button ("Siren Sub On/Off", handle ("siren_sub"), [&siren] { return fromFlag (siren.subOn.load()); });
    rows["siren_hold"] = button ("Siren Hold", handle ("siren_hold"), buttonState (panel->holdButton));
    rows["siren_retrig"] = button ("Siren LFO Retrig", handle ("siren_retrig"), buttonState (panel->retriggerButton));
    // The getter doubles the stored glide, so 0.25 reports 0.5 and 0.5 reports the top of the
    // range.
    rows["siren_glide"] = continuous ("Siren Glide", set ("siren_glide"), [&siren] { return unit (siren.porta.load() * 2.0f); });
    rows["siren_wob_rate"] = continuous ("Siren Wobble Rate", set ("siren_wob_rate"),
                                         [&siren] { return positionIn (0.1f, 30.0f, siren.lfo2Rate.load()); });
    // The send level is returned as stored, without scaling, so it has to be a 0 to 1 value
    // already.
    rows["siren_dly_send"] = continuous ("Siren Delay Send", set ("siren_dly_send"), [this] { return engine.sirenDelaySend.load(); });
    rows["siren_rvb_send"] = continuous ("Siren Reverb Send", set ("siren_rvb_send"), [this] { return engine.sirenReverbSend.load(); });

    // The arrows browse the table of the engine that plays.
    const auto stepPreset = [panel, &siren] (int step)
    {
        // Read at each press, so the same two arrows follow a change of engine. Engine 1 steps
        // through the transistor presets and any other value through the factory ones.
        if (siren.engine.load() == 1)
        {
            const auto n = transistorPresetCount;
            // Adding n keeps the left side of % from going negative, since C++ would keep the
            // minus sign. From preset 0, one step back gives (0 - 1 + 27) % 27 = 26, the last one.
            panel->selectTransistorPreset ((panel->currentTransistorPreset + step + n) % n);
        }
        else
        {
            const auto n = factoryPresetCount;
            // A negative index counts as 0. From -1, a step back gives (0 - 1 + 63) % 63 = 62 and
            // a step forward gives 1.
            const auto next = (juce::jmax (0, panel->currentFactoryPreset) + step + n) % n;
            panel->applyFactoryPreset (next);
            // Set after the preset is applied, so the next step counts from here whatever applying
            // it did to the index.
            panel->currentFactoryPreset = next;
        }
    };

    // A step leaves no state behind, so the arrows always read as off.
    rows["siren_preset_prev"] = momentary ("Siren Preset Prev", onPress ([stepPreset] { stepPreset (-1); }), alwaysOff);
    rows["siren_preset_next"] = momentary ("Siren Preset Next", onPress ([stepPreset] { stepPreset (1); }), alwaysOff);
    rows["siren_engine"] = momentary ("Siren Engine ZB 1 (transistor)", handlePress ("siren_engine"), alwaysOff);
    rows["siren_engine2"] = momentary ("Siren Engine ZB 2 (original)", handlePress ("siren_engine2"), alwaysOff);
    // These four use handle and not handlePress, because the panel has to hear the release to end
    // the effect.
    rows["siren_wailf"] = momentary ("Siren Wail Fast (hold)", handle ("siren_wailf"), alwaysOff);
    rows["siren_wails"] = momentary ("Siren Wail Slow (hold)", handle ("siren_wails"), alwaysOff);
    rows["siren_rise"] = momentary ("Siren Rise / hand-ride up (hold)", handle ("siren_rise"), alwaysOff);
    rows["siren_dive"] = momentary ("Siren Dive / hand-ride down (hold)", handle ("siren_dive"), alwaysOff);

    // The "ZB 1" knobs: the panel passes them on only while that engine plays.
    for (auto [id, name] : { std::pair { "siren_route", "Siren Mod Route (ZB 1)" }, std::pair { "siren_drive", "Siren Drive (ZB 1)" },
                             std::pair { "siren_charge", "Siren Charge / Rise (ZB 1)" }, std::pair { "siren_fall", "Siren Fall (ZB 1)" },
                             std::pair { "siren_shape", "Siren Shape / Pulse Width (ZB 1)" } })
        rows[id] = continuous (name, set (id), knobPosition (id));

    // The echo strip and its knobs may be missing; the targets then do nothing and read 0.
    const auto echoStrip = [panel] { return panel->delayStrip.get(); };

    // Strip and knob are fetched and tested on every call, not captured once, so a strip created
    // or removed later is handled. The position goes to the slider itself instead of through the
    // panel's id lookup.
    rows["siren_echo_time"] = continuous ("Siren Echo Time",
        [echoStrip] (float x) { if (auto* s = echoStrip(); s != nullptr && s->timeKnob != nullptr) setProportion (s->timeKnob->getSlider(), x); },
        [echoStrip] { auto* s = echoStrip(); return s != nullptr && s->timeKnob != nullptr ? proportionOf (s->timeKnob->getSlider()) : 0.0f; });

    rows["siren_echo_fb"] = continuous ("Siren Echo Feedback",
        [echoStrip] (float x) { if (auto* s = echoStrip(); s != nullptr && s->feedbackKnob != nullptr) setProportion (s->feedbackKnob->getSlider(), x); },
        [echoStrip] { auto* s = echoStrip(); return s != nullptr && s->feedbackKnob != nullptr ? proportionOf (s->feedbackKnob->getSlider()) : 0.0f; });

    // The button is handled only when its state has to change, so repeated messages with the same
    // value do not act on it again.
    rows["siren_echo_inf"] = button ("Siren Echo INF",
        [echoStrip] (float x) { if (auto* s = echoStrip()) setWhenDifferent (s->infButton, isOn (x)); },
        [echoStrip] { auto* s = echoStrip(); return s != nullptr ? stateOf (s->infButton) : 0.0f; });

    rows["siren_echo_sync"] = button ("Siren Echo Sync",
        [echoStrip] (float x) { if (auto* s = echoStrip()) setWhenDifferent (s->syncButton, isOn (x)); },
        [echoStrip] { auto* s = echoStrip(); return s != nullptr ? stateOf (s->syncButton) : 0.0f; });

    // The text holds UTF-8 bytes, so it is wrapped in CharPointer_UTF8; juce::String expects plain
    // ASCII from a bare char pointer.
    rows["siren_mod_pitch"] = button (juce::String (juce::CharPointer_UTF8 ("Siren Mod\xe2\x86\x92Pitch")), handle ("siren_mod_pitch"), buttonState (panel->modPitchButton));
    // The literal is split before "Amp" because a hex escape takes in every hex digit that
    // follows, and A is one. In the row above, P is not a hex digit and needs no split.
    rows["siren_mod_amp"] = button (juce::String (juce::CharPointer_UTF8 ("Siren Mod\xe2\x86\x92" "Amp")), handle ("siren_mod_amp"), buttonState (panel->modAmpButton));

    const auto wave = [panel] (const char* id) { return [panel, id = juce::String (id)] { return panel->getWaveButtonValue (id); }; };

    // Choosing a wave is one-way: a press selects it and the release is not passed on. The lit
    // state is asked from the panel under the same id.
    for (auto [id, name] : { std::pair { "siren_wave_sine", "Siren Wave: Sine" }, std::pair { "siren_wave_tri", "Siren Wave: Triangle" },
                             std::pair { "siren_wave_saw", "Siren Wave: Saw" }, std::pair { "siren_wave_pulse", "Siren Wave: Pulse" },
                             std::pair { "siren_lfo_sine", "Siren LFO: Sine" }, std::pair { "siren_lfo_tri", "Siren LFO: Triangle" },
                             std::pair { "siren_lfo_saw", "Siren LFO: Saw" }, std::pair { "siren_lfo_pulse", "Siren LFO: Pulse" } })
        rows[id] = button (name, handlePress (id), wave (id));

    for (int slot = 0; slot < PlayerPanel::numSirenSlots; ++slot)
    {
        // Ids and names count from 1 while the code counts from 0, so slot 0 is registered as
        // siren_slot1.
        const auto number = juce::String (slot + 1);
        // Press and release both reach pressSirenSlotTarget. The getter reports the gate shared by
        // all slots, not which slot is held.
        rows["siren_slot" + number] = momentary ("Siren Slot " + number + " (Srn" + number + ")",
                                                 [this, slot] (float x) { pressSirenSlotTarget (slot, isOn (x)); },
                                                 [&siren] { return fromFlag (siren.gate.load()); });
    }
}
