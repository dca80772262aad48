/*
 * Builds the controls of the dub siren, writes what they are set to into the engine, and polls the
 * engine to keep the picture current. Control flows one way: a knob's action or a button's handler
 * stores a value in the SirenEngine, and the lamps or labels are then set without notification so
 * that nothing is written twice. In the other direction a 50 ms timer reads the gate, envelope and
 * frequency back, fills the histories for the screen and decides whether to repaint. TRIGGER, SPIN
 * and BEND need both press and release, so they reach the engine through the panel's mouse
 * handlers instead of onClick. Construction order matters, because several handlers and
 * updateEngineModeControls dereference knobs that must exist by then.
 */
#include "panels/siren/SirenPanel.h"

#include "engine/dsp/ParameterWord.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/echo_reverb/PresetFileValues.h"
#include "panels/siren/SirenTables.h"

#include <cmath>

namespace
{
    /** Truncation that does not lose a whole unit to the binary form of a decimal (0.3 x 1000). */
    int truncated (double value)
    {
        // The small offset lifts products that land just under a whole number: 0.29 x 100 is
        // 28.999999999999996 in binary and would otherwise show as 28.
        return (int) std::floor (value + 1.0e-9);
    }

    // Cuts off instead of rounding, so 0.999 reads "99%" and "100%" appears only at the full
    // value.
    juce::String percentText (double v)   { return juce::String (truncated (v * 100.0)) + "%"; }

    void setButtonColours (juce::TextButton& b, juce::uint32 off, juce::uint32 on, juce::uint32 textOff, juce::uint32 textOn)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (off));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (on));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (textOff));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (textOn));
    }

    void setButtonColours (juce::TextButton& b, juce::Colour off, juce::Colour on, juce::Colour textOff, juce::Colour textOn)
    {
        setButtonColours (b, off.getARGB(), on.getARGB(), textOff.getARGB(), textOn.getARGB());
    }

    // The cast lets any component be passed: one without tooltip support gets its id and no
    // tooltip.
    void identify (juce::Component& c, const char* id, const char* tooltip)
    {
        c.setComponentID (id);

        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (&c))
            client->setTooltip (tooltip);
    }
}

//==================================================================================================
SirenPanel::SirenPanel (SirenEngine& sirenEngine, AudioEngine& engine)
    : FrameTimer (this), reportProblem (PresetFileValues::showProblem), siren (sirenEngine), audioEngine (engine)
{
    // The button handlers set up here refer to knobs that are built further down. That works
    // because they look the knobs up when clicked, so nothing may fire them before makeEffectKnobs
    // has run.
    makeHeaderButtons();
    makePerformanceButtons();

    delayStrip = std::make_unique<MiniDelayControls> (audioEngine.sirenDelay, "DELAY");
    addAndMakeVisible (*delayStrip);
    setComponentID ("siren");

    vorlaPanel = std::make_unique<VorlaPanel> (siren);
    addChildComponent (*vorlaPanel);

    makeShapeKnobs();
    makeEffectKnobs();
    announceSendLevels();
    makeShapeButtons();
    applyEngineDefaults();

    for (auto* k : { delaySendKnob.get(), reverbSendKnob.get(), outputKnob.get() })
        k->setLabelColours (juce::Colours::transparentBlack, juce::Colour (0xffe8dcc8));

    // Sent with a notification, unlike most lamp updates here, so that the strip's own handler
    // also runs.
    delayStrip->onButton.setToggleState (true, juce::sendNotification);
    // Has to follow the knob and shape button makers, since it sets the visibility of each of them
    // without checking for null.
    updateEngineModeControls();
    selectTransistorPreset (currentTransistorPreset);

    // The ZB 2 knobs open on the sound the engine holds, so that switching to ZB 2 plays what
    // they show; the send knobs keep the levels they announce.
    showZb2Controls (soundOfEngine().clamped());
    // Started last, so that the first tick finds a complete panel. At 50 ms there are 20 ticks a
    // second, the figure the sweep step in timerCallback divides by.
    startTimer (50);
}

SirenPanel::~SirenPanel()
{
    // Stopped before anything is torn down, so that no tick reads members that are going away.
    stopTimer();

    // The buttons are members and outlive this body, so the panel takes itself off their listener
    // lists while both sides still exist.
    for (auto* b : { &triggerButton, &spinButton, &bendButton })
        b->removeMouseListener (this);
}

//==================================================================================================
void SirenPanel::makeHeaderButtons()
{
    // The slot number is captured by value; a reference to the loop counter would dangle by the
    // time a button is clicked.
    for (int i = 0; i < 4; ++i)
    {
        auto b = std::make_unique<juce::TextButton> ("SET S" + juce::String (i + 1));
        b->setTooltip ("Assign current siren settings to S" + juce::String (i + 1) + " deck button");
        b->setTriggeredOnMouseDown (true);
        setButtonColours (*b, juce::Colour (0xff0f0b05), juce::Colour (0xff1a140a), ThemePalette::text, ThemePalette::text);
        b->onClick = [this, i] { storeSlot (i); };
        addAndMakeVisible (*b);
        setSlotButtons[(size_t) i] = std::move (b);
    }

    identify (presetButton, "preset_screen", "Save, load or reset siren presets");
    presetButton.setTriggeredOnMouseDown (true);
    setButtonColours (presetButton, juce::Colour (0xff020604), juce::Colour (0xff020604), ThemePalette::green, ThemePalette::green);
    presetButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetButton);

    for (auto [arrow, id, tooltip, delta] : { std::tuple { &previousPresetButton, "siren_preset_prev", "Previous preset", -1 },
                                             std::tuple { &nextPresetButton, "siren_preset_next", "Next preset", 1 } })
    {
        identify (*arrow, id, tooltip);
        arrow->getProperties().set ("midiParam", id);
        setButtonColours (*arrow, juce::Colour (0xff0f0b05), juce::Colour (0xff0f0b05), ThemePalette::text, ThemePalette::text);
        // The copy into d is needed because C++17 does not let a lambda capture a structured
        // binding such as delta directly.
        arrow->onClick = [this, d = delta] { stepPreset (d); };
        addAndMakeVisible (*arrow);
    }

    identify (zb1Button, "siren_engine", "ZB 1 -- transistor dub-siren model.");
    identify (zb2Button, "siren_engine2", "ZB 2 -- the original Zembrax siren engine.");
    // Engine numbers run against the captions: ZB 1 is engine 1 and ZB 2 is engine 0. The two
    // buttons do not toggle themselves; updateEngineModeControls lights the one that matches the
    // engine.
    zb1Button.onClick = [this] { switchEngine (1); };
    zb2Button.onClick = [this] { switchEngine (0); };
    addAndMakeVisible (zb1Button);
    addAndMakeVisible (zb2Button);
}

void SirenPanel::makePerformanceButtons()
{
    // No onClick here: a click arrives only on release, while this button must act on both edges.
    // The panel listens to its mouse events instead, as it does for SPIN and BEND.
    identify (triggerButton, "siren_trigger", "Hold-to-play: siren sounds while button is pressed");
    setButtonColours (triggerButton, 0xffcf4418, 0xffcf4418, 0xffcf6418, 0xffcf6418);

    identify (holdButton, "siren_hold", "Latch: click once to start, click again to stop");
    holdButton.setClickingTogglesState (true);
    holdButton.setTriggeredOnMouseDown (true);
    setButtonColours (holdButton, 0xffcc2020, 0xffcc2020, 0xffcc4033, 0xff000000);
    // The button flips its toggle state before it calls onClick, so the handler reads the new
    // state. The same holds for the other toggles below.
    holdButton.onClick = [this] { holdClicked(); };

    identify (spinButton, "siren_spin", "Hold: spin the echo feedback for a dub throw; release to pull back");

    identify (retriggerButton, "siren_retrig", "Restart the LFO sweep from the same point on every trigger (tight, rhythmic)");
    retriggerButton.setClickingTogglesState (true);
    setButtonColours (retriggerButton, 0xff1a140a, 0xff5a4010, 0xffaaaaaa, 0xffff9800);
    retriggerButton.onClick = [this] { siren.lfoRetrig.exchange (retriggerButton.getToggleState()); };

    identify (manualButton, "siren_manual", "Manual mode: stops the LFO; pitch knob sets a steady tone, BEND bends it up");
    manualButton.setClickingTogglesState (true);
    setButtonColours (manualButton, 0xff3a9aaa, 0xff3a9aaa, 0xff3a9aaa, 0xff000000);
    manualButton.onClick = [this] { manualClicked(); };

    identify (bendButton, "siren_bend", "Hold to bend the pitch up (manual mode)");
    setButtonColours (bendButton, 0xff9a5fd8, 0xff9a5fd8, 0xff9a5fd8, 0xff9a5fd8);

    // PITCH and AMP may both be on (a preset with both destinations), so they are two toggles.
    identify (modPitchButton, "siren_mod_pitch", "LFO modulates pitch (vibrato / siren sweep)");
    identify (modAmpButton, "siren_mod_amp", "LFO modulates amplitude (tremolo / gating)");
    setButtonColours (modPitchButton, juce::Colour (0xff0f1a0a), ThemePalette::knobRing, ThemePalette::knobRing, juce::Colour (0xff0a140a));
    setButtonColours (modAmpButton, 0xff0a1618, 0xff3a9aaa, 0xff3a9aaa, 0xff08120f);

    for (auto* b : { &modPitchButton, &modAmpButton })
    {
        b->setClickingTogglesState (true);
        b->onClick = [this] { updateModTarget(); };
    }

    identify (delaySendButton, "siren_delaysend", "Send the siren to the delay (echo).");
    setButtonColours (delaySendButton, juce::Colour (0xff2c2c2c), juce::Colour (0xfff2ecdc), ThemePalette::text, juce::Colour (0xff0a0a0a));
    identify (reverbSendButton, "siren_reverbsend", "Send the siren to the reverb.");
    setButtonColours (reverbSendButton, juce::Colour (0xff143a1e), ThemePalette::green, ThemePalette::green, juce::Colour (0xff0a140a));

    for (auto* b : { &delaySendButton, &reverbSendButton })
    {
        b->setClickingTogglesState (true);
        b->setToggleState (true, juce::dontSendNotification);
    }

    // The knobs do not exist yet at this point. They are dereferenced inside the handler, at click
    // time, and must not be bound to references here.
    delaySendButton.onClick = [this] { sendToggled (delaySendButton, *delaySendKnob, savedEchoSend); };
    reverbSendButton.onClick = [this] { sendToggled (reverbSendButton, *reverbSendKnob, savedReverbSend); };

    outputLabel.setText ("OUTPUT", juce::dontSendNotification);
    outputLabel.setJustificationType (juce::Justification::centred);
    outputLabel.setFont (smallBoldFont());
    outputLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe8dcc8));
    // Lets the mouse pass through the caption to whatever lies beneath it.
    outputLabel.setInterceptsMouseClicks (false, false);

    // Registers the panel as a listener, so that mouseDown and mouseUp receive these buttons'
    // events with eventComponent naming the button. The false leaves out events of nested
    // children.
    for (auto* b : { &triggerButton, &spinButton, &bendButton })
        b->addMouseListener (this, false);

    for (auto* c : std::initializer_list<juce::Component*> { &triggerButton, &holdButton, &spinButton, &delaySendButton,
                                                             &reverbSendButton, &outputLabel, &modPitchButton, &modAmpButton,
                                                             &retriggerButton, &manualButton, &bendButton })
        addAndMakeVisible (*c);

    // Silent on purpose: the click handler is already attached, and updateModTarget may move the
    // rate and depth knobs, which are not built yet.
    modPitchButton.setToggleState (true, juce::dontSendNotification);
    retriggerButton.setToggleState (true, juce::dontSendNotification);
}

void SirenPanel::makeShapeKnobs()
{
    // Shared recipe for the ZB 2 knobs. The formatter may be null, as for the two wobble knobs,
    // and the knob then keeps its own way of showing the value. The action is what carries a
    // turned knob to the engine.
    const auto make = [this] (std::unique_ptr<KnobComponent>& knob, const char* title, double lo, double hi, double def,
                              const char* unit, const char* id, const char* tooltip,
                              std::function<juce::String (double)> formatter, std::function<void (double)> action)
    {
        knob = std::make_unique<KnobComponent> (title, lo, hi, def, unit);
        knob->titleOnTop = true;
        knob->setDotsStyle (ThemePalette::knobRing);
        knob->setLabelColours (ThemePalette::text, ThemePalette::text);
        knob->setComponentID (id);
        knob->getSlider().setTooltip (tooltip);

        if (formatter)
            knob->setValueFormatter (std::move (formatter));

        knob->setValueAction (std::move (action));
        addAndMakeVisible (*knob);
    };

    // The knob holds a table position from 0 to 11, not a frequency. The action looks the position
    // up and limits the result to 30..3000 Hz before storing it. The label is given the engine's
    // pitch as well as the position, so it depends on both.
    make (pitchKnob, "PITCH", 0.0, 11.0, 6.0, "", "siren_pitch", "Siren fundamental frequency (30 Hz - 3 kHz)",
          [this] (double v) { return SirenTables::noteNameOfFrequency (SirenTables::shownEntry (SirenTables::pitchHz, v, siren.pitch.load())); },
          [this] (double v) { siren.pitch.exchange ((float) juce::jlimit (30.0, 3000.0, SirenTables::entryAt (SirenTables::pitchHz, v))); });
    // Whole steps only, one for each of the twelve positions.
    pitchKnob->getSlider().setRange (0.0, 11.0, 1.0);

    // Works like the pitch knob: a position into the rate table, with the stored rate limited to
    // 0.01..30 Hz.
    make (modRateKnob, "MOD RATE", 0.0, 11.0, 5.0, "", "siren_rate", "Speed of the modulation LFO",
          [this] (double v) { return juce::String (SirenTables::shownEntry (SirenTables::rateHz, v, siren.modRate.load()), 2) + " Hz"; },
          [this] (double v) { siren.modRate.exchange ((float) juce::jlimit (0.01, 30.0, SirenTables::entryAt (SirenTables::rateHz, v))); });
    modRateKnob->getSlider().setRange (0.0, 11.0, 1.0);

    make (modDepthKnob, "MOD DEPTH", 0.0, 48.0, 24.0, "st", "siren_mod_depth",
          "How much the LFO affects the modulation target (in semitones)",
          [] (double v) { const auto p = (int) std::round (v); return p == 0 ? juce::String ("OFF") : juce::String (p) + " st"; },
          [this] (double v)
          {
              // Rounds to a whole semitone and applies two limits, the table's last position and
              // then 48, so the engine gets at most four octaves even if the table's limit is
              // changed. For example 23.6 becomes 24, a sweep of two octaves.
              const auto position = juce::jlimit (0, SirenTables::maxDepthPosition, (int) std::round (v));
              siren.modDepth.exchange ((float) juce::jlimit (0, 48, position));
          });
    // Replaces the range of 0..48 passed above, so this is the one in force.
    modDepthKnob->getSlider().setRange (0.0, SirenTables::maxDepthPosition, 1.0);

    // The words cover only the ends of the scale: 0.05 reads "DARK" and 0.95 "BRIGHT", while
    // exactly 0.1 and 0.9 still read "10%" and "90%". The engine gets the plain number in either
    // case.
    make (toneKnob, "TONE", 0.0, 1.0, 0.5, "", "siren_tone", "Filter brightness: low = dark/muffled, high = bright/cutting",
          [] (double v) { return v < 0.1 ? juce::String ("DARK") : v > 0.9 ? juce::String ("BRIGHT") : percentText (v); },
          [this] (double v) { siren.tone.exchange ((float) juce::jlimit (0.0, 1.0, v)); });

    // Seconds in the engine, milliseconds on the label: 0.08 reads "80 ms". "OFF" is only the
    // wording for less than 5 ms; the small value itself is still written.
    make (glideKnob, "GLIDE", 0.0, 0.5, 0.08, "", "siren_glide", "Portamento: smooths pitch changes for classic siren sweep",
          [] (double v) { return v < 0.005 ? juce::String ("OFF") : juce::String (truncated (v * 1000.0)) + " ms"; },
          [this] (double v) { siren.porta.exchange ((float) v); });

    make (decayKnob, "DECAY", 0.01, 5.0, 0.3, "", "siren_decay", "How long the siren rings after releasing the trigger",
          [] (double v)
          {
              // The words at both ends change the label and nothing else: 0.015 reads "SHORT" and
              // 4.95 reads "HOLD", yet the engine receives those same seconds. In between, 0.3
              // reads "300 ms".
              if (v < 0.02) return juce::String ("SHORT");
              if (v >= 4.9) return juce::String ("HOLD");
              return juce::String (truncated (v * 1000.0)) + " ms";
          },
          [this] (double v) { siren.decay.exchange ((float) juce::jlimit (0.01, 5.0, v)); });
    // Puts 0.5 s at the middle of the travel. On a linear scale the middle would be about 2.5 s,
    // leaving little room for the short decays.
    decayKnob->getSlider().setSkewFactorFromMidPoint (0.5);

    make (wobRateKnob, "WOB RATE", 0.1, 30.0, 5.0, "Hz", "siren_wob_rate", "Second LFO speed: fast vibrato / wobble on the pitch",
          nullptr, [this] (double v) { siren.lfo2Rate.exchange ((float) juce::jlimit (0.1, 30.0, v)); });

    make (wobbleKnob, "WOBBLE", 0.0, 12.0, 0.0, "st", "siren_wobble", "Wobble amount in semitones (0 = off)",
          nullptr, [this] (double v) { siren.lfo2Depth.exchange ((float) juce::jlimit (0.0, 12.0, v)); });

    // The ranges of these three were replaced after the knobs were built, so their labels are
    // written once more with the final setup.
    for (auto* k : { pitchKnob.get(), modRateKnob.get(), modDepthKnob.get() })
        k->updateValueLabel();
}

void SirenPanel::makeEffectKnobs()
{
    // The three level knobs share the range 0..1 and have an empty title. Unlike the shape knobs
    // they always come with a formatter.
    const auto make = [this] (std::unique_ptr<KnobComponent>& knob, double def, const char* id, const char* tooltip,
                              std::function<juce::String (double)> formatter, std::function<void (double)> action)
    {
        knob = std::make_unique<KnobComponent> ("", 0.0, 1.0, def, "");
        knob->titleOnTop = true;
        knob->setDotsStyle (ThemePalette::knobRing);
        knob->setComponentID (id);
        knob->getSlider().setTooltip (tooltip);
        knob->setValueFormatter (std::move (formatter));

        knob->setValueAction (std::move (action));
        addAndMakeVisible (*knob);
    };

    // The callback is tested on each turn, not once here, because the console fills it only after
    // the panel has been constructed.
    make (delaySendKnob, 1.0, "siren_dly_send", "How much siren is sent to the delay effect", percentText,
          [this] (double v) { if (onEchoSendChanged) onEchoSendChanged ((float) v); });
    make (reverbSendKnob, 0.75, "siren_rvb_send", "How much siren is sent to the reverb effect", percentText,
          [this] (double v) { if (onReverbSendChanged) onReverbSendChanged ((float) v); });
    // The engine stores a linear level; decibels exist only on the label. 0.75 gives 20 x log10
    // (0.75), shown as "-2.5 dB", and 1.0 gives "0.0 dB". Levels under 0.001 read "-inf", which
    // also keeps zero out of the logarithm.
    make (outputKnob, 0.75, "siren_volume", "Siren output level (in decibels)",
          [] (double v) { return v < 0.001 ? juce::String ("-inf") : juce::String (20.0 * std::log10 (v), 1) + " dB"; },
          [this] (double v) { siren.volume.exchange ((float) juce::jlimit (0.0, 1.0, v)); });
}

void SirenPanel::announceSendLevels()
{
    // Posted, so that the console has filled its callbacks by the time they run; the panel may
    // be gone by then (a console torn down at once), hence the safe pointer.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<SirenPanel> (this)]
    {
        if (safe == nullptr)
            return;

        // The sliders are read when the message runs, not when it is posted, so a level changed in
        // between is announced with its new value.
        if (safe->onEchoSendChanged)
            safe->onEchoSendChanged ((float) safe->delaySendKnob->getSlider().getValue());

        if (safe->onReverbSendChanged)
            safe->onReverbSendChanged ((float) safe->reverbSendKnob->getSlider().getValue());
    });
}

void SirenPanel::makeShapeButtons()
{
    // The order must match WaveButton::Kind, because the loop index serves as the button's kind,
    // its place in the array and the wave number sent to the engine.
    const std::array<const char*, 5> waveIds { "siren_wave_sine", "siren_wave_tri", "siren_wave_saw", "siren_wave_pulse", "siren_sub" };
    const std::array<const char*, 4> lfoIds { "siren_lfo_sine", "siren_lfo_tri", "siren_lfo_saw", "siren_lfo_pulse" };

    for (int i = 0; i < 5; ++i)
    {
        const auto colour = i == WaveButton::sub ? juce::Colour (0xffcc2020) : ThemePalette::knobRing;
        auto b = std::make_unique<WaveButton> (i, colour);
        b->setComponentID (waveIds[(size_t) i]);
        // The sub button is not a fifth wave: it selects wave 0, the sine, with the sub-octave on.
        // Each of the other four turns the sub-octave off, so these buttons cannot combine it with
        // another wave.
        b->onClick = [this, i] { selectWave (i == WaveButton::sub ? 0 : i, i == WaveButton::sub); };
        addAndMakeVisible (*b);
        waveButtons[(size_t) i] = std::move (b);
    }

    for (int i = 0; i < 4; ++i)
    {
        auto b = std::make_unique<WaveButton> (i, juce::Colour (0xff3a9aaa));
        b->setComponentID (lfoIds[(size_t) i]);
        b->onClick = [this, i] { selectLfoShape (i); };
        addAndMakeVisible (*b);
        lfoShapeButtons[(size_t) i] = std::move (b);
    }

    waveButtons[WaveButton::pulse]->selected = true;
    lfoShapeButtons[0]->selected = true;
    siren.lfoWave.exchange (0);
}

void SirenPanel::applyEngineDefaults()
{
    // Writes the engine only and moves no knob. With the timer's reckoning of the sweep, 150 Hz
    // and a depth of 24 semitones span 150 to 600 Hz.
    siren.pitch.exchange (150.0f);
    siren.modRate.exchange (0.35f);
    siren.modDepth.exchange (24.0f);
    siren.tone.exchange (0.35f);
    siren.volume.exchange (0.75f);
    // Mode 2 lets the LFO sweep, and mode 1 is the manual mode that manualClicked sets.
    siren.mode.store (2);
    siren.restartSweep();
    siren.tremRate.exchange (0.0f);
    siren.tremDepth.exchange (0.0f);
}

//==================================================================================================
void SirenPanel::selectWave (int wave, bool sub)
{
    // The wave and the sub-octave are stored together with the lamps, so callers that go through
    // here cannot leave the lamps showing another sound.
    siren.waveform.store (wave);
    siren.subOn.exchange (sub);
    showWaveLamps (wave, sub);
}

void SirenPanel::selectLfoShape (int shape)
{
    siren.lfoWave.exchange (shape);
    showLfoLamps (shape);
}

void SirenPanel::updateModTarget()
{
    // Bit 0 stands for pitch and bit 2 for amplitude: PITCH alone gives 1, AMP alone 4, both
    // together 5.
    const auto mask = (modPitchButton.getToggleState() ? 1 : 0) + (modAmpButton.getToggleState() ? 4 : 0);

    if (mask == 0)
    {
        // With both lamps off the engine still gets the pitch destination, and the steps below
        // apply just as if PITCH were lit.
        siren.modDestFlags.store (1);
    }
    else
    {
        siren.modDestFlags.store (mask);

        // Amplitude alone needs none of the steps below, which only make a pitch sweep audible.
        // Manual mode, rate and depth stay as they are.
        if ((mask & 1) == 0)
            return;
    }

    // Manual mode would keep the LFO stopped. The MAN lamp is cleared silently, since a
    // notification would run manualClicked and restore the saved mode over the one just set.
    if (siren.mode.load() == 1)
    {
        siren.mode.store (2);
        siren.restartSweep();
        manualButton.setToggleState (false, juce::dontSendNotification);
    }

    // Below 0.05 Hz a cycle takes more than 20 seconds and hardly sounds like a sweep, so the rate
    // becomes 0.5 Hz, one cycle in two seconds. The knob moves silently to the nearest table
    // position; its action would replace the exact 0.5 with the table's entry. The label then
    // needs its own refresh.
    if (siren.modRate.load() < 0.05f)
    {
        siren.modRate.exchange (0.5f);
        modRateKnob->getSlider().setValue (SirenTables::nearestPosition (SirenTables::rateHz, 0.5), juce::dontSendNotification);
        modRateKnob->updateValueLabel();
    }

    // Less than one semitone counts as no sweep and becomes an octave. The knob is again moved
    // without running its action.
    if (siren.modDepth.load() < 1.0f)
    {
        siren.modDepth.exchange (12.0f);
        modDepthKnob->getSlider().setValue (12.0, juce::dontSendNotification);
        modDepthKnob->updateValueLabel();
    }
}

void SirenPanel::manualClicked()
{
    if (manualButton.getToggleState())
    {
        // Remembered before it is overwritten, so that switching MAN off can return to it.
        savedLfoMode = siren.mode.load();
        siren.mode.store (1);
        siren.restartSweep();
    }
    else
    {
        siren.restartSweep();
        // A saved mode of -1 means that MAN has not stored one yet; the sweeping mode 2 is used
        // then.
        siren.mode.store (savedLfoMode >= 0 ? savedLfoMode : 2);
    }
}

void SirenPanel::sendToggled (juce::TextButton& toggle, KnobComponent& knob, double& saved)
{
    auto& slider = knob.getSlider();

    // Switching off keeps the present level in saved and turns the knob to 0; switching on turns
    // it back. With the knob at 0.6, off sends 0 and on sends 0.6 again. The slider notifies, so
    // the level travels through the knob's action to the console. A level dialled in while the
    // send is off is replaced by the saved one.
    if (toggle.getToggleState())
    {
        slider.setValue (saved, juce::sendNotificationAsync);
    }
    else
    {
        saved = slider.getValue();
        slider.setValue (0.0, juce::sendNotificationAsync);
    }
}

//==================================================================================================
void SirenPanel::triggerPressed()
{
    // Closed first, so that every press is a new note and restarts the sweep with RE-TRIGGER on.
    siren.setGate (false);
    siren.setGate (true);
}

void SirenPanel::triggerReleased()
{
    // While HOLD is latched the gate stays open, so tapping TRIGGER restarts the note without
    // ending it.
    if (! holdLatched)
        siren.setGate (false);
}

void SirenPanel::holdClicked()
{
    // The toggle is the source and holdLatched its copy, which triggerReleased and the timer
    // consult. Unlatching closes the gate at once.
    holdLatched = holdButton.getToggleState();
    siren.setGate (holdLatched);
}

void SirenPanel::spinPressed (bool pressed)
{
    if (delayStrip == nullptr)
        return;

    // A throw needs a running echo, so a press switches the echo on, both lamp and engine flag.
    // Releasing ends the throw but leaves the echo on.
    if (pressed)
    {
        delayStrip->onButton.setToggleState (true, juce::sendNotification);
        audioEngine.sirenDelay.enabled.store (true);
    }

    spinHeld = pressed;
    delayStrip->setFeedbackThrow (pressed);
}

void SirenPanel::switchEngine (int engineType)
{
    // The gate closes before the engine changes, so a held note is not carried over. HOLD is
    // released along with it, silently, because the gate is already closed.
    siren.setGate (false);
    holdButton.setToggleState (false, juce::dontSendNotification);
    holdLatched = false;

    siren.setEngineType (engineType);
    // Both updates depend on the active engine and therefore come after setEngineType.
    updateEngineModeControls();
    updatePresetButtonText();
}

void SirenPanel::stepPreset (int delta)
{
    if (siren.engine.load() == 1)
    {
        // Adding 26 modulo 27 is one step back: from 0 it gives 26, and from 26 a step forward
        // gives 27, which wraps to 0. The second modulo brings a negative index back into range.
        // Only the sign of delta counts, so a larger value still moves one preset.
        currentTransistorPreset = ((currentTransistorPreset + (delta < 0 ? 26 : 1)) % 27 + 27) % 27;
        selectTransistorPreset (currentTransistorPreset);
    }
    else
    {
        // The same wrap over 63 rows. The index is stored here because applyFactoryPreset leaves
        // it to its callers.
        currentFactoryPreset = ((currentFactoryPreset + (delta < 0 ? 62 : 1)) % 63 + 63) % 63;
        applyFactoryPreset (currentFactoryPreset);
    }
}

void SirenPanel::updateEngineModeControls()
{
    const auto zb1 = siren.engine.load() == 1;
    zb1Button.setToggleState (zb1, juce::dontSendNotification);
    zb2Button.setToggleState (! zb1, juce::dontSendNotification);

    for (auto* k : { pitchKnob.get(), modRateKnob.get(), modDepthKnob.get(), toneKnob.get(), glideKnob.get(),
                     decayKnob.get(), wobRateKnob.get(), wobbleKnob.get() })
        k->setVisible (! zb1);

    for (auto& b : waveButtons)     b->setVisible (! zb1);
    for (auto& b : lfoShapeButtons) b->setVisible (! zb1);

    for (auto* b : { &modPitchButton, &modAmpButton, &retriggerButton, &manualButton, &bendButton })
        b->setVisible (! zb1);

    if (vorlaPanel != nullptr)
    {
        // The ZB 1 panel takes the place of the ZB 2 controls hidden above. It is synchronised
        // each time it is shown, since the engine may have changed while it was hidden.
        vorlaPanel->setVisible (zb1);

        if (zb1)
            vorlaPanel->syncFromEngine();
    }

    // Called directly because the panel's size has not changed, so the framework would not lay out
    // the newly shown controls by itself.
    resized();
    repaint();
}

void SirenPanel::showSlotAssigned (int slot)
{
    // Slots are 0..3; anything else is ignored and a flash already running is left alone.
    if (slot < 0 || slot > 3)
        return;

    assignedSlot = slot;
    // The deadline is on the millisecond counter, 1.5 s ahead. Storing another slot in the
    // meantime moves the flash to that slot and starts the time afresh.
    assignedUntil = juce::Time::getMillisecondCounter() + 1500;
    repaint();
}

//==================================================================================================
bool SirenPanel::isSounding() const
{
    // The envelope keeps the panel active through the release after the gate has closed. The
    // threshold of 0.00001 is 100 dB below an envelope of 1.
    return siren.gate.load() || siren.envelope.load() > 1.0e-5f;
}

void SirenPanel::timerCallback()
{
    const auto active = isSounding();
    const auto gate = siren.gate.load();

    if (active)
    {
        // A phase for the drawing, much gentler than the LFO itself: at 0.5 Hz each tick adds
        // (0.025 + 0.6) / 20 = 0.03125, one round in 32 ticks or 1.6 s. The constant 0.6 keeps it
        // moving at very low rates.
        sweepPhase += (ParameterWord::usable (siren.modRate.load(), 0.5f) * 0.05f + 0.6f) / 20.0f;

        if (sweepPhase >= 1.0f)
            sweepPhase -= 1.0f;

        // Written as a negation so that a phase that is not a number also fails the test and
        // returns to 0. It catches steps too large for the single subtraction above as well.
        if (! (sweepPhase >= 0.0f && sweepPhase < 1.0f))
            sweepPhase = 0.0f;
    }

    // A new note starts an empty history. Only a gate seen closed on one tick and open on the next
    // counts, so closing and reopening between two ticks continues the old trace.
    if (gate && ! lastGate)
    {
        pitchHistory.fill (0.0f);
        levelHistory.fill (1.0f);
        historyCount = 0;
    }

    lastGate = gate;

    if (active)
    {
        // The floor of 20 Hz keeps the base positive, so the sweep's top is a sensible multiple of
        // it.
        const auto base = juce::jmax ((double) ParameterWord::usable (siren.pitch.load(), 280.0f), 20.0);
        const auto top = base * std::pow (2.0, ParameterWord::usable (siren.modDepth.load(), 24.0f) / 12.0);
        const auto frequency = (double) siren.currentFrequency.load();
        // The place of the current frequency within the sweep, measured in Hz and not in
        // semitones: with 150 to 600 Hz, 300 Hz gives 150 / 450, about 0.33, although it is half
        // the way in octaves. A sweep narrower than 0.5 Hz gives 0 and so avoids dividing by
        // almost nothing.
        const auto pitchValue = top > base + 0.5 && std::isfinite (frequency)
                                    ? juce::jlimit (0.0, 1.0, (frequency - base) / (top - base)) : 0.0;
        const auto level = ParameterWord::clamped (0.0f, 1.0f, siren.outputLevel.load());

        // Everything moves one place towards the front and the newest value goes to the back, so
        // the valid entries are the last historyCount ones. 256 entries at 50 ms hold 12.8 s.
        std::move (pitchHistory.begin() + 1, pitchHistory.end(), pitchHistory.begin());
        std::move (levelHistory.begin() + 1, levelHistory.end(), levelHistory.begin());
        pitchHistory.back() = (float) pitchValue;
        levelHistory.back() = level;
        historyCount = juce::jmin (historyCount + 1, historyLength);
    }

    // The gate can be closed by something other than the HOLD button. The latch and its lamp then
    // follow here, without a notification that would run holdClicked.
    if (! gate && holdLatched)
    {
        holdLatched = false;
        holdButton.setToggleState (false, juce::dontSendNotification);
    }

    // A silent siren's screen is a still picture: it is drawn again only when it would change.
    const auto picture = quietPicture();

    // While sounding, the panel repaints on each tick. The first silent tick differs in its
    // sounding flag, which brings the one last repaint that shows the resting picture.
    if (active || ! (picture == shownQuietPicture))
        repaint();

    shownQuietPicture = picture;
}

SirenPanel::QuietPicture SirenPanel::quietPicture() const
{
    // Anything new that the panel paints and that can change in silence belongs here and in the
    // comparison of QuietPicture; otherwise the screen stays stale until something else repaints
    // it.
    QuietPicture picture;
    picture.sounding = isSounding();
    picture.gate = siren.gate.load();
    picture.holdLatched = holdLatched;
    picture.expanded = expanded;
    picture.slotFlash = assignedSlot >= 0;
    picture.displayMode = displayMode;
    picture.screen = screenValues();
    return picture;
}

//==================================================================================================
juce::Rectangle<int> SirenPanel::expandToggleArea() const
{
    // Centred in the collapsed row, where a height of 40 gives a top of 7, and near the upper edge
    // when expanded. The area ends 6 px from the right border.
    const auto top = expanded ? 4 : (getHeight() - 26) / 2;
    return { getWidth() - 30, top, 24, 26 };
}

void SirenPanel::mouseDown (const juce::MouseEvent& e)
{
    // Events of the three listened buttons arrive here along with the panel's own. They are
    // handled first because their positions are relative to the button and would be misread as
    // places on the panel.
    if (e.eventComponent == &triggerButton) { triggerPressed(); return; }
    if (e.eventComponent == &bendButton)    { siren.bend.exchange (true); return; }
    if (e.eventComponent == &spinButton)    { spinPressed (true); return; }

    if (e.eventComponent != this)
        return;

    const auto position = e.getPosition();

    if (expandToggleArea().contains (position))
    {
        // Flipped before the callback, so that the console already sees the new state when it lays
        // the panel out. The panel then lays itself out too, in case no callback is set or its
        // size stayed the same.
        expanded = ! expanded;

        if (onLayoutChanged)
            onLayoutChanged();

        resized();
        repaint();
        return;
    }

    // The tab's rectangle comes from painting, so it is empty until the tab has been drawn and
    // cannot be hit before that.
    if (expanded && ! scopeTab.isEmpty() && scopeTab.contains (position))
        showDisplayMenu();
}

void SirenPanel::mouseUp (const juce::MouseEvent& e)
{
    // The framework reports a release to the component the press began on, wherever it ends.
    if (e.eventComponent == &triggerButton) triggerReleased();
    else if (e.eventComponent == &bendButton) siren.bend.exchange (false);
    else if (e.eventComponent == &spinButton) spinPressed (false);
}

const std::array<SirenPanel::DisplayMenuItem, 6> SirenPanel::displayMenuItems { {
    { 1, "Pitch over time", 0 },
    { 2, "Scrolling waveform", 1 },
    { 3, "Split: wave + pitch", 2 },
    { 5, "Note ladder", 5 },
    { 0, "", -1 },
    { 4, "Classic (original)", 4 },
} };

void SirenPanel::showDisplayMenu()
{
    juce::PopupMenu menu;

    for (auto& item : displayMenuItems)
    {
        // Id 0 draws the separator; the item whose mode is on screen gets the tick.
        if (item.id == 0)
            menu.addSeparator();
        else
            menu.addItem (item.id, item.name, true, displayMode == item.mode);
    }

    // The menu returns at once and answers later, when the panel may be gone, hence the safe
    // pointer.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (scopeTab)),
                        [safe = juce::Component::SafePointer<SirenPanel> (this)] (int result)
                        {
                            if (safe != nullptr)
                                safe->displayMenuResult (result);
                        });
}

void SirenPanel::displayMenuResult (int itemId)
{
    for (auto& item : displayMenuItems)
    {
        // A dismissed menu answers 0, which is also the separator's id. Without the first test it
        // would match that row and set the display mode to -1. The ids are not the modes either:
        // id 1 picks mode 0, for example.
        if (item.id != 0 && item.id == itemId)
        {
            displayMode = item.mode;
            repaint();
            return;
        }
    }
}

//==================================================================================================
SirenPanel::WaveButton::WaveButton (int buttonKind, juce::Colour buttonColour)
    : kind (buttonKind), colour (buttonColour)
{
}

void SirenPanel::WaveButton::mouseDown (const juce::MouseEvent&)
{
    // The button does not light itself. Its owner sets selected through the lamp updates, which
    // lets a group show exactly the choice that the engine was given.
    if (onClick)
        onClick();
}
