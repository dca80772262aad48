/*
 * Builds the rows for the delay and the spring reverb that both decks share. Setters follow one of
 * two routes: they write the engine object, rebuild any filter that depends on the value and have
 * the panels re-read the engine, or they move a panel control and let its handler do the work.
 * Getters undo the setter's scaling, so positions survive the round trip. Similar targets come
 * from small tables of member pointers instead of repeated code. The panels are reached through
 * the console at each call, whereas the two engine objects are captured by reference and must
 * outlive the rows.
 */
#include "app/MainComponent.h"

#include "mapping/TargetPatterns.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/echo_reverb/DelayPanel.h"
#include "panels/echo_reverb/ReverbPanel.h"

#include <array>
#include <tuple>

using namespace TargetPatterns;

namespace
{
    /** A tape character word: value = clamp(span * x + offset, offset, offset + span). */
    struct TapeWord
    {
        const char* id;
        const char* name;
        // A pointer to a member names the field without tying it to an object, so one pair of
        // callbacks can serve every word in the table.
        std::atomic<float> EchoEngine::* word;
        // The offset is the lowest value and the span is the width above it, not the top. An
        // offset of 1000 with a span of 19000 therefore reaches 20000.
        float offset, span;
    };
}

void MainComponent::addEchoAndReverbTargets (TargetTable& rows)
{
    // The callbacks below capture these by reference. That refers to the engine's own objects, not
    // to these local names, so it stays valid after the method returns.
    auto& echo = engine.delay;
    auto& reverb = engine.reverb;
    const auto strips = [this] { return std::array<PlayerPanel*, 2> { deck1Panel.get(), deck2Panel.get() }; };
    // The panels read their values from the engine when refreshed, so these have to be called
    // after the store; earlier, they would show the old value.
    const auto refreshEcho = [this] { delayPanel->refreshFromEngine(); };
    const auto refreshReverb = [this] { reverbPanel->refreshFromEngine(); };

    rows["delay_feedback"] = continuous ("Delay Feedback",
        [&echo, refreshEcho, strips] (float x)
        {
            // The full position gives 1.15, so the top of the travel goes past unity feedback;
            // unity lies at about x = 0.87. The getter divides by the same 1.15.
            echo.setFeedback (1.15f * x);
            refreshEcho();
            for (auto* strip : strips())
                strip->refreshDelayKnob();
        },
        [&echo] { return echo.feedback.load() / 1.15f; });

    rows["delay_time"] = continuous ("Delay Time",
        [this, strips] (float x)
        {
            // The position is a share of the knob's travel, and the knob's own range decides the
            // time. The getter uses the same knob, so the two agree without a formula here.
            setProportion (delayPanel->timeKnob->getSlider(), x);
            for (auto* strip : strips())
                strip->refreshDelayKnob();
        },
        [this] { return proportionOf (delayPanel->timeKnob->getSlider()); });

    // The panel's SYNC button holds the state, and it is moved only when the wanted state differs
    // from the one shown.
    rows["delay_sync"] = button ("Delay SYNC (BPM)",
        [this] (float x) { setWhenDifferent (delayPanel->syncButton, isOn (x)); },
        [this] { return stateOf (delayPanel->syncButton); });

    rows["delay_tone"] = continuous ("Delay Tone (Damp)",
        [&echo, refreshEcho] (float x)
        {
            echo.damp.store (unit (x));
            // The filter update takes no argument, so the new damping must be stored first; in the
            // other order the filter would be one step behind the control.
            echo.updateDampingFilter();
            refreshEcho();
        },
        [&echo] { return unit (echo.damp.load()); });

    // The last two columns are offset and span. The S&H rate, with 0.1 and 19.9, gives 10.05 at x
    // = 0.5 and 20 at x = 1.
    const TapeWord tapeWords[] {
        { "delay_wow_rate", "Delay Wow Rate", &EchoEngine::wowRate, 0.0f, 3.0f },
        { "delay_wow_depth", "Delay Wow Depth", &EchoEngine::wowDepth, 0.0f, 2.0f },
        { "delay_flutter_rate", "Delay Flutter Rate", &EchoEngine::flutterRate, 0.0f, 15.0f },
        { "delay_flutter_depth", "Delay Flutter Depth", &EchoEngine::flutterDepth, 0.0f, 0.5f },
        { "delay_saturation", "Delay Saturation", &EchoEngine::saturation, 0.0f, 4.0f },
        { "delay_tape_lp", "Delay Tape LP", &EchoEngine::tapeLPFreq, 1000.0f, 19000.0f },
        { "delay_sh_rate", "Delay S&H Rate", &EchoEngine::sandHRate, 0.1f, 19.9f },
        { "delay_sh_depth", "Delay S&H Depth", &EchoEngine::sandHDepth, 0.0f, 500.0f },
    };

    for (const auto& w : tapeWords)
    {
        // The tape low-pass is the one word here whose change is followed by a filter update. The
        // others are only stored.
        const auto rebuildsTapeFilters = w.word == &EchoEngine::tapeLPFreq;

        // The table entry is captured by value, because the array is gone once this method
        // returns. The setter clamps to the word's range, so a position outside 0 to 1 stops at
        // the nearest end.
        rows[w.id] = continuous (w.name,
            [&echo, w, rebuildsTapeFilters] (float x)
            {
                (echo.*w.word).store (juce::jlimit (w.offset, w.offset + w.span, w.span * x + w.offset));

                if (rebuildsTapeFilters)
                    echo.updateTapeFilters();
            },
            [&echo, w] { return positionIn (w.offset, w.offset + w.span, (echo.*w.word).load()); });
    }

    using Band = std::atomic<bool> EchoEngine::*;

    // The tuple types are written out because a braced list needs one common type for its entries.
    for (auto [id, name, flag] : { std::tuple<const char*, const char*, Band> { "delay_band_low", "Delay Band LOW", &EchoEngine::bandLow },
                                   std::tuple<const char*, const char*, Band> { "delay_band_mid", "Delay Band MID", &EchoEngine::bandMid },
                                   std::tuple<const char*, const char*, Band> { "delay_band_top", "Delay Band HIGH", &EchoEngine::bandTop } })
    {
        // The flag is captured as flag = flag because C++17 does not let a lambda capture a
        // structured binding by its name alone.
        rows[id] = button (name,
            [&echo, flag = flag, refreshEcho, strips] (float x)
            {
                (echo.*flag).store (isOn (x));
                // The flag is stored before the filters are rebuilt and the views refreshed. The
                // strips are given all three bands together, read back from the engine, though
                // only one has changed.
                echo.updateBandFilters();
                refreshEcho();
                for (auto* strip : strips())
                    strip->setDelayBandButtons (echo.bandLow.load(), echo.bandMid.load(), echo.bandTop.load());
            },
            [&echo, flag = flag] { return fromFlag ((echo.*flag).load()); });
    }

    // Mix and output are stored through unit() and then shown on the panel. The getters return the
    // stored number as it is, since position and value share one scale.
    rows["delay_mix"] = continuous ("Delay Mix",
        [&echo, refreshEcho] (float x) { echo.mix.store (unit (x)); refreshEcho(); },
        [&echo] { return echo.mix.load(); });

    rows["delay_output"] = continuous ("Delay Output",
        [&echo, refreshEcho] (float x) { echo.output.store (unit (x)); refreshEcho(); },
        [&echo] { return echo.output.load(); });

    // The tap is registered before the label is updated, so that the label can take the new tap
    // into account. A tap has no lasting state, so the row always reads "off".
    rows["delay_tap"] = momentary ("Delay Tap Tempo",
        onPress ([this] { engine.tapTempo.tap(); delayPanel->updateBpmLabel(); }),
        alwaysOff);

    // Previous and next are steps of -1 and +1 on the panel's factory presets; a release does
    // nothing.
    rows["delay_preset_prev"] = momentary ("Delay Preset Prev", onPress ([this] { delayPanel->stepFactoryPreset (-1); }), alwaysOff);
    rows["delay_preset_next"] = momentary ("Delay Preset Next", onPress ([this] { delayPanel->stepFactoryPreset (1); }), alwaysOff);

    rows["delay_on"] = button ("Delay On/Off",
        [&echo, refreshEcho] (float x) { echo.enabled.store (isOn (x)); refreshEcho(); },
        [&echo] { return fromFlag (echo.enabled.load()); });

    // Held, the repeats freeze quickly; released after a hold, the feedback returns slowly.
    rows["delay_hold"] = button ("Delay Hold (DUB IT)",
        [&echo, refreshEcho, strips] (float x)
        {
            // The hold is set before either view is updated, and the getter reads the engine's
            // flag, so a hold started elsewhere is reported too.
            echo.setHold (isOn (x));
            // The echo panel's INF shows the hold; left behind, its next click would repeat the
            // state instead of releasing it.
            refreshEcho();
            // The strips' delay knobs change mode with the hold, on both decks, because the delay
            // is shared.
            for (auto* strip : strips())
                strip->setDelayKnobMode (isOn (x));
        },
        [&echo] { return fromFlag (echo.hold.load()); });

    //==============================================================================================
    rows["reverb_disp"] = continuous ("Reverb BOING (dispersion)",
        [this] (float x) { reverbPanel->boingKnob->getSlider().setValue (0.9 * x, juce::sendNotification); },
        [this] { return (float) reverbPanel->boingKnob->getSlider().getValue() / 0.9f; });

    // The knob runs from -1 to 1, so x = 0.5 is its centre. Setter and getter both use the knob,
    // and adding 1 and halving takes its value back to the position.
    rows["reverb_filt"] = continuous ("Reverb Send Filter",
        [this] (float x) { reverbPanel->filterKnob->getSlider().setValue (2.0 * x - 1.0, juce::sendNotification); },
        [this] { return (float) (reverbPanel->filterKnob->getSlider().getValue() + 1.0) * 0.5f; });

    // The knob covers 0.1 to 10.0: x = 0.5 sets 5.05, and the getter turns that back into 0.5.
    rows["reverb_filt_q"] = continuous ("Reverb Send Filter Q",
        [this] (float x) { reverbPanel->qKnob->getSlider().setValue (9.9 * x + 0.1, juce::sendNotification); },
        [this] { return (float) (reverbPanel->qKnob->getSlider().getValue() - 0.1) / 9.9f; });

    rows["reverb_filt_step"] = button ("Reverb Filter STEP",
        [this] (float x) { setWhenDifferent (reverbPanel->stepButton, isOn (x)); },
        [this] { return stateOf (reverbPanel->stepButton); });

    using ReverbBand = std::atomic<bool> SpringReverb::*;

    // The same pattern as the delay's bands, applied to the reverb's flags. The strips are not
    // told here, only the reverb panel.
    for (auto [id, name, flag] : { std::tuple<const char*, const char*, ReverbBand> { "reverb_band_low", "Reverb Band LOW", &SpringReverb::bandLow },
                                   std::tuple<const char*, const char*, ReverbBand> { "reverb_band_mid", "Reverb Band MID", &SpringReverb::bandMid },
                                   std::tuple<const char*, const char*, ReverbBand> { "reverb_band_top", "Reverb Band HIGH", &SpringReverb::bandTop } })
    {
        rows[id] = button (name,
            [&reverb, flag = flag, refreshReverb] (float x)
            {
                (reverb.*flag).store (isOn (x));
                // This has to follow the store, as the call is not told which band has changed.
                reverb.updateBandFilters();
                refreshReverb();
            },
            [&reverb, flag = flag] { return fromFlag ((reverb.*flag).load()); });
    }

    // Stored as given: a mapping range may ask for more than the knob shows.
    rows["reverb_mix"] = continuous ("Reverb MIX (wet return)",
        [&reverb, refreshReverb] (float x) { reverb.setWetLevel (x); refreshReverb(); },
        [&reverb] { return reverb.wetLevel.load(); });

    // Passed on unclamped, like the wet level, and read back from the reverb itself, so the row
    // reports what the reverb holds and not what was sent.
    rows["reverb_room"] = continuous ("Reverb DECAY",
        [&reverb, refreshReverb] (float x) { reverb.setRoomSize (x); refreshReverb(); },
        [&reverb] { return reverb.getRoomSize(); });

    // The position goes to the damping as it stands; no inversion happens in this row, whatever
    // the label suggests.
    rows["reverb_damp"] = continuous ("Reverb TONE (inverted damping)",
        [&reverb, refreshReverb] (float x) { reverb.setDamping (x); refreshReverb(); },
        [&reverb] { return reverb.getDamping(); });

    rows["reverb_width"] = continuous ("Reverb WIDTH",
        [&reverb, refreshReverb] (float x) { reverb.setWidth (x); refreshReverb(); },
        [&reverb] { return reverb.getWidth(); });

    // Unlike the four rows before it, this one puts the value through unit() before storing it,
    // and it writes the field directly.
    rows["reverb_dwell"] = continuous ("Reverb DWELL (drive)",
        [&reverb, refreshReverb] (float x) { reverb.dwell.store (unit (x)); refreshReverb(); },
        [&reverb] { return reverb.dwell.load(); });

    // The value is also the strength of the strike, so a pad that sends its velocity hits harder
    // or softer. A release is filtered out by the test, and the row has no state to report.
    rows["reverb_crash"] = momentary ("Reverb CRASH (strike the tank)",
        [&reverb] (float x) { if (isOn (x)) reverb.crash (unit (x)); },
        alwaysOff);

    // The flag is stored first and the panel then re-reads it, so the panel's switch follows a
    // change made from a controller.
    rows["reverb_on"] = button ("Reverb On/Off",
        [&reverb, refreshReverb] (float x) { reverb.enabled.store (isOn (x)); refreshReverb(); },
        [&reverb] { return fromFlag (reverb.enabled.load()); });
}
