/*
 * Builds the main echo's controls, forwards each user change to the engine and draws the panel in
 * its expanded or collapsed form. Click and knob handlers write the engine at once, while
 * refreshFromEngine and the timer carry engine values back to the controls without notifications,
 * so the two directions never set each other off. Tempo sync hangs on one shared number, the
 * selected id in divisionBox: the TIME knob, the note table and applySyncedTime all work from it.
 * showSyncMode changes only what is displayed, and applySyncedTime computes the time and sends it.
 * Layout first empties the children's bounds and then places those the current view shows.
 */
#include "panels/echo_reverb/DelayPanel.h"

#include "engine/TapTempo.h"
#include "engine/dsp/EchoEngine.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/echo_reverb/EffectPanelDrawing.h"
#include "panels/echo_reverb/PanelKnobs.h"
#include "panels/echo_reverb/PresetFileValues.h"

#include <cmath>

namespace
{
    const juce::Colour echoAccent (0xffefa403);

    constexpr double defaultTimeMs = 375.0, defaultFeedback = 0.31, defaultWet = 1.0,
                     defaultTone = 0.0, defaultOutput = 1.0;

    // The switch ends where x = 61; the knob row starts clear of it.
    constexpr int switchX = 32, switchWidth = 29, knobRowLeft = switchX + switchWidth + 6;

    // Whole milliseconds are cut off, not rounded, so 999.9 reads "999 ms", while 1000 already
    // switches to "1.00 s".
    juce::String millisecondsText (double v)
    {
        if (v < 1000.0)
            return juce::String ((int) v) + " ms";

        return juce::String (v / 1000.0, 2) + " s";
    }
}

//==================================================================================================
const std::array<DelayPanel::NoteDivision, 19>& DelayPanel::noteDivisions()
{
    // The order is a contract: a row's index plus one is its id in divisionBox and its value on
    // the TIME knob in SYNC mode. Row 11, "1/8 D", is therefore id 12, which is defaultDivisionId.
    // Inserting or moving a row shifts the meaning of the ids, and the limits 18 and 19 used
    // elsewhere depend on the row count.
    static const std::array<NoteDivision, 19> divisions {{
        { "1/1", 1.0f },          { "1/1 D", 3.0f / 2.0f }, { "1/1 T", 2.0f / 3.0f },
        { "3/4", 3.0f / 4.0f },   { "1/2", 1.0f / 2.0f },   { "1/2 D", 3.0f / 4.0f },
        { "1/2 T", 1.0f / 3.0f }, { "1/4", 1.0f / 4.0f },   { "1/4 D", 3.0f / 8.0f },
        { "1/4 T", 1.0f / 6.0f }, { "1/8", 1.0f / 8.0f },   { "1/8 D", 3.0f / 16.0f },
        { "1/8 T", 1.0f / 12.0f },{ "1/16", 1.0f / 16.0f }, { "1/16 D", 3.0f / 32.0f },
        { "1/16 T", 1.0f / 24.0f },{ "1/32", 1.0f / 32.0f },{ "1/32 D", 3.0f / 64.0f },
        { "1/32 T", 1.0f / 48.0f },
    }};
    return divisions;
}

DelayPanel::DelayPanel (EchoEngine& mainEcho, TapTempo* tempoSource)
    : PresetPanel (presetFormat()), FrameTimer (this), echo (mainEcho), tempo (tempoSource)
{
    // The knobs have to exist before the loop below takes their raw pointers, and the sync
    // controls before anything reads the selected division.
    buildKnobs();
    buildButtons();
    buildSyncControls();
    applyPresetDisplaySettings();

    for (auto* c : std::initializer_list<juce::Component*> {
             timeKnob.get(), feedbackKnob.get(), wetKnob.get(), toneKnob.get(), outputKnob.get(), &meter,
             &delayButton, &infButton, &sampleHoldButton, &send1Button, &send2Button, &tapeButton,
             &saveButton, &loadButton, &initButton, &presetButton, &previousArrow, &nextArrow,
             &lowButton, &midButton, &highButton, &tapButton, &syncButton,
             &modeSwitch, &bpmLabel, &divisionBox, &dotToggle })
        addAndMakeVisible (c);

    // Creating the panel turns the echo on, which matches the lit state buildButtons gave the
    // DELAY button without a notification.
    echo.enabled.store (true);
    startTimer (66);
}

DelayPanel::~DelayPanel()
{
    // Stops the callbacks while the controls that timerCallback touches still exist, since members
    // are destroyed before the FrameTimer base.
    stopTimer();
}

void DelayPanel::buildKnobs()
{
    timeKnob = PanelKnobs::makeDotsKnob ("TIME", 1.0, 1000.0, defaultTimeMs, "ms",
                             "Echo time in milliseconds (1-1000 ms). Ignored while SYNC is engaged.");
    // The midpoint lies almost exactly halfway between 1 and 1000, so the knob's travel is close
    // to linear. showSyncMode repeats this range and midpoint when it returns to milliseconds, so
    // change both together.
    timeKnob->getSlider().setSkewFactorFromMidPoint (500.0);
    timeKnob->getSlider().onValueChange = [this] { timeKnobChanged(); };

    feedbackKnob = PanelKnobs::makeDotsKnob ("FEEDBACK", 0.0, 1.15, defaultFeedback, {},
                                 "Echo feedback. Past 100% = safe self-oscillation (sustained tape howl).");
    // The range ends at 1.15, so the text can pass 100%. The fraction is dropped: 0.317 reads
    // "31%".
    feedbackKnob->setValueFormatter ([] (double v) { return juce::String ((int) (100.0 * v)) + "%"; });
    feedbackKnob->getSlider().onValueChange = [this] { feedbackKnobChanged(); };

    wetKnob = PanelKnobs::makeDotsKnob ("WET", 0.0, 1.0, defaultWet, {},
                            "Echo wet level - amount of delayed signal in the output.");
    wetKnob->getSlider().onValueChange = [this]
    {
        echo.setMix ((float) PanelKnobs::valueOr (*wetKnob, defaultWet));
        wetKnob->updateValueLabel();
    };

    toneKnob = PanelKnobs::makeDotsKnob ("TONE", 0.0, 1.0, defaultTone, {},
                             "Echo tone - darkens the repeats (high-frequency damping in the feedback path). "
                             "0 = bright, higher = darker.");
    toneKnob->getSlider().onValueChange = [this]
    {
        echo.setDamping ((float) PanelKnobs::valueOr (*toneKnob, defaultTone));
        toneKnob->updateValueLabel();
    };

    outputKnob = PanelKnobs::makeDotsKnob ("OUTPUT", 0.0, 1.0, defaultOutput, {}, "Echo output level.");
    outputKnob->getSlider().onValueChange = [this]
    {
        // Stored straight into the engine's field instead of through a setter, so the limit to
        // 0..1 is applied here.
        echo.output.store (juce::jlimit (0.0f, 1.0f, (float) PanelKnobs::valueOr (*outputKnob, defaultOutput)));
        outputKnob->updateValueLabel();
    };
}

void DelayPanel::buildButtons()
{
    // These act on the press rather than the release, which matters most for TAP, where the moment
    // of the click is the input.
    for (auto* b : { &delayButton, &infButton, &sampleHoldButton, &send1Button, &send2Button, &tapeButton,
                     &saveButton, &loadButton, &initButton, &presetButton, &lowButton, &midButton, &highButton,
                     &tapButton, &syncButton })
        b->setTriggeredOnMouseDown (true);

    // Only these keep an on/off state. JUCE flips it before onClick runs, so the handlers below
    // read the new state from getToggleState().
    for (auto* b : { &delayButton, &infButton, &sampleHoldButton, &send1Button, &send2Button,
                     &lowButton, &midButton, &highButton, &syncButton })
        b->setClickingTogglesState (true);

    delayButton.setComponentID ("delay_on");
    delayButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff9800));
    delayButton.setToggleState (true, juce::dontSendNotification);
    delayButton.setTooltip ("Enable/disable the tape delay effect");
    delayButton.onClick = [this]
    {
        echo.enabled.store (delayButton.getToggleState());
        setPanelAlphaFromEngine();
    };

    tapButton.setComponentID ("delay_tap");
    tapButton.setTooltip ("Tap tempo - tap repeatedly to set the echo time by ear.");
    tapButton.onClick = [this] { tapClicked(); };

    lowButton.setTooltip ("Send the LOW crossover band into the delay.");
    midButton.setTooltip ("Send the MID crossover band into the delay.");
    highButton.setTooltip ("Send the HIGH crossover band into the delay.");
    // Only the buttons' look is set here. The engine's band flags are written by
    // bandButtonClicked, which sends all three states whichever button was pressed.
    midButton.setToggleState (true, juce::dontSendNotification);
    highButton.setToggleState (true, juce::dontSendNotification);
    for (auto* b : { &lowButton, &midButton, &highButton })
        b->onClick = [this] { bandButtonClicked(); };

    tapeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffaaaaaa));
    tapeButton.setTooltip ("Open the Tape Character window (wow, flutter, drive, head response and S+H).");
    tapeButton.onClick = [this] { showTapeCharacter(); };

    // HOLD is read from the engine instead of assumed, so a loop that is already frozen shows as
    // lit.
    infButton.setToggleState (echo.hold.load(), juce::dontSendNotification);
    infButton.setTooltip ("Infinite repeat - freeze the current delay loop into an endless cycle");
    infButton.onClick = [this] { holdButtonClicked(); };

    sampleHoldButton.setTooltip ("Sample & Hold modulation - randomly re-pitches the echo for a glitchy, stepped dub effect.");
    sampleHoldButton.onClick = [this] { echo.setSampleAndHold (sampleHoldButton.getToggleState()); };

    send1Button.setTooltip ("Send Deck 1 into the delay.");
    send2Button.setTooltip ("Send Deck 2 into the delay.");
    // The frame's accent is bright while either send is on, so a send click has to redraw the
    // whole panel and not just the button.
    send1Button.onClick = [this] { echo.send1.store (send1Button.getToggleState()); repaint(); };
    send2Button.onClick = [this] { echo.send2.store (send2Button.getToggleState()); repaint(); };

}

void DelayPanel::buildSyncControls()
{
    modeSwitch.onChange = [this] (bool on) { setSyncEnabled (on); };

    bpmLabel.setFont (juce::Font (11.0f, juce::Font::bold));
    bpmLabel.setColour (juce::Label::textColourId, ThemePalette::text);
    bpmLabel.setJustificationType (juce::Justification::centred);

    // Ids start at 1 because a JUCE ComboBox uses 0 for "nothing selected".
    int id = 1;
    for (auto& division : noteDivisions())
        divisionBox.addItem (division.text, id++);
    divisionBox.setSelectedId (defaultDivisionId, juce::dontSendNotification);
    divisionBox.setTooltip ("Note division used when SYNC is on - sets the echo time as a musical fraction of the "
                            "tempo (1/4, 1/8, dotted, etc.).");
    divisionBox.onChange = [this] { divisionChanged(); };

    dotToggle.setTooltip ("Dotted note - lengthens the synced echo division by half (e.g. 1/8 becomes a dotted 1/8).");
    // In milliseconds mode the flag is only remembered; applySyncedTime reads it the next time it
    // runs.
    dotToggle.onClick = [this] { if (syncOn) applySyncedTime(); };

    syncButton.setTooltip ("Lock the echo time to the tempo instead of free-running milliseconds.");
    syncButton.onClick = [this] { syncButtonClicked(); };
}

//==================================================================================================
double DelayPanel::masterTempo() const noexcept
{
    // Zero stands for "no usable tempo" and covers both a null source and a NaN or infinite value.
    // Callers test for a value above zero before they divide by it.
    return tempo != nullptr && std::isfinite (tempo->bpm) ? tempo->bpm : 0.0;
}

juce::String DelayPanel::tempoText() const
{
    const auto bpm = masterTempo();
    return bpm > 0.0 ? juce::String (bpm, 1) + " BPM" : juce::String ("-- BPM");
}

void DelayPanel::setPanelAlphaFromEngine()
{
    setAlpha (echo.enabled.load() ? 1.0f : 0.4f);
}

// The knob has two meanings: a division id from 1 to 19 in SYNC mode, a time in milliseconds
// otherwise. The fallback value follows the mode, so an id is never replaced by a time.
void DelayPanel::timeKnobChanged()
{
    const auto v = PanelKnobs::valueOr (*timeKnob, syncOn ? (double) defaultDivisionId : defaultTimeMs);

    if (syncOn)
    {
        const auto id = juce::jlimit (1, 19, (int) std::lround (v));

        // The box must be updated before applySyncedTime, which reads the division from it and not
        // from the knob. The change is silent so that divisionChanged does not run the same work
        // again.
        if (divisionBox.getSelectedId() != id)
            divisionBox.setSelectedId (id, juce::dontSendNotification);

        applySyncedTime();
    }
    else
    {
        echo.setDelayTimeMs ((float) v);
    }

    timeKnob->updateValueLabel();
}

void DelayPanel::feedbackKnobChanged()
{
    // The engine is written before the callback, so a listener that reads the engine already finds
    // the new value.
    const auto v = (float) PanelKnobs::valueOr (*feedbackKnob, defaultFeedback);
    echo.setFeedback (v);

    if (onFeedbackChanged)
        onFeedbackChanged (v);

    feedbackKnob->updateValueLabel();
}

void DelayPanel::bandButtonClicked()
{
    // All three flags are stored before updateBandFilters is called, so one call covers the
    // complete set. The callback then reports what the engine holds rather than the button states.
    echo.bandLow.store (lowButton.getToggleState());
    echo.bandMid.store (midButton.getToggleState());
    echo.bandTop.store (highButton.getToggleState());
    echo.updateBandFilters();

    if (onBandsChanged)
        onBandsChanged (echo.bandLow.load(), echo.bandMid.load(), echo.bandTop.load());
}

void DelayPanel::holdButtonClicked()
{
    echo.setHold (infButton.getToggleState());
}

// A tap always updates the tempo and its label, but it changes the echo time only in SYNC mode.
// With no tempo source the label shows "-- BPM".
void DelayPanel::tapClicked()
{
    if (tempo != nullptr)
        tempo->tap();

    bpmLabel.setText (tempoText(), juce::dontSendNotification);

    if (syncOn)
        applySyncedTime();
}

void DelayPanel::divisionChanged()
{
    // In milliseconds mode the choice just stays in the box, where showSyncMode picks it up when
    // sync is turned on. Moving the knob here would turn an id into a time.
    if (! syncOn)
        return;

    PanelKnobs::setSilently (*timeKnob, divisionBox.getSelectedId());
    applySyncedTime();
}

//==================================================================================================
void DelayPanel::applySyncedTime()
{
    // Without a tempo the engine keeps its present time, and the knob and label stay untouched.
    // The check also guards the division below.
    const auto bpm = masterTempo();

    if (bpm <= 0.0)
        return;

    // An empty selection has id 0, which the limit turns into the first row.
    const auto index = juce::jlimit (0, 18, divisionBox.getSelectedId() - 1);
    // 60000 / bpm is one quarter note and four of them make the whole note that the factors count
    // in. At 120 BPM that is 2000 ms, so "1/8 D" at 3/16 gives 375 ms.
    auto ms = 60000.0 / bpm * 4.0 * (double) noteDivisions()[(size_t) index].factor;

    // DOT multiplies whatever is selected, including divisions that are already dotted: "1/8 D" at
    // 120 BPM goes from 375 to 562.5 ms.
    if (dotToggle.getToggleState())
        ms *= 1.5;

    // Long notes at slow tempos stop at the limit: "1/1" at 120 BPM would be 2000 ms and runs at
    // 1000.
    echo.setDelayTimeMs ((float) juce::jlimit (1.0, 1000.0, ms));

    PanelKnobs::setSilently (*timeKnob, divisionBox.getSelectedId());
    // The text must have the same format as tempoText, because timerCallback compares the two to
    // notice a tempo change.
    bpmLabel.setText (juce::String (bpm, 1) + " BPM", juce::dontSendNotification);
}

// Changes the display only; the engine's time is left to the caller. The switch's state is written
// directly, so its onChange does not fire and lead back here.
void DelayPanel::showSyncMode (bool on)
{
    syncOn = on;
    syncButton.setToggleState (on, juce::dontSendNotification);
    modeSwitch.state = on;
    modeSwitch.repaint();

    auto& slider = timeKnob->getSlider();

    if (! on)
    {
        // The order matters: the midpoint skew is worked out from the current range, so the range
        // comes first, and the value comes last because the slider limits it to that range. The
        // time shown is the one the engine is running, so leaving SYNC does not change the sound.
        slider.setSkewFactor (1.0);
        slider.setRange (1.0, 1000.0, 0.0);
        slider.setSkewFactorFromMidPoint (500.0);
        timeKnob->valueFormatter = millisecondsText;
        slider.setValue (echo.delayMs.load(), juce::dontSendNotification);
        timeKnob->updateValueLabel();
        return;
    }

    auto id = divisionBox.getSelectedId();
    if (id < 1 || id > 19)
        id = defaultDivisionId;

    slider.setSkewFactor (1.0);
    // The id is set before the range shrinks because setRange pulls the current value inside the
    // new limits: a time of 375 would land on 19. Any id from 1 to 19 also fits the millisecond
    // range, so it survives the change.
    slider.setValue (id, juce::dontSendNotification);
    slider.setRange (1.0, 19.0, 1.0);
    timeKnob->valueFormatter = [this] (double v)
    {
        // Knob values count from 1 and box items from 0, so 12 reads item 11, "1/8 D".
        return divisionBox.getItemText (juce::jlimit (0, 18, (int) v - 1));
    };
    slider.setValue (id, juce::dontSendNotification);

    if (divisionBox.getSelectedId() != id)
        divisionBox.setSelectedId (id, juce::dontSendNotification);

    timeKnob->updateValueLabel();
}

// Called by the lever switch. Turning sync off needs nothing beyond the display. Turning it on
// applies a known tempo at once and asks for one only when none is known and a request callback is
// set.
void DelayPanel::setSyncEnabled (bool on)
{
    showSyncMode (on);

    if (! on)
        return;

    if (masterTempo() > 0.0 || ! onTempoRequest)
    {
        applySyncedTime();
        return;
    }

    bpmLabel.setText ("...detecting", juce::dontSendNotification);
    onTempoRequest();
}

void DelayPanel::syncButtonClicked()
{
    // A mapping drives this button; it moves the switch and the knob's range too, so the knob
    // never turns a millisecond move into a division.
    const auto on = syncButton.getToggleState();
    showSyncMode (on);

    if (! on)
        return;

    // Unlike setSyncEnabled, this asks for a tempo even when one is already known; the synced time
    // is applied directly only when there is no request callback.
    if (onTempoRequest)
    {
        bpmLabel.setText ("...detecting", juce::dontSendNotification);
        onTempoRequest();
    }
    else
    {
        // Cleared first because applySyncedTime writes the label only when there is a tempo.
        bpmLabel.setText ({}, juce::dontSendNotification);
        applySyncedTime();
    }
}

void DelayPanel::updateBpmLabel()
{
    bpmLabel.setText (tempoText(), juce::dontSendNotification);

    if (syncOn && masterTempo() > 0.0)
        applySyncedTime();
}

void DelayPanel::setBandButtons (bool low, bool mid, bool top)
{
    lowButton.setToggleState (low, juce::dontSendNotification);
    midButton.setToggleState (mid, juce::dontSendNotification);
    highButton.setToggleState (top, juce::dontSendNotification);
}

void DelayPanel::showEchoTimeOnKnob()
{
    // In SYNC mode the knob keeps showing the division; the engine runs the time it was given
    // until the synced time is applied again.
    if (syncOn)
        PanelKnobs::setSilently (*timeKnob, juce::jlimit (1, 19, divisionBox.getSelectedId()));
    else
        PanelKnobs::setSilently (*timeKnob, echo.delayMs.load());
}

// Sync mode, division and DOT are left alone, since they belong to the panel and have no
// counterpart read from the engine here. Each setter is silent, so reading the engine never writes
// it back.
void DelayPanel::refreshFromEngine()
{
    showEchoTimeOnKnob();
    PanelKnobs::setSilently (*feedbackKnob, echo.feedback.load());
    PanelKnobs::setSilently (*wetKnob, echo.mix.load());
    PanelKnobs::setSilently (*toneKnob, echo.damp.load());
    PanelKnobs::setSilently (*outputKnob, echo.output.load());

    send1Button.setToggleState (echo.send1.load(), juce::dontSendNotification);
    send2Button.setToggleState (echo.send2.load(), juce::dontSendNotification);
    setBandButtons (echo.bandLow.load(), echo.bandMid.load(), echo.bandTop.load());
    infButton.setToggleState (echo.hold.load(), juce::dontSendNotification);
    sampleHoldButton.setToggleState (echo.sandHOn.load(), juce::dontSendNotification);
    delayButton.setToggleState (echo.enabled.load(), juce::dontSendNotification);
    setPanelAlphaFromEngine();
    repaint();
}

// The suffixes do not all match the captions: "mix" is the WET knob and "band_top" the HIGH
// button. Callers must handle null for controls that have no suffix here, such as INF or the
// sends.
juce::Component* DelayPanel::findControlForParameter (const juce::String& suffix)
{
    if (suffix == "time")      return timeKnob.get();
    if (suffix == "feedback")  return feedbackKnob.get();
    if (suffix == "mix")       return wetKnob.get();
    if (suffix == "output")    return outputKnob.get();
    if (suffix == "tone")      return toneKnob.get();
    if (suffix == "band_low")  return &lowButton;
    if (suffix == "band_mid")  return &midButton;
    if (suffix == "band_top")  return &highButton;
    if (suffix == "sync")      return &syncButton;
    return nullptr;
}

juce::String DelayPanel::summaryText() const
{
    // Read from the engine, not the knobs, so the line is right in SYNC mode too, when TIME holds
    // a division id. Fractions are dropped, and the time stays in milliseconds even at 1000.
    const auto feedbackPercent = (int) (100.0f * echo.feedback.load());
    const auto wetPercent = (int) (100.0f * echo.mix.load());
    const juce::String separator ("  " + juce::String::charToString ((juce::juce_wchar) 0x2022) + "  ");

    return "TIME " + juce::String ((int) echo.delayMs.load()) + "ms" + separator
         + "FB " + juce::String (feedbackPercent) + "%" + separator
         + "WET " + juce::String (wetPercent) + "%";
}

//==================================================================================================
void DelayPanel::timerCallback()
{
    // The sends are polled because the engine's flags can change without a click on these buttons.
    // The click handlers store to the engine first, so a poll cannot undo a click.
    send1Button.setToggleState (echo.send1.load(), juce::dontSendNotification);
    send2Button.setToggleState (echo.send2.load(), juce::dontSendNotification);

    const auto level = levelSource ? levelSource() : 0.0f;
    meter.setLevels (level, level);

    const auto text = tempoText();

    // The label doubles as the record of the last tempo seen. Only a change visible at one decimal
    // counts, so a drift from 120.0 to 120.04 leaves the echo time alone.
    if (bpmLabel.getText() != text)
    {
        bpmLabel.setText (text, juce::dontSendNotification);

        if (syncOn && masterTempo() > 0.0)
            applySyncedTime();
    }

    if (ownPicture().replaces (shownPicture))
        repaint();
}

EffectPanelDrawing::OwnPicture DelayPanel::ownPicture() const
{
    // The summary is passed as a function, which leaves it to OwnPicture::of whether the text is
    // built at all.
    return EffectPanelDrawing::OwnPicture::of (expanded, send1Button.getToggleState() || send2Button.getToggleState(),
                                               levelSource ? levelSource() : 0.0f, [this] { return summaryText(); });
}

void DelayPanel::mouseDown (const juce::MouseEvent& e)
{
    handleExpandTogglePress (*this, e, expanded, onLayoutChanged);
}

void DelayPanel::paint (juce::Graphics& g)
{
    if (getWidth() <= 7 || getHeight() <= 7)
        return;

    PanelFrameStyle style;
    style.expanded = expanded;
    // Taken from the buttons, which timerCallback keeps in step with the engine's send flags.
    style.accentBright = send1Button.getToggleState() || send2Button.getToggleState();
    style.accentColour = echoAccent;
    style.showAccent = true;
    drawPanelFrame (g, *this, style);

    // The same style is reused for the toggle, so the brightness that belongs to the frame is
    // switched off first.
    style.accentBright = false;
    drawExpandToggle (g, *this, style);

    if (expanded)
    {
        if (meter.getWidth() > 4 && meter.getHeight() > 8)
            EffectPanelDrawing::drawOutputCaption (g, outputCaptionArea, juce::Colour (0xffaaaaaa));

        // The caption ends 6 pixels left of LOW. With LOW at its leftmost position, 196, it covers
        // 110 to 190 and just clears the BPM label, which ends at 108.
        if (lowButton.getWidth() > 0)
            EffectPanelDrawing::drawInputFilterCaption (g, { lowButton.getX() - 86, lowButton.getY(), 80, lowButton.getHeight() });

        return;
    }

    EffectPanelDrawing::drawLevelStrip (g, getWidth(), getHeight(), levelSource ? levelSource() : 0.0f);
    EffectPanelDrawing::drawSummary (g, summaryText(), { 110, 0, getWidth() - 180, getHeight() });
}

//==================================================================================================
void DelayPanel::hideAllButDelay()
{
    // Controls are hidden by empty bounds, not by visibility, and paint relies on this when it
    // tests widths. Whatever the layout does not place stays hidden but keeps working:
    // layOutExpanded gives no bounds to divisionBox, dotToggle or syncButton, yet their states
    // still drive the sync.
    for (auto* c : getChildren())
        if (c != &delayButton)
            c->setBounds ({});
}

void DelayPanel::layOutHeader (int headerHeight)
{
    const auto w = getWidth();
    const auto rowHeight = headerHeight - 2;
    delayButton.setBounds (6, 7, juce::jmin (w - 40, 70), rowHeight);

    if (! expanded)
        return;

    layOutPresetRow (86, rowHeight);
}

void DelayPanel::layOutExpanded (int headerHeight)
{
    const auto w = getWidth();
    const auto h = getHeight();

    const auto rowY = headerHeight + 8;
    const auto rowHeight = juce::jmin (22, juce::jmax (0, h - rowY));
    tapButton.setBounds (12, rowY + 1, 34, juce::jmin (20, rowHeight));
    bpmLabel.setBounds (52, rowY, 56, rowHeight);

    // The band buttons follow the panel's centre but never start left of 196. The threshold is 196
    // + 26, so there is no jump: a width of 456 gives 196 either way, and 500 gives 218.
    const auto lowX = (w - 12) / 2 < 222 ? 196 : (w - 12) / 2 - 26;
    lowButton.setBounds (lowX, rowY + 1, 38, juce::jmin (20, rowHeight));
    midButton.setBounds (lowX + 40, rowY + 1, 38, juce::jmin (20, rowHeight));
    highButton.setBounds (lowX + 80, rowY + 1, 38, juce::jmin (20, rowHeight));

    const auto tapeX = highButton.getRight() + 12;
    // The button is 120 wide if that leaves 10 pixels at the right; otherwise it shrinks to keep
    // that margin, but not below 80. With a width of 430 it starts at 326 and gets 94.
    const auto tapeWidth = w - 10 < tapeX + 120 ? juce::jmax (w - 12 - tapeX + 2, 80) : 120;
    tapeButton.setBounds (tapeX, rowY + 1, tapeWidth, juce::jmin (20, rowHeight));

    const auto top = rowY + 22 + 8;
    const auto meterX = w - 72;
    const auto space = meterX - 6 - knobRowLeft;
    // The knob size is the smallest of what the height allows, what a fifth of the row allows and
    // 66, but at least 20. The 98 is the row's top at 64, the 32 pixels added to each knob's
    // height and 2 spare.
    const auto size = juce::jmax (20, juce::jmin (h - 98, space / 5 - 12, 66));
    // Knobs sit 48 apart if five fit that way, otherwise they share the row evenly. At 600 by 180
    // the space is 455 and the size 66; 5 * 114 is too wide, so the pitch is 91 and the first knob
    // starts at 79.
    const auto pitch = 5 * (size + 48) <= space ? size + 48 : space / 5;
    const auto firstX = knobRowLeft + (space - 5 * pitch) / 2 + (pitch - size) / 2;

    int i = 0;
    for (auto* knob : { timeKnob.get(), feedbackKnob.get(), wetKnob.get(), toneKnob.get(), outputKnob.get() })
        knob->setBounds (firstX + i++ * pitch, top, size, size + 32);

    modeSwitch.setBounds (switchX, top, switchWidth, juce::jlimit (62, 86, size + 32));

    outputCaptionArea = { meterX, top, 52, 14 };
    // Caption and meter together are size + 32 high, so the meter ends level with the knobs.
    meter.setBounds (meterX, top + 14, 52, size + 18);
    meter.segmentSize = 5.0f;
}

void DelayPanel::resized()
{
    applyPresetDisplaySettings();

    if (getWidth() < 20 || getHeight() < 20)
        return;

    // Panels lower than 38 pixels get a shorter header: a height of 30 leaves 18.
    const auto headerHeight = juce::jmin (getHeight() - 12, 26);
    // Has to come before the layout calls, since it would wipe the bounds they set. After a
    // collapse it is what removes the expanded view's controls.
    hideAllButDelay();
    layOutHeader (headerHeight);

    if (expanded)
        layOutExpanded (headerHeight);
}

//==================================================================================================
void DelayPanel::DelayTimeModeSwitch::mouseDown (const juce::MouseEvent&)
{
    // A press anywhere on the switch flips it. The state changes before onChange, so the handler
    // receives the new mode and showSyncMode merely writes the same value back.
    state = ! state;

    if (onChange)
        onChange (state);

    repaint();
}

void DelayPanel::DelayTimeModeSwitch::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (w < 4.0f || h < 4.0f)
        return;

    const auto d = juce::jmin (0.18f * h, 12.0f);
    g.setFont (juce::Font (juce::jmax (0.82f * d, 7.0f), juce::Font::bold));

    const juce::Colour active (0xffffffff), inactive (0x59a09682);
    g.setColour (state ? inactive : active);
    g.drawText ("MS", juce::Rectangle<float> (0.0f, 0.0f, w, d), juce::Justification::centred, false);
    g.setColour (state ? active : inactive);
    g.drawText ("SYNC", juce::Rectangle<float> (0.0f, h - d, w, d), juce::Justification::centred, false);

    // The lever runs vertically between the two captions, a lamp at each end of its slot.
    const auto lampRadius = juce::jlimit (2.0f, 3.5f, 0.12f * w);
    // Each lamp has 2 pixels of air towards its caption and its slot, hence the diameter plus 4.
    // At 29 by 86 the captions are 12 high, the lamp radius is 3.48 and the slot runs from about
    // 23 to 63.
    const auto slotTop = d + 2.0f * lampRadius + 4.0f;
    const auto slotBottom = h - d - 2.0f * lampRadius - 4.0f;
    const auto slotWidth = juce::jmin (0.42f * w, 12.0f);
    // The minimum height keeps the slot a valid shape when the switch is too short for both
    // captions and lamps.
    const juce::Rectangle<float> slot ((w - slotWidth) / 2.0f, slotTop, slotWidth, juce::jmax (slotBottom - slotTop, 6.0f));

    juce::ColourGradient slotFill (juce::Colour (0xff181614), 0.0f, slot.getY(), juce::Colour (0xff141210), 0.0f, slot.getBottom(), false);
    slotFill.addColour (0.45, juce::Colour (0xff0c0b09));
    g.setGradientFill (slotFill);
    g.fillRoundedRectangle (slot, slotWidth / 2.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (slot, slotWidth / 2.0f, 1.0f);

    // The lever is 3 pixels wider than the slot, and its outer edge stops level with the slot's
    // end: the top for MS, the bottom for SYNC.
    const auto knobRadius = slotWidth / 2.0f + 1.5f;
    const auto knobY = state ? slot.getBottom() - knobRadius : slot.getY() + knobRadius;
    const juce::Rectangle<float> lever (w / 2.0f - knobRadius, knobY - knobRadius, 2.0f * knobRadius, 2.0f * knobRadius);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe4e4e4), lever.getX(), lever.getY(),
                                             juce::Colour (0xff8a8a8a), lever.getRight(), lever.getBottom(), false));
    g.fillEllipse (lever);
    g.setColour (juce::Colour (0xff505050));
    g.drawEllipse (lever, 0.8f);

    drawIndicatorLamp (g, w / 2.0f, d + lampRadius + 2.0f, lampRadius, ! state);
    drawIndicatorLamp (g, w / 2.0f, h - d - lampRadius - 2.0f, lampRadius, state);
}
