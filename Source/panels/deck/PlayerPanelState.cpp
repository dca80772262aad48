/*
 * Brings the deck strip's buttons, knobs and labels into line with states set from code and with
 * the engine. The setters for held and latched controls move the button silently first and then
 * call the matching callback, if one is set. resetToDefaults writes default values to the engine
 * and then relies on refreshFromEngine, which reads the engine back into the controls. The radio
 * and file methods share radioMode and the stored name, page and ticker, so that a later title
 * change can be sent to the waveform with the rest of the station's data.
 */
#include "panels/deck/PlayerPanel.h"

#include "lookandfeel/ThemePalette.h"

#include <cmath>

//==================================================================================================
void PlayerPanel::setThrowActive (bool on)
{
    // The button changes before the callback runs, so a listener that looks at the strip finds it
    // in the new state. Without a listener the button still changes.
    setToggleSilently (throwButton, on);
    throwButton.repaint();

    if (onThrow != nullptr)
        onThrow (on);
}

void PlayerPanel::setPhaseActive (bool on)
{
    setToggleSilently (phaseButton, on);
    phaseButton.repaint();

    // The callback sits on the button itself and not on the panel, so whoever replaces
    // phaseButton.onHold also changes what a call from code reports.
    if (phaseButton.onHold != nullptr)
        phaseButton.onHold (on);
}

void PlayerPanel::setRewindHeld (bool held)
{
    setToggleSilently (rewindButton, held);
    rewindButton.repaint();

    if (held)
    {
        // A backspin release still pending in the waveform is cancelled before the new press is
        // reported, as mouseDown does for a press on the button. Otherwise the leftover release
        // could arrive in the middle of this hold.
        if (waveform != nullptr)
            waveform->cancelPendingBackspinRelease();

        if (onRewindPressed != nullptr)
            onRewindPressed();
    }
    else if (onRewindReleased != nullptr)
    {
        onRewindReleased();
    }
}

void PlayerPanel::setSirenSlotHeld (int slot, bool held)
{
    // Only four slots exist; any other index would reach the console as a slot it cannot hold.
    if (! juce::isPositiveAndBelow (slot, numSirenSlots))
        return;

    setToggleSilently (sirenSlotButtons[(size_t) slot], held);
    sirenSlotButtons[(size_t) slot].repaint();

    // Press and release are separate callbacks: holding slot 2 and letting it go gives
    // onSirenSlotPressed (2), then onSirenSlotReleased (2). Repeats are not filtered, so two calls
    // with held set report two presses.
    if (held)
    {
        if (onSirenSlotPressed != nullptr)
            onSirenSlotPressed (slot);
    }
    else if (onSirenSlotReleased != nullptr)
    {
        onSirenSlotReleased (slot);
    }
}

void PlayerPanel::setDubActive (bool on)
{
    setToggleSilently (dubButton, on);
    dubButton.repaint();
    // Button and knob mode change together, because refreshFromEngine later reads dubButton to
    // decide whether the knob shows time. The listener is told last.
    setDelayKnobMode (on);

    if (onDubToggled != nullptr)
        onDubToggled (on);
}

void PlayerPanel::setLimiterLamp (bool active, bool hot, float amount)
{
    // Compared with the amount stored at the last accepted change, so small steps add up. From
    // 0.500, a call with 0.506 is skipped and the stored value stays; a following 0.512 differs by
    // 0.012 and is shown. While the lamp is inactive, a change of amount alone is ignored.
    const auto moved = std::abs (amount - limiterAmount) > 0.01f;

    if (active == limiterActive && hot == limiterHot && (! limiterActive || ! moved))
        return;

    limiterAmount = amount;
    limiterActive = active;
    limiterHot = hot;

    // The repaint takes in 28 pixels around the lamp. Until the layout has given the lamp a size,
    // the whole panel is repainted instead.
    if (lampBounds.getWidth() > 0 && lampBounds.getHeight() > 0)
        repaint (lampBounds.expanded (28));
    else
        repaint();
}

void PlayerPanel::refreshDelayKnob()
{
    if (delayKnob == nullptr)
        return;

    // One knob serves two values, the echo's time in milliseconds or its feedback.
    // delayKnobShowsTime has to be settled before this runs, which is why refreshFromEngine calls
    // setDelayKnobMode first.
    delayKnob->getSlider().setValue (delayKnobShowsTime ? echo.delayMs.load() : echo.feedback.load(),
                                     juce::dontSendNotification);
    delayKnob->updateValueLabel();
}

void PlayerPanel::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
}

void PlayerPanel::setPhaserOn (bool on)
{
    // Changes the look of the button and the rate knob and leaves the phaser itself alone;
    // refreshFromEngine passes in what phaser.isEnabled() reports.
    setToggleSilently (phaserButton, on);
    showPhaserRateActive (on);
}

void PlayerPanel::showPhaserRateActive (bool on)
{
    if (phaserRateKnob == nullptr)
        return;

    // One look for a phaser that is off, however it came to be off: at the start, by a click, a
    // mapping or a session.
    setKnobActive (phaserRateKnob.get(), on);
    setAlphaIfChanged (*phaserRateKnob, on ? 1.0f : 0.4f);
}

void PlayerPanel::showPhaserRate (float hz)
{
    if (phaserRateKnob == nullptr)
        return;

    // Set without notification, so the slider's listeners do not take the shown rate for a move by
    // the user. The value label then has to be updated by hand.
    phaserRateKnob->getSlider().setValue (hz, juce::dontSendNotification);
    phaserRateKnob->updateValueLabel();
}

void PlayerPanel::setDelayBandButtons (bool low, bool mid, bool high)
{
    setToggleSilently (delayBandLowButton, low);
    setToggleSilently (delayBandMidButton, mid);
    setToggleSilently (delayBandHighButton, high);
}

//==================================================================================================
void PlayerPanel::resetToDefaults()
{
    setToggleSilently (playButton, false);
    fileNameLabel.setText ({}, juce::dontSendNotification);

    radioMode = false;
    radioStationName.clear();

    player.gain.exchange (1.0f);
    player.setLooping (false);
    setToggleSilently (loopMirrorButton, false);

    deckFilter.setEnabled (false);

    // The three mode buttons and filterMorph must agree before refreshFromEngine runs at the end,
    // since it works out filterMorph again from the LP and HP buttons: both off means MORPH.
    setToggleSilently (filterLowPassButton, false);
    setToggleSilently (filterHighPassButton, false);
    setToggleSilently (filterMorphButton, true);
    filterMorph = true;
    setFilterStepped (false);

    volumeSlider.setValue (1.0, juce::dontSendNotification);
    // Trim is a linear factor in the engine and decibels on the knob, so 1.0 here and 0.0 on the
    // slider are the same setting.
    player.trim.exchange (1.0f);
    trimKnob->getSlider().setValue (0.0, juce::dontSendNotification);
    trimKnob->updateValueLabel();

    (isDeck1 ? echo.send1Level : echo.send2Level).exchange (1.0f);
    (isDeck1 ? reverb.sendLevel1 : reverb.sendLevel2).exchange (1.0f);

    // A console back at its first launch plays its tracks at their own speed.
    player.pitchPercent.exchange (0.0f);

    refreshFromEngine();
}

// Values are shown without notification, so displaying one does not write it back to the engine.
// The filter steps depend on their order: showRunningFilter may change the LP and HP buttons,
// filterMorph is derived from them afterwards, and the cutoff label reads the knob once it has
// been placed.
void PlayerPanel::refreshFromEngine()
{
    // The LP / HP / MORPH locks are the performer's choice and stay, unless they contradict the
    // filter that plays; the knob is placed where it gives the running filter in that mode.
    showRunningFilter();
    placeFilterKnobAtRunningCutoff();
    filterMorph = ! filterLowPassButton.getToggleState() && ! filterHighPassButton.getToggleState();
    setToggleSilently (filterMorphButton, filterMorph);

    // Both decks share one echo and one reverb; isDeck1 picks the send level that belongs to this
    // strip.
    delaySendKnob->getSlider().setValue ((isDeck1 ? echo.send1Level : echo.send2Level).load(), juce::dontSendNotification);
    reverbSendKnob->getSlider().setValue ((isDeck1 ? reverb.sendLevel1 : reverb.sendLevel2).load(), juce::dontSendNotification);
    delaySendKnob->updateValueLabel();
    filterKnob->updateValueLabel();
    setLabelText (filterCutoffLabel, filterValueText (filterKnob->getSlider().getValue()));

    const auto q = deckFilter.getResonance();
    filterQKnob->getSlider().setValue (q, juce::dontSendNotification);
    setLabelText (filterQValueLabel, juce::String (q, 2));

    reverbSendKnob->updateValueLabel();

    // The echo knob shows TIME only while DUB IT or the echo's hold keeps it there; a session or
    // the reset released the hold, and the time they set is the one to keep, not the time the knob
    // held before them.
    if (const auto timeMode = dubButton.getToggleState() || echo.hold.load(); timeMode != delayKnobShowsTime)
    {
        savedDelayTimeMs = echo.delayMs.load();
        setDelayKnobMode (timeMode);
    }

    // The echo knob shows the main echo's feedback or time, which a session or the reset has set.
    refreshDelayKnob();

    setPhaserOn (phaser.isEnabled());
    showPhaserRate (phaser.getRate());

    // The send switches and the echo's bands, at once rather than at the next tick.
    updateMirrors();

    const auto pitch = player.pitchPercent.load();
    // The fader runs opposite to the pitch: +4 percent places it at -4, while the label is given
    // the value with its own sign.
    pitchSlider.setValue (-pitch, juce::dontSendNotification);
    setLabelText (pitchValueLabel, pitchText (pitch));

    refreshPadLabels();

    // Limited to the fader's 0 to 1 for display; player.gain keeps its own value.
    const auto gain = juce::jlimit (0.0f, 1.0f, player.gain.load());
    volumeSlider.setValue (gain, juce::dontSendNotification);
    setLabelText (volumeValueLabel, volumeText (gain));

    const auto t = player.trim.load();
    // Turns the linear factor into decibels within -12 to 12. A trim of 0.5 gives about -6.0, and
    // 8.0 gives about 18.1, shown as 12. Below 0.0001, zero included, the result is set to -12
    // directly, which keeps log10 away from zero, where it is minus infinity.
    const auto db = juce::jlimit (-12.0, 12.0, t < 0.0001f ? -12.0 : juce::jmax (20.0 * std::log10 ((double) t), -100.0));
    trimKnob->getSlider().setValue (db, juce::dontSendNotification);
    setLabelText (trimValueLabel, trimText (db));

    repaint();
}

//==================================================================================================
void PlayerPanel::setRadioMode (bool radio, const juce::String& stationName, const juce::String& webPageUrl,
                                const juce::String& tickerText, const std::optional<juce::String>& linkName)
{
    radioMode = radio;
    radioStationName = stationName;
    radioWebPageUrl = webPageUrl;
    radioTickerText = tickerText;

    restartButton.setTooltip (radio ? "Previous radio station" : "Restart: jump back to the start of the track.");
    nextButton.setTooltip (radio ? "Next radio station" : "Load the next track from the playlist into this deck.");

    // In radio mode this text stays, because the timer then skips updateTimeLabels. In file mode
    // the next tick replaces it with the full line of title, name and time.
    if (radio)
        fileNameLabel.setText (stationName.isNotEmpty() ? stationName : "Radio", juce::dontSendNotification);
    else
        fileNameLabel.setText (loadedFilePath.isNotEmpty() ? loadedFilePath : "No file loaded", juce::dontSendNotification);

    // A linkName that is absent falls back to the station name, while one that is present but
    // empty is passed on as empty.
    if (waveform != nullptr)
        waveform->setRadioInfo (radio, radio ? stationName : juce::String(), webPageUrl, tickerText,
                                linkName.value_or (stationName));

    repaint();
}

void PlayerPanel::setRadioTitle (const juce::String& newTitle)
{
    // Stored in either mode, but sent to the waveform only in radio mode, where it takes the place
    // of the station name given by setRadioMode.
    radioTitle = newTitle;

    if (radioMode && waveform != nullptr)
        waveform->setRadioInfo (true, newTitle, radioWebPageUrl, radioTickerText, {});

    repaint();
}

void PlayerPanel::setRadioStatus (bool onAir, const juce::String& statusText)
{
    if (waveform != nullptr)
        waveform->setRadioStatus (onAir, statusText);
}

void PlayerPanel::showLoadedFile (const juce::String& path)
{
    // Holds what fileNamePart returns and not the full path, so syncLoadedFile has to reduce its
    // path in the same way before comparing.
    loadedFilePath = fileNamePart (path);
    fileNameLabel.setText (loadedFilePath, juce::dontSendNotification);

    if (waveform != nullptr)
        waveform->loadFile (path, &player.formatManager);
}

void PlayerPanel::syncLoadedFile (const juce::String& path)
{
    if (radioMode || waveform == nullptr || path.isEmpty() || ! juce::File (path).existsAsFile())
        return;

    // Makes repeated calls for the same track cheap. While the analysis is not ready, the file is
    // handed to the waveform again even if the name matches.
    if (waveform->analysisReady && fileNamePart (path) == loadedFilePath)
        return;

    showLoadedFile (path);
}

void PlayerPanel::refreshPadLabels()
{
    if (pads == nullptr)
        return;

    // The index ties the engine's record to the button that shows it, so both arrays need numPads
    // entries in the same order.
    for (int i = 0; i < numPads; ++i)
    {
        auto& pad = padButtons[(size_t) i];
        const auto& record = pads[i];
        pad.label = record.loaded.load() ? record.name : juce::String (SamplePadButton::emptyLabel);
        pad.volume = record.volume.load();
        pad.repaint();
    }
}

//==================================================================================================
juce::Component* PlayerPanel::findControlForParameter (const juce::String& suffix, const juce::String&) const
{
    // Built anew on each call, so it holds the knobs' present pointers. A knob that does not exist
    // yet gives null, and a known suffix can therefore return nullptr just as an unknown one does.
    const std::pair<const char*, const juce::Component*> table[] {
        { "vol", &volumeSlider },
        { "trim", trimKnob.get() },
        { "playstop", &playButton },
        { "filter", filterKnob.get() },
        { "filter_q", filterQKnob.get() },
        { "delay_send", delaySendKnob.get() },
        { "reverb_send", reverbSendKnob.get() },
        { "rewind", &rewindButton },
        { "phaser", &phaserButton },
        { "filter_on", &filterOnButton },
        { "filter_step", &filterStepButton },
        { "send_delay", &delaySendButton },
        { "send_reverb", &reverbSendButton } };

    for (auto& [name, control] : table)
        if (suffix == name)
            return const_cast<juce::Component*> (control);

    return nullptr;
}
