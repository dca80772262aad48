/*
 * Builds the filter, send, delay and phaser controls of a deck panel and turns their changes into
 * settings on the deck's filter, the echo and the reverb, or into callbacks. Knob position, LP/HP
 * lock and step button go through filterKnobToCutoff, whose result feeds both the shown text and
 * the filter. In the other direction, showRunningFilter and placeFilterKnobAtRunningCutoff bring
 * the controls in line with a filter that already runs. Send switches and levels are chosen by
 * isDeck1, while the echo's bands, time and feedback are one set with no deck choice. Sliders
 * moved from code send no notification, so their handlers do not run.
 */
#include "panels/deck/PlayerPanel.h"

#include "lookandfeel/ThemePalette.h"
#include "panels/deck/DeckStripStyle.h"

#include <cmath>

namespace
{
    using namespace DeckStripStyle;

    constexpr double lowPassSweep = 0.0019;                 // 38 / 20000
    constexpr double highPassSweep = 526.3157894736842;     // 20000 / 38
    // With LP or HP locked, a depth below this counts as open. Depth is half the knob travel, so
    // that is the last 0.02 before the open end.
    constexpr double minimumLockedDepth = 0.01;
    // Half-width of the zone around the knob's centre that counts as open when neither side is
    // locked.
    constexpr double morphDeadZone = 0.03;
    constexpr float labelFadedAlpha = 0.32f;

    /** The stepped filter's step for a depth: 0 (open) .. 8, halves to the even neighbour. */
    int quantisedStep (double depth)
    {
        // A depth of 0.3125 gives 2.5 and becomes 2, while 0.4375 gives 3.5 and becomes 4. The
        // limit keeps the table lookups in filterKnobToCutoff within range.
        return juce::jlimit (0, 8, (int) std::nearbyint (8.0f * (float) depth));
    }
}

//==================================================================================================
void PlayerPanel::buildFilter()
{
    // The deck prefix keeps the MIDI parameter names of these two buttons apart per deck.
    const auto prefix = idPrefix();
    const juce::Colour dark (0xff0f0b05);

    for (auto* button : { &filterLowPassButton, &filterHighPassButton })
    {
        addAndMakeVisible (*button);
        setButtonColours (*button, dark, ThemePalette::accent, ThemePalette::accent, juce::Colours::black);
    }

    styleButton (filterLowPassButton, "Lock the filter to LOW-PASS: closing the knob cuts the highs.", true, true);
    filterLowPassButton.getProperties().set ("midiParam", prefix + "filter_lp");
    filterLowPassButton.onClick = [this] { filterLowPassToggled(); };

    styleButton (filterHighPassButton, "Lock the filter to HIGH-PASS: opening the knob cuts the lows.", true, true);
    filterHighPassButton.getProperties().set ("midiParam", prefix + "filter_hp");
    filterHighPassButton.onClick = [this] { filterHighPassToggled(); };

    // MORPH is only a mirror of "neither LP nor HP"; it is never shown.
    addChildComponent (filterMorphButton);
    // On from the start because LP and HP both start off; the two lock handlers keep it that way.
    filterMorphButton.setClickingTogglesState (true);
    filterMorphButton.setToggleState (true, juce::dontSendNotification);

    addAndMakeVisible (filterStepButton);
    styleButton (filterStepButton, "Stepped filter mode (Orvald style) - quantises filter to discrete steps", true, false);
    filterStepButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff6ed080));
    filterStepButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0a140a));
    filterStepButton.onClick = [this] { filterStepToggled(); };

    addAndMakeVisible (filterOnButton);
    styleButton (filterOnButton, "Toggle filter on/off (bypass)", true, false);
    setButtonColours (filterOnButton, dark, juce::Colours::white, juce::Colour (0xffaaaaaa), juce::Colour (0xff0a0a0a));
    filterOnButton.onClick = [this] { filterOnToggled(); };

    filterKnob = std::make_unique<BareKnob> (juce::String(), -1.0, 1.0, 0.0);
    filterKnob->setDotsStyle();
    // The text depends on the lock and step buttons as well as on the value, so whoever changes
    // one of those must also call updateValueLabel.
    filterKnob->setValueFormatter ([this] (double x) { return filterValueText (x); });
    filterKnob->getSlider().setTooltip ("Filter cutoff: centre is off, turn down for low-pass, up for high-pass (morph mode).");
    filterKnob->getSlider().onValueChange = [this] { filterKnobMoved(); };
    // Starts inactive to match the ON button; showFilterSectionActive changes both knobs together.
    filterKnob->setActive (false);
    addAndMakeVisible (*filterKnob);

    filterQKnob = std::make_unique<BareKnob> ("Q", 0.1, 10.0, 0.707);
    filterQKnob->setDotsStyle();
    // Puts Q = 1.5 at the middle of the travel. On a linear scale the middle would be about 5, and
    // the low values would share a narrow stretch.
    filterQKnob->getSlider().setSkewFactorFromMidPoint (1.5);
    filterQKnob->getSlider().setDoubleClickReturnValue (true, 0.707);
    filterQKnob->setValueFormatter ([] (double q) { return juce::String (q, 2); });
    filterQKnob->getSlider().setTooltip ("Filter resonance (Q): 0.1 = flat, 0.707 = Butterworth, 10 = very resonant. Double-click to reset.");
    filterQKnob->getSlider().onValueChange = [this] { filterQMoved(); };
    filterQKnob->setActive (false);
    addAndMakeVisible (*filterQKnob);

    const auto setUp = [this] (juce::Label& label, const juce::String& text, juce::Font font, juce::Colour colour)
    {
        addAndMakeVisible (label);
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        // Lets clicks on the text pass through to whatever lies beneath it.
        label.setInterceptsMouseClicks (false, false);
    };

    setUp (filterCutoffLabel, "20kHz", monoFont (10.0f), juce::Colour (0xfff2ecdc));
    setUp (filterQCaptionLabel, "Q", monoFont (10.0f, true), juce::Colour (0xffe6decb));
    setUp (filterQValueLabel, "0.71", monoFont (10.0f), juce::Colour (0xfff2ecdc));
    filterQValueLabel.setComponentID ("valueLabel");

    // Sets the filter to what the new controls show: Q 0.707, no high-pass, off. The knobs above
    // were built without calling their handlers here, so nothing else does this.
    deckFilter.setResonance (0.707f);
    deckFilter.setHighPass (false);
    deckFilter.setEnabled (false);
}

void PlayerPanel::buildSendsAndEffects()
{
    const auto prefix = idPrefix();
    const juce::Colour dark (0xff0f0b05);

    addAndMakeVisible (delaySendButton);
    styleButton (delaySendButton, "Send this deck to the delay (echo) unit.", true, false);
    setButtonColours (delaySendButton, juce::Colour (0xff2c2c2c), juce::Colour (0xfff2ecdc), ThemePalette::text,
                      juce::Colour (0xff0a0a0a));
    delaySendButton.setComponentID (prefix + "delay_on");
    delaySendButton.onClick = [this] { delaySendToggled(); };

    addAndMakeVisible (reverbSendButton);
    styleButton (reverbSendButton, "Send this deck to the reverb (spring) unit.", true, false);
    setButtonColours (reverbSendButton, juce::Colour (0xff143a1e), ThemePalette::green, ThemePalette::green,
                      juce::Colour (0xff0a140a));
    reverbSendButton.setComponentID (prefix + "reverb_on");
    reverbSendButton.onClick = [this] { reverbSendToggled(); };

    delaySendKnob = makeStripKnob (0.0, 1.0, 1.0, percentText, "Delay send level for this deck.");
    delaySendKnob->setActive (false);
    addAndMakeVisible (*delaySendKnob);
    delaySendKnob->getSlider().onValueChange = [this]
    {
        // The level is stored even while the send is off; the send switch is a separate flag, so
        // the level is already there when the send is turned on.
        const auto level = juce::jlimit (0.0f, 1.0f, (float) delaySendKnob->getSlider().getValue());
        (isDeck1 ? echo.send1Level : echo.send2Level).exchange (level);
        delaySendKnob->updateValueLabel();
    };

    reverbSendKnob = makeStripKnob (0.0, 1.0, 1.0, percentText, "Reverb send level for this deck.");
    reverbSendKnob->setActive (false);
    addAndMakeVisible (*reverbSendKnob);
    reverbSendKnob->getSlider().onValueChange = [this]
    {
        const auto level = juce::jlimit (0.0f, 1.0f, (float) reverbSendKnob->getSlider().getValue());
        (isDeck1 ? reverb.sendLevel1 : reverb.sendLevel2).exchange (level);
        reverbSendKnob->updateValueLabel();
    };

    // The starting states keep LOW out of the echo. The names carry no deck prefix, since both
    // decks' panels would address the same echo bands.
    const struct { juce::TextButton& button; const char* param; const char* tooltip; bool on; } bands[] {
        { delayBandLowButton, "delay_band_low", "Echo passes the LOW band. Switch off to keep bass out of the delay.", false },
        { delayBandMidButton, "delay_band_mid", "Echo passes the MID band.", true },
        { delayBandHighButton, "delay_band_top", "Echo passes the HIGH band.", true } };

    for (auto& band : bands)
    {
        addAndMakeVisible (band.button);
        styleButton (band.button, band.tooltip, true, true);
        band.button.getProperties().set ("midiParam", band.param);
        // Silent, so delayBandToggled does not run while the panel is still being built; the
        // states here are only shown, not written to the echo.
        band.button.setToggleState (band.on, juce::dontSendNotification);
        // Same value that delaySendToggled uses for a send that is off.
        band.button.setAlpha (0.3f);
        band.button.onClick = [this] { delayBandToggled(); };
    }

    // Starts as the feedback control, with the range that setDelayKnobMode restores when it leaves
    // TIME mode.
    delayKnob = makeStripKnob (0.0, 1.15, 0.5, percentText,
                               "Delay control - sets TIME or FEEDBACK depending on the label above it.");
    delayKnob->getProperties().set ("midiParam", "delay_feedback");
    delayKnob->setActive (false);
    addAndMakeVisible (*delayKnob);
    delayKnob->getSlider().onValueChange = [this] { delayKnobMoved(); };

    addAndMakeVisible (delayKnobCaption);
    delayKnobCaption.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    delayKnobCaption.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    delayKnobCaption.setColour (juce::TextButton::textColourOffId, ThemePalette::text);
    // The caption is a button used as a label, so it must not react to clicks.
    delayKnobCaption.setInterceptsMouseClicks (false, false);
    delayKnobCaption.setComponentID ("knobTitleCream");

    addAndMakeVisible (killButton);
    styleButton (killButton, "KILL: drop the MID + HIGH crossover bands, leaving only bass.", true, true);
    setButtonColours (killButton, dark, juce::Colour (0xff802020), ThemePalette::text, ThemePalette::text);
    killButton.getProperties().set ("midiParam", "xover_kill_mh");
    // Changes no audio setting here; the new state goes to the owner, as it does for INF below.
    killButton.onClick = [this] { if (onKillToggled != nullptr) onKillToggled (killButton.getToggleState()); };

    addAndMakeVisible (infButton);
    styleButton (infButton, "Infinite repeat - freeze the current delay loop into an endless cycle", true, true);
    setButtonColours (infButton, dark, juce::Colour (0xff006060), ThemePalette::text, juce::Colour (0xff00ffff));
    infButton.setComponentID ("delay_hold");
    infButton.onClick = [this] { if (onInfToggled != nullptr) onInfToggled (infButton.getToggleState()); };

    addAndMakeVisible (phaserButton);
    styleButton (phaserButton, "Enable the phaser on this deck.", true, false);
    phaserButton.onClick = [this]
    {
        // Reads the state after the click has toggled it, and lights the rate knob even when
        // nobody listens.
        const auto on = phaserButton.getToggleState();
        showPhaserRateActive (on);

        if (onPhaserToggled != nullptr)
            onPhaserToggled (on);
    };

    phaserRateKnob = makeStripKnob (0.1, 3.0, 0.5, [] (double hz) { return juce::String (hz, 1) + " Hz"; },
                                    "Phaser sweep amount.");
    phaserRateKnob->setComponentID (prefix + "phaser_rate");
    showPhaserRateActive (false);
    addAndMakeVisible (*phaserRateKnob);
    phaserRateKnob->setValueAction ([this] (double v)
    {
        if (onPhaserRateChanged != nullptr)
            onPhaserRateChanged ((float) v);
    });

    addAndMakeVisible (phaseButton);
    phaseButton.setButtonText ("PHASE");
    phaseButton.setComponentID (prefix + "phase");
    phaseButton.setTooltip ("Hold to sweep the phaser; release to return.");
    phaseButton.onHold = [this] (bool pressed) { phaseHeld (pressed); };

    addAndMakeVisible (throwButton);
    throwButton.setButtonText ("THROW");
    throwButton.setComponentID (prefix + "throw");
    throwButton.setTooltip ("Hold for spring reverb wash. Release to let tail decay.");
    throwButton.onHold = [this] (bool pressed) { if (onThrow != nullptr) onThrow (pressed); };

    addAndMakeVisible (dubButton);
    styleButton (dubButton, "DUB: send on > wait one phrase > M+H kill > INF freeze. Press again to release.", true, true);
    dubButton.setComponentID (prefix + "dub");
    dubButton.onClick = [this]
    {
        // The knob changes to TIME before the owner hears of DUB, so the delay time to return to
        // is saved before the owner can alter it.
        const auto on = dubButton.getToggleState();
        setDelayKnobMode (on);

        if (onDubToggled != nullptr)
            onDubToggled (on);
    };
}

//==================================================================================================
PlayerPanel::FilterKnobResult PlayerPanel::filterKnobToCutoff (double x) const
{
    FilterKnobResult r;
    const auto stepOn = filterStepButton.getToggleState();

    const auto lowPassAt = [&] (double depth)
    {
        if (stepOn)
        {
            const auto q = quantisedStep (depth);
            // Step 0 means open and must not reach the table, where 8 - 0 would be index 8.
            if (q >= 1)
            {
                // Read from the far end: step 1 takes index 7 and step 8 takes index 0. The
                // high-pass side reads the same table forwards.
                r.cutoffHz = filterStepFrequencies[(size_t) (8 - q)];
                r.active = true;
            }
        }
        else
        {
            // Exponential, so equal turns give equal musical intervals: depth 0 is 20000 Hz, 0.5
            // about 872 Hz and 1 is 38 Hz.
            r.cutoffHz = (float) (20000.0 * std::pow (lowPassSweep, depth));
            r.active = true;
        }
    };

    const auto highPassAt = [&] (double depth)
    {
        // Side and lowest cutoff are set before the step is known, so an open high-pass still
        // reports itself as high-pass.
        r.highPass = true;
        r.cutoffHz = DeckFilter::minCutoff;

        if (stepOn)
        {
            const auto q = quantisedStep (depth);
            if (q >= 1)
            {
                r.cutoffHz = filterStepFrequencies[(size_t) (q - 1)];
                r.active = true;
            }
        }
        else
        {
            // The mirror of the low-pass curve: depth 0 is 38 Hz, 0.5 about 872 Hz and 1 is 20000
            // Hz.
            r.cutoffHz = (float) (38.0 * std::pow (highPassSweep, depth));
            r.active = true;
        }
    };

    if (filterLowPassButton.getToggleState())
    {
        // The whole travel serves one side: x = 1 is open, x = 0 is half closed and x = -1 is
        // fully closed. Stepped mode skips the minimum depth because step 0 already covers it.
        const auto d = juce::jlimit (0.0, 1.0, (1.0 - x) / 2.0);
        if (stepOn || d >= minimumLockedDepth)
            lowPassAt (d);
    }
    else if (filterHighPassButton.getToggleState())
    {
        // Runs the other way from low-pass: x = -1 is open and x = 1 is fully closed.
        const auto d = juce::jlimit (0.0, 1.0, (1.0 + x) / 2.0);
        if (stepOn || d >= minimumLockedDepth)
            highPassAt (d);
        else
            r.highPass = true, r.cutoffHz = DeckFilter::minCutoff;
    }
    else if (std::abs (x) >= morphDeadZone)
    {
        // With no lock each half of the travel is a full sweep, so x = -0.5 is a low-pass at depth
        // 0.5, about 872 Hz.
        if (x < 0.0)
            lowPassAt (juce::jmin (-x, 1.0));
        else
            highPassAt (juce::jmin (x, 1.0));
    }

    return r;
}

// Text for the knob and the cutoff label. With no lock and no steps, -0.5 reads "871 Hz LP", since
// the fraction is cut off. From 1000 Hz up it switches to "k" with one decimal, and a star marks
// stepped mode.
juce::String PlayerPanel::filterValueText (double x) const
{
    const auto r = filterKnobToCutoff (x);

    if (! r.active)
        return "OPEN";

    auto text = r.cutoffHz >= 1000.0f ? juce::String (r.cutoffHz / 1000.0f, 1) + "k"
                                      : juce::String ((int) r.cutoffHz) + " Hz";
    text << (r.highPass ? " HP" : " LP");

    if (filterStepButton.getToggleState())
        text << " *";

    return text;
}

// Sends the knob's meaning to the filter, provided ON is lit. With ON off the filter is switched
// off and the knob keeps its place, ready for filterOnToggled to apply it later.
void PlayerPanel::applyFilterFromKnob()
{
    if (filterKnob == nullptr)
        return;

    if (! filterOnButton.getToggleState())
    {
        deckFilter.setEnabled (false);
        return;
    }

    const auto x = filterKnob->getSlider().getValue();
    filterStepped = filterStepButton.getToggleState();
    const auto r = filterKnobToCutoff (x);

    if (! r.active)
    {
        deckFilter.setEnabled (false);
    }
    else
    {
        // Side and cutoff go in before the filter is enabled, so it does not start with the
        // previous ones.
        deckFilter.setHighPass (r.highPass);
        deckFilter.setCutoff (juce::jlimit (DeckFilter::minCutoff, DeckFilter::maxCutoff, r.cutoffHz));
        deckFilter.setEnabled (true);
    }

    filterKnob->updateValueLabel();
}

// Gives the knob eight detents per sweep in stepped mode. A lock spreads one sweep over the travel
// of 2, so a detent is 0.25; without a lock each half has its own sweep and a detent is 0.125.
// Call it after the lock and step buttons are set, as it reads them.
void PlayerPanel::updateFilterKnobRange()
{
    if (filterKnob == nullptr)
        return;

    const auto locked = filterLowPassButton.getToggleState() || filterHighPassButton.getToggleState();
    const auto step = ! filterStepButton.getToggleState() ? 0.0 : (locked ? 0.25 : 0.125);
    auto& slider = filterKnob->getSlider();
    // Read before the range changes and put back after, which snaps it to the new detents: 0.3
    // becomes 0.25 with steps of 0.125. No handler runs, so a caller that wants the snapped value
    // heard must apply it.
    const auto value = slider.getValue();
    slider.setRange (-1.0, 1.0, step);
    slider.setValue (value, juce::dontSendNotification);
}

// Makes LP, HP and MORPH exclusive and parks the knob where the new mode is open: 1 when LP is
// locked, 0 when it is released. The filter is silenced too, so changing the lock does not cause a
// sudden cut; the next knob movement starts it again if ON is lit.
void PlayerPanel::filterLowPassToggled()
{
    const auto on = filterLowPassButton.getToggleState();

    if (on)
    {
        setToggleSilently (filterHighPassButton, false);
        setToggleSilently (filterMorphButton, false);
        filterMorph = false;
        deckFilter.setHighPass (false);
        deckFilter.setCutoff (DeckFilter::maxCutoff);
    }
    else
    {
        setToggleSilently (filterMorphButton, true);
        filterMorph = true;
    }

    deckFilter.setEnabled (false);
    filterKnob->getSlider().setValue (on ? 1.0 : 0.0, juce::dontSendNotification);
    // Has to follow the button changes above, because the detent width depends on the lock. Both 1
    // and 0 lie on either grid, so the parked value survives.
    updateFilterKnobRange();
    filterKnob->updateValueLabel();
    setLabelText (filterCutoffLabel, filterValueText (filterKnob->getSlider().getValue()));
}

// Counterpart of filterLowPassToggled, with the open end at -1 and the lowest cutoff, where a
// high-pass removes least.
void PlayerPanel::filterHighPassToggled()
{
    const auto on = filterHighPassButton.getToggleState();

    if (on)
    {
        setToggleSilently (filterLowPassButton, false);
        setToggleSilently (filterMorphButton, false);
        filterMorph = false;
        deckFilter.setHighPass (true);
        deckFilter.setCutoff (DeckFilter::minCutoff);
    }
    else
    {
        setToggleSilently (filterMorphButton, true);
        filterMorph = true;
    }

    deckFilter.setEnabled (false);
    filterKnob->getSlider().setValue (on ? -1.0 : 0.0, juce::dontSendNotification);
    updateFilterKnobRange();
    filterKnob->updateValueLabel();
    setLabelText (filterCutoffLabel, filterValueText (filterKnob->getSlider().getValue()));
}

void PlayerPanel::filterStepToggled()
{
    setFilterStepped (filterStepButton.getToggleState());
    // The new range may have snapped the knob without notice, so the filter and the label are
    // worked out again.
    filterKnobMoved();
}

// Sets stepped mode in the panel, the filter and the button, and can be called from code as well
// as from the click. It does not recompute the cutoff; filterStepToggled does that afterwards.
void PlayerPanel::setFilterStepped (bool on)
{
    filterStepped = on;
    deckFilter.stepped.exchange (on);
    // Must come before updateFilterKnobRange, which reads the button and not filterStepped.
    setToggleSilently (filterStepButton, on);
    updateFilterKnobRange();
}

// Switching on takes side and cutoff from the knob, so with the knob in an open position the
// filter stays off although ON is lit.
void PlayerPanel::filterOnToggled()
{
    const auto on = filterOnButton.getToggleState();

    if (on)
        applyFilterFromKnob();
    else
        deckFilter.setEnabled (false);

    showFilterSectionActive (on);
}

void PlayerPanel::showFilterSectionActive (bool on)
{
    setKnobActive (filterKnob.get(), on);
    setKnobActive (filterQKnob.get(), on);

    for (auto* label : { &filterQCaptionLabel, &filterQValueLabel, &filterCutoffLabel })
        setAlphaIfChanged (*label, on ? 1.0f : labelFadedAlpha);
}

void PlayerPanel::filterKnobMoved()
{
    applyFilterFromKnob();
    // Repeated here because applyFilterFromKnob returns before its own refresh when ON is off, and
    // the knob should show its cutoff even then.
    filterKnob->updateValueLabel();
    setLabelText (filterCutoffLabel, filterValueText (filterKnob->getSlider().getValue()));
}

void PlayerPanel::filterQMoved()
{
    const auto v = filterQKnob->getSlider().getValue();
    // The slider already has this range; the limit keeps the filter within it whatever the slider
    // returns.
    deckFilter.setResonance ((float) juce::jlimit (0.1, 10.0, v));
    setLabelText (filterQValueLabel, juce::String (v, 2));
}

void PlayerPanel::showRunningFilter()
{
    if (filterKnob == nullptr)
        return;

    // ON shows whether a filter plays. One that plays (a session brought it) must not look
    // bypassed: the next touch of the knob would switch it off. One that a session or the reset
    // took away must not stay lit with the knob still showing its cutoff.
    const auto running = deckFilter.isEnabled();

    if (filterOnButton.getToggleState() != running)
    {
        // Changed without going through filterOnToggled, which would apply the knob's position
        // over the running filter.
        setToggleSilently (filterOnButton, running);
        showFilterSectionActive (running);
    }

    if (! running)
        return;

    // A lock on the other side than the one that plays would make the knob show OPEN over it and
    // flip the filter's side at the next turn, so that lock moves over.

    const auto highPass = deckFilter.isHighPass();
    const auto lockedLow = filterLowPassButton.getToggleState();

    // With LP locked a running high-pass is the mismatch, with HP locked a running low-pass. With
    // no lock the test is false and the knob stays in morph mode. The knob's value is not moved
    // here.
    if (lockedLow ? highPass : (filterHighPassButton.getToggleState() && ! highPass))
    {
        setToggleSilently (filterLowPassButton, ! highPass);
        setToggleSilently (filterHighPassButton, highPass);
        updateFilterKnobRange();
    }
}

// Moves the knob to the position that would give the running cutoff. At 872 Hz either depth is
// about 0.5, which puts a locked knob at 0 and a morph knob at 0.5 or -0.5 depending on the side.
void PlayerPanel::placeFilterKnobAtRunningCutoff()
{
    if (filterKnob == nullptr || ! deckFilter.isEnabled())
        return;

    // Inverse of the mapping in the lock mode the user chose; a running filter on the other side
    // than the lock cannot be shown by the knob and leaves it where it is.
    const auto cutoff = (double) juce::jlimit (DeckFilter::minCutoff, DeckFilter::maxCutoff, deckFilter.getCutoff());
    const auto highPass = deckFilter.isHighPass();
    // Both logarithms are zero or negative for cutoffs up to 20000 Hz, so the depth comes out from
    // 0 upwards.
    const auto lowDepth = std::log (cutoff / 20000.0) / std::log (lowPassSweep);
    const auto highDepth = std::log (cutoff / 38.0) / std::log (highPassSweep);
    double x;

    if (filterLowPassButton.getToggleState())
    {
        if (highPass)
            return;
        // Solves d = (1 - x) / 2 from filterKnobToCutoff for x; the HP branch does the same for d
        // = (1 + x) / 2.
        x = 1.0 - 2.0 * lowDepth;
    }
    else if (filterHighPassButton.getToggleState())
    {
        if (! highPass)
            return;
        x = 2.0 * highDepth - 1.0;
    }
    else
    {
        // Keeps the knob out of the dead zone, where it would read OPEN over a playing filter. A
        // low-pass at 19000 Hz has a depth of about 0.008 and is shown at -0.03.
        x = highPass ? juce::jmax (highDepth, morphDeadZone) : -juce::jmax (lowDepth, morphDeadZone);
    }

    // Silent, since filterKnobMoved would otherwise write the knob's rounded or limited value back
    // to the running filter.
    filterKnob->getSlider().setValue (juce::jlimit (-1.0, 1.0, x), juce::dontSendNotification);
}

//==================================================================================================
void PlayerPanel::delaySendToggled()
{
    // The switch only opens or closes this deck's send; the knobs and band buttons are lit or
    // dimmed to match, and their values are kept.
    const auto on = delaySendButton.getToggleState();
    delayKnobCaption.setColour (juce::TextButton::textColourOffId, on ? ThemePalette::text : ThemePalette::textdim);
    delayKnobCaption.repaint();

    (isDeck1 ? echo.send1 : echo.send2).exchange (on);
    delaySendButton.repaint();

    setKnobActive (delaySendKnob.get(), on);
    setKnobActive (delayKnob.get(), on);

    for (auto* band : { &delayBandLowButton, &delayBandMidButton, &delayBandHighButton })
        setAlphaIfChanged (*band, on ? 1.0f : 0.3f);
}

void PlayerPanel::reverbSendToggled()
{
    const auto on = reverbSendButton.getToggleState();
    (isDeck1 ? reverb.send1 : reverb.send2).exchange (on);
    reverbSendButton.repaint();
    setKnobActive (reverbSendKnob.get(), on);
}

// Copies all three buttons rather than the clicked one, so the echo matches the panel after any
// click. The filters are updated last because they depend on the flags.
void PlayerPanel::delayBandToggled()
{
    echo.bandLow.exchange (delayBandLowButton.getToggleState());
    echo.bandMid.exchange (delayBandMidButton.getToggleState());
    echo.bandTop.exchange (delayBandHighButton.getToggleState());
    echo.updateBandFilters();

    if (onDelayBandsChanged != nullptr)
        onDelayBandsChanged();
}

// The same knob sets time or feedback, so delayKnobShowsTime must already match its range when
// this runs; read in the wrong mode, a feedback of 0.5 would become a delay of 1 ms.
void PlayerPanel::delayKnobMoved()
{
    delayKnob->updateValueLabel();
    const auto v = (float) delayKnob->getSlider().getValue();

    if (delayKnobShowsTime)
    {
        echo.delayMs.exchange (juce::jlimit (1.0f, 2000.0f, v));
        // Follows the new delayMs, from which the length in samples has to be worked out again.
        echo.updateDelaySamples();

        if (onDelayTimeChanged != nullptr)
            onDelayTimeChanged (v);
    }
    else
    {
        echo.setFeedback (v);

        if (onDelayFeedbackChanged != nullptr)
            onDelayFeedbackChanged (v);
    }
}

// Switches the delay knob between feedback and time. TIME mode is a temporary change: entering at
// 375 ms, turning to 800 and leaving brings back 375. Feedback is not altered by the switch.
void PlayerPanel::setDelayKnobMode (bool time)
{
    // Stored before the null check, so the mode is remembered even if the knob does not exist yet.
    const auto wasTime = std::exchange (delayKnobShowsTime, time);

    if (delayKnob == nullptr)
        return;

    auto& slider = delayKnob->getSlider();

    if (time)
    {
        // Saved only on entering TIME mode: a repeated "on" must not overwrite the time to go back to.
        if (! wasTime)
            savedDelayTimeMs = echo.delayMs.load();

        // The range has to change before the value: under the feedback range a time of 375 would
        // be cut to 1.15.
        slider.setRange (20.0, 2000.0, 1.0);
        delayKnob->setValueFormatter (delayTimeText);
        // Shows the echo's current time without running delayKnobMoved, which would write it back
        // and report a change nobody made.
        slider.setValue (echo.delayMs.load(), juce::dontSendNotification);
        delayKnobCaption.setButtonText ("TIME");
        delayKnob->getProperties().set ("midiParam", "delay_time");
    }
    else
    {
        // Only a knob that was in TIME mode has a time to give back.
        if (wasTime)
        {
            echo.delayMs.exchange (juce::jlimit (1.0f, 2000.0f, savedDelayTimeMs));
            echo.updateDelaySamples();
        }

        slider.setRange (0.0, 1.15, 0.001);
        delayKnob->setValueFormatter (percentText);
        // The feedback is read back from the echo because the slider held a time until now.
        slider.setValue (echo.feedback.load(), juce::dontSendNotification);
        delayKnobCaption.setButtonText ("FEEDBACK");
        delayKnob->getProperties().set ("midiParam", "delay_feedback");
    }

    delayKnob->updateValueLabel();
    resized();
}

// Lights PHASER while PHASE is held and puts back its earlier state on release: a phaser that was
// on stays on, one that was off goes off. onPhaserToggled is not called from here; the owner hears
// of the hold through onPhaseHeld.
void PlayerPanel::phaseHeld (bool pressed)
{
    if (pressed)
    {
        // A second press without a release must not take the lit PHASER as the state to return to.
        if (! phaseIsHeld)
            phaserStateBeforePhase = phaserButton.getToggleState();

        phaseIsHeld = true;
        setToggleSilently (phaserButton, true);
        phaserButton.repaint();
        showPhaserRateActive (true);
    }
    else
    {
        // Cleared so that the next press stores the PHASER state afresh.
        phaseIsHeld = false;
        setToggleSilently (phaserButton, phaserStateBeforePhase);
        phaserButton.repaint();
        showPhaserRateActive (phaserStateBeforePhase);
    }

    // Called last, so the owner finds the buttons already in their new state.
    if (onPhaseHeld != nullptr)
        onPhaseHeld (pressed);
}
