/*
 * Builds one deck's control strip and connects it to the audio player and to the owner. The
 * constructor creates the controls group by group, loads their state from the engine and then
 * starts two timers, one for a delayed first dimming and one that repeats. Changes to volume, trim
 * and pitch go straight into the player's values, while many other actions go out through
 * callbacks that are checked for null when used, so the owner may attach them after construction.
 * The remaining helpers turn values into label text and update controls only when something
 * differs, which spares repaints.
 */
#include "panels/deck/PlayerPanel.h"

#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/deck/DeckStripStyle.h"
#include "platform/audioformats/AudioFormats.h"

#include <cmath>

namespace
{
    using namespace DeckStripStyle;

    const juce::Colour valueTextColour (0xfff2ecdc);

    // Mouse clicks pass through the label, so it cannot block a control it overlaps.
    void styleLabel (juce::Label& label, const juce::String& text, juce::Justification justification,
                     juce::Font font, juce::Colour colour)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (justification);
        label.setFont (font);
        label.setColour (juce::Label::textColourId, colour);
        label.setInterceptsMouseClicks (false, false);
    }

    // The caption is a button used purely as text: its background is transparent in both states
    // and it takes no clicks.
    void styleCaption (juce::TextButton& caption)
    {
        caption.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        caption.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        caption.setColour (juce::TextButton::textColourOffId, ThemePalette::text);
        caption.setInterceptsMouseClicks (false, false);
        caption.setComponentID ("knobTitleCream");
    }
}

//==================================================================================================
PlayerPanel::BareKnob::BareKnob (const juce::String& knobTitle, double minimum, double maximum, double defaultValue)
    : KnobComponent (knobTitle, minimum, maximum, defaultValue, {})
{
    titleLabel.setVisible (false);
    valueLabel.setVisible (false);
}

// The base layout is not called. The slider gets the whole area, and the labels are hidden again
// in case something has shown them since construction.
void PlayerPanel::BareKnob::resized()
{
    titleLabel.setVisible (false);
    valueLabel.setVisible (false);
    slider.setBounds (getLocalBounds());
}

//==================================================================================================
PlayerPanel::PlayerPanel (AudioFilePlayer& deckPlayer, const juce::String& deckTitle, EchoEngine& mainEcho,
                          SpringReverb& springReverb, TapeStop& deckTapeStop, SpinBack& deckSpinBack,
                          DeckFilter& filter, const DeckPhaser& deckPhaser)
    : FrameTimer (this), player (deckPlayer),
      title (deckTitle),
      echo (mainEcho),
      reverb (springReverb),
      tapeStop (deckTapeStop),
      spinBack (deckSpinBack),
      deckFilter (filter),
      phaser (deckPhaser),
      isDeck1 (deckTitle.contains ("1"))
{
    // The display is given the player's thumbnail and a pointer to its transport, so the player
    // has to outlive this panel.
    waveform = std::make_unique<WaveformDisplay> (player.thumbnail, &player.transport);
    addAndMakeVisible (*waveform);
    waveform->onSeek = [this] (double seconds) { player.setPosition (seconds); };
    // Spinning back on the waveform uses the same two callbacks as rewinding, so the owner handles
    // one pair of events.
    waveform->onBackspinStart = [this] { if (onRewindPressed != nullptr) onRewindPressed(); };
    waveform->onBackspinEnd = [this] { if (onRewindReleased != nullptr) onRewindReleased(); };
    waveform->isDeckPlaying = [this] { return player.isPlaying(); };

    buildTransport();
    buildLevels();
    buildSendsAndEffects();
    buildFilter();
    buildSirenAndPads();

    // Last, so it lies over every other child while it shows.
    addChildComponent (notice);

    // The knobs' own defaults are only a starting point: the strip opens on what the deck plays.
    refreshFromEngine();

    // Timer callbacks come through the message loop, so this step runs after construction, about
    // 50 ms from now at the earliest.
    deferredStart.step = [this] { finishDeferredStart(); };
    deferredStart.startTimer (50);

    startTimer (timerPeriodMs);
}

PlayerPanel::~PlayerPanel()
{
    // Stopped before the members are destroyed, so that no tick can reach a half-dismantled panel.
    stopTimer();
}

//==================================================================================================
void PlayerPanel::buildTransport()
{
    // Put in front of names such as "restart" to form the midiParam value that a control carries.
    const auto prefix = idPrefix();

    addAndMakeVisible (loadButton);
    styleButton (loadButton, "Load an audio file into this deck.", false, true);
    loadButton.setColour (juce::TextButton::textColourOffId, ThemePalette::text);
    loadButton.onClick = [this] { launchLoadChooser(); };

    // Added hidden, unlike the buttons around it.
    addChildComponent (clearButton);
    styleButton (clearButton, "Clear the deck and unload the current track.", false, false);
    clearButton.onClick = [this] { clearDeck(); };

    addAndMakeVisible (playButton);
    styleButton (playButton, "Play / pause this deck.", true, true);
    // The click has already flipped the button when this runs, so playToggled reads the state the
    // user wants.
    playButton.onClick = [this] { playToggled(); };

    addAndMakeVisible (restartButton);
    styleButton (restartButton, "Restart: jump back to the start of the track.", false, true);
    restartButton.getProperties().set ("midiParam", prefix + "restart");
    restartButton.onClick = [this]
    {
        // A radio stream has no start to jump to, so in radio mode the button asks the owner for
        // the previous station instead.
        if (radioMode)
        {
            if (onRadioPrevious != nullptr)
                onRadioPrevious();
        }
        else
        {
            player.setPosition (0.0);
        }
    };

    addAndMakeVisible (cueButton);
    styleButton (cueButton, "Cue: jump to the cue point. Hold to preview, release to return.", true, true);
    cueButton.getProperties().set ("midiParam", prefix + "cue");
    cueButton.onClick = [this] { if (onCueToggled != nullptr) onCueToggled (cueButton.getToggleState()); };

    addAndMakeVisible (nextButton);
    styleButton (nextButton, "Load the next track from the playlist into this deck.", false, true);
    nextButton.getProperties().set ("midiParam", prefix + "next");
    nextButton.onClick = [this] { if (onNext != nullptr) onNext(); };

    addAndMakeVisible (rewindButton);
    styleButton (rewindButton, "Rewind: spin the track backwards, vinyl style. Hold to rewind.", false, true);
    // Holding needs both the press and the release, which onClick does not tell apart. The panel
    // therefore listens to the button's mouse events itself; false leaves out events of nested
    // children.
    rewindButton.addMouseListener (this, false);

    addAndMakeVisible (micOnButton);
    styleButton (micOnButton, "Microphone on/off.", true, true);
    micOnButton.setComponentID ("mic_on");
    micOnButton.onClick = [this] { if (onMicToggled != nullptr) onMicToggled (micOnButton.getToggleState()); };

    addAndMakeVisible (micSetButton);
    styleButton (micSetButton, "Microphone / External Input settings", true, true);
    // The button toggles, but the callback carries no state: it runs alike for the click that
    // switches on and the one that switches off.
    micSetButton.onClick = [this] { if (onMicSettings != nullptr) onMicSettings(); };

    addAndMakeVisible (lineSetButton);
    styleButton (lineSetButton, "Line / stereo input settings", true, true);
    lineSetButton.onClick = [this] { if (onLineSettings != nullptr) onLineSettings(); };

    addAndMakeVisible (micMuteButton);
    styleButton (micMuteButton, "Mute microphone (music continues playing)", true, true);
    micMuteButton.setComponentID ("mic_mute");
    micMuteButton.onClick = [this] { if (onMicMuteToggled != nullptr) onMicMuteToggled (micMuteButton.getToggleState()); };

    for (auto* label : std::initializer_list<juce::Label*> { &fileNameLabel, &positionLabel, &lengthLabel })
        addAndMakeVisible (*label);

    styleLabel (fileNameLabel, "No file loaded", juce::Justification::centred, monoFont (16.0f, true), ThemePalette::text);
    styleLabel (positionLabel, "00:00.000", juce::Justification::centredRight, monoFont (18.0f, true), valueTextColour);
    styleLabel (lengthLabel, "/ 00:00.000", juce::Justification::centredLeft, monoFont (11.0f), ThemePalette::textdim);
}

void PlayerPanel::buildLevels()
{
    const auto prefix = idPrefix();

    addAndMakeVisible (volumeSlider);
    volumeSlider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    volumeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    volumeSlider.setComponentID ("dots");
    volumeSlider.setColour (juce::Slider::thumbColourId, ThemePalette::knobRing);
    volumeSlider.setRange (0.0, 1.0, 0.001);
    // Set silently and before onValueChange is attached, so building the strip does not overwrite
    // the gain the player already has.
    volumeSlider.setValue (1.0, juce::dontSendNotification);
    volumeSlider.setDoubleClickReturnValue (true, 1.0);
    volumeSlider.setTooltip ("Deck volume: 0 dB (unity) to -inf. No boost. Use TRIM for gain. Double-click to reset.");
    volumeSlider.onValueChange = [this] { volumeChanged(); };

    // The knob works in decibels; trimChanged converts them into the factor the player stores.
    trimKnob = std::make_unique<BareKnob> (juce::String(), -12.0, 12.0, 0.0);
    addAndMakeVisible (*trimKnob);
    trimKnob->setDotsStyle();
    trimKnob->getSlider().setComponentID ("noring");
    trimKnob->getSlider().setDoubleClickReturnValue (true, 0.0);
    trimKnob->getSlider().setTooltip ("Trim: -12 to +12 dB. Double-click to reset to 0 dB.");
    trimKnob->getSlider().onValueChange = [this] { trimChanged(); };

    for (auto* label : { &trimCaptionLabel, &trimValueLabel, &volumeCaptionLabel, &volumeValueLabel })
        addAndMakeVisible (*label);

    styleLabel (volumeCaptionLabel, "VOL", juce::Justification::centred, monoFont (9.0f), ThemePalette::textdim);
    styleLabel (volumeValueLabel, " 0.0 dB", juce::Justification::centred, monoFont (9.0f), valueTextColour);
    volumeValueLabel.setComponentID ("valueLabel");
    styleLabel (trimCaptionLabel, "Trim", juce::Justification::centredRight, monoFont (10.0f, true), ThemePalette::text);
    styleLabel (trimValueLabel, "0.0 dB", juce::Justification::centredLeft, monoFont (10.0f), valueTextColour);
    trimValueLabel.setComponentID ("valueLabel");

    addAndMakeVisible (levelMeter);

    addAndMakeVisible (pitchCaptionLabel);
    styleLabel (pitchCaptionLabel, "PITCH", juce::Justification::centred,
                juce::Font (uiTypefaceName(), 9.0f, juce::Font::bold), ThemePalette::textdim);

    addAndMakeVisible (pitchSlider);
    pitchSlider.setSliderStyle (juce::Slider::LinearVertical);
    pitchSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The range is the same on both sides of zero, so pitchChanged can flip the sign and stay
    // within the limits.
    pitchSlider.setRange (-AudioFilePlayer::maxPitchPercent, AudioFilePlayer::maxPitchPercent, 0.1);
    pitchSlider.setValue (0.0, juce::dontSendNotification);
    pitchSlider.setDoubleClickReturnValue (true, 0.0);
    pitchSlider.setTooltip ("Pitch / tempo: shift playback up to +/-18 semitones.");
    pitchSlider.getProperties().set ("midiParam", prefix + "pitch");
    pitchSlider.onValueChange = [this] { pitchChanged(); };

    addAndMakeVisible (pitchValueLabel);
    styleLabel (pitchValueLabel, "0%", juce::Justification::centred, monoFont (9.0f), valueTextColour);
    pitchValueLabel.setComponentID ("valueLabel");

    // The slider runs opposite to the pitch, so "+" moves it down.
    addAndMakeVisible (pitchUpButton);
    styleButton (pitchUpButton, "Pitch nudge +0.5%", false, true);
    pitchUpButton.setColour (juce::TextButton::textColourOffId, ThemePalette::text);
    // The synchronous notification runs pitchChanged at once. From 0 the slider goes to -0.5,
    // which becomes a pitch of +0.5 and reads "+0.5%".
    pitchUpButton.onClick = [this] { pitchSlider.setValue (pitchSlider.getValue() - 0.5, juce::sendNotificationSync); };

    addAndMakeVisible (pitchDownButton);
    styleButton (pitchDownButton, "Pitch nudge -0.5%", false, true);
    pitchDownButton.setColour (juce::TextButton::textColourOffId, ThemePalette::text);
    pitchDownButton.onClick = [this] { pitchSlider.setValue (pitchSlider.getValue() + 0.5, juce::sendNotificationSync); };
}

void PlayerPanel::buildSirenAndPads()
{
    for (int i = 0; i < numSirenSlots; ++i)
    {
        auto& slot = sirenSlotButtons[(size_t) i];
        const auto name = "S" + juce::String (i + 1);
        addAndMakeVisible (slot);
        slot.setComponentID ("siren_slot" + juce::String (i + 1));
        slot.setColour (juce::TextButton::textColourOffId, ThemePalette::text);
        styleButton (slot, "Siren preset " + name + " - hold to play, right-click to configure", false, false);
        // As with the rewind button, the panel receives the press and release itself, because a
        // slot sounds while it is held.
        slot.addMouseListener (this, false);
        // The index is captured by value, since the loop variable is gone by the time a click
        // arrives. Only the right button opens the menu here.
        slot.onMouseDown = [this, i] (const juce::MouseEvent& e)
        {
            if (e.mods.isRightButtonDown())
                showSirenSlotMenu (i);
        };
    }

    const juce::String padTooltip = juce::String ("Sample pad: click to trigger the sample. ")
                                    + "Ctrl+click and drag to set the pad volume. "
                                    + "Right-click to load, clear or set volume.";

    for (int i = 0; i < numPads; ++i)
    {
        auto& pad = padButtons[(size_t) i];
        pad.padIndex = i;
        pad.setComponentID ("sample_" + juce::String (i + 1));
        pad.setTooltip (padTooltip);
        addAndMakeVisible (pad);

        pad.onTriggered = [this] (int p) { if (onPadTriggered != nullptr) onPadTriggered (p); };
        pad.onLoadRequested = [this] (int p) { if (onPadLoadRequested != nullptr) onPadLoadRequested (p); };
        // Capturing pad by reference binds to the array element, not to the loop's local name, so
        // it stays valid for as long as the panel owns the pads.
        pad.onCleared = [this, &pad] (int p)
        {
            if (onPadCleared != nullptr)
                onPadCleared (p);

            // The label is reset even when no callback is attached, so the pad looks empty after a
            // clear either way.
            pad.label = SamplePadButton::emptyLabel;
            pad.repaint();
        };
        pad.onVolumeChanged = [this] (int p, float v)
        {
            // The pad data may not be attached yet, and the index comes from outside, so both are
            // checked before the write. The volume is limited to 0..1.
            if (pads != nullptr && juce::isPositiveAndBelow (p, numPads))
                pads[p].volume.exchange (juce::jlimit (0.0f, 1.0f, v));
        };
        pad.onFileDropped = [this] (int p, const juce::String& path) { if (onPadFileDropped != nullptr) onPadFileDropped (p, path); };
        pad.onDragActivity = [this]
        {
            // Notes when a pad was last dragged, in milliseconds of the system's running counter.
            lastPadActivityMs = juce::Time::getMillisecondCounter();
            repaint();
        };
    }

    padVolumeKnob = makeStripKnob (0.0, 1.0, 0.8, percentText, "Sample-pad volume.");
    padVolumeKnob->setComponentID ("sample_vol");
    addAndMakeVisible (*padVolumeKnob);
    padVolumeKnob->setValueAction ([this] (double v)
    {
        if (onPadVolumeChanged != nullptr)
            onPadVolumeChanged ((float) v);
    });

    addAndMakeVisible (padVolumeCaption);
    styleCaption (padVolumeCaption);

    padDelaySendKnob = makeStripKnob (0.0, 1.0, 0.5, percentText, "Sample-pad delay send level.");
    padDelaySendKnob->setComponentID ("sample_delay");
    addAndMakeVisible (*padDelaySendKnob);
    padDelaySendKnob->setValueAction ([this] (double v)
    {
        // The console takes the level as the pads' send; with DELAY off that send must stay off.
        if (padDelaySendButton.getToggleState() && onPadDelaySendChanged != nullptr)
            onPadDelaySendChanged ((float) v);
    });

    addAndMakeVisible (padDelaySendButton);
    styleButton (padDelaySendButton, "Toggle sample -> delay send on/off", true, false);
    setButtonColours (padDelaySendButton, juce::Colour (0xff2c2c2c), juce::Colour (0xfff2ecdc), ThemePalette::text,
                      juce::Colour (0xff0a0a0a));
    // The send starts switched on. Doing this silently, before onClick is attached, keeps the
    // owner from being told of a toggle nobody made.
    padDelaySendButton.setToggleState (true, juce::dontSendNotification);
    padDelaySendButton.onClick = [this] { padDelaySendToggled(); };
}

// Matches the brightness of knobs and captions to their switches. It reads the switches when it
// runs rather than assuming their starting state, and needs the controls of every build step to
// exist.
void PlayerPanel::finishDeferredStart()
{
    // At start ON and PHASER are off, so this dims them; a switch pressed within the first 50 ms
    // (a mapping, a session) keeps the look it gave.
    const auto filterOn = filterOnButton.getToggleState();
    filterKnob->setActive (filterOn);
    filterQKnob->setActive (filterOn);

    // Labels have no active state of their own, so they are faded to 0.32 while the filter is off.
    for (auto* label : { &filterQCaptionLabel, &filterQValueLabel, &filterCutoffLabel })
        setAlphaIfChanged (*label, filterOn ? 1.0f : 0.32f);

    showPhaserRateActive (phaserButton.getToggleState());

    const auto delayOn = delaySendButton.getToggleState();
    delayKnobCaption.setColour (juce::TextButton::textColourOffId, delayOn ? ThemePalette::text : ThemePalette::textdim);
    delayKnobCaption.repaint();
    // setKnobActive accepts a null pointer and skips a knob that already has the right look.
    setKnobActive (delaySendKnob.get(), delayOn);
    setKnobActive (delayKnob.get(), delayOn);
    setKnobActive (reverbSendKnob.get(), reverbSendButton.getToggleState());
}

//==================================================================================================
void PlayerPanel::playToggled()
{
    // The toggle state is the new one: on means start, off means pause. An attached callback
    // replaces the direct call to the player, so the two never both run.
    if (playButton.getToggleState())
    {
        if (onPlay != nullptr)
            onPlay();
        else
            player.startPlayback();
    }
    else
    {
        if (onPause != nullptr)
            onPause();
        else
            player.stopWithFade();
    }
}

void PlayerPanel::volumeChanged()
{
    const auto v = volumeSlider.getValue();
    // The value exchange returns is not needed; the call simply stores the new gain, limited to
    // 0..1.
    player.gain.exchange (juce::jlimit (0.0f, 1.0f, (float) v));

    // In radio mode the owner is told as well, in addition to the deck's own gain.
    if (radioMode && onRadioVolumeChanged != nullptr)
        onRadioVolumeChanged ((float) v);

    setLabelText (volumeValueLabel, volumeText (v));
}

void PlayerPanel::trimChanged()
{
    const auto t = trimKnob->getSlider().getValue();
    // The player keeps a factor, not decibels: +6 dB is stored as about 1.995 while the label
    // reads "+6.0 dB".
    player.trim.exchange ((float) trimFactorForDecibels (t));
    setLabelText (trimValueLabel, trimText (t));
}

void PlayerPanel::pitchChanged()
{
    // Turns the slider's direction round: a slider value of -3 is a pitch of +3 %.
    const auto p = -(float) pitchSlider.getValue();
    player.pitchPercent.exchange (juce::jlimit (-AudioFilePlayer::maxPitchPercent, AudioFilePlayer::maxPitchPercent, p));
    setLabelText (pitchValueLabel, pitchText (p));
}

// Reports the switch first, then disables and dims the level knob with it, so the level cannot be
// dragged while the send is off.
void PlayerPanel::padDelaySendToggled()
{
    const auto on = padDelaySendButton.getToggleState();

    if (onPadDelaySendToggled != nullptr)
        onPadDelaySendToggled (on);

    padDelaySendKnob->setEnabled (on);
    padDelaySendKnob->setActive (on);
}

//==================================================================================================
juce::String PlayerPanel::volumeText (double gain)
{
    // Below a gain of 0.001, which is -60 dB, the text says silence. This also keeps zero away
    // from the logarithm.
    if (gain < 0.001)
        return "-inf dB";

    const auto db = juce::jmax (20.0 * std::log10 (gain), -100.0);

    // Values that round to zero get a fixed text, otherwise a gain of 0.998 (-0.02 dB) would read
    // "-0.0 dB". A gain of 0.5 reads "-6.0 dB".
    if (db > -0.05 && db < 0.05)
        return " 0.0 dB";

    return juce::String (db, 1) + " dB";
}

juce::String PlayerPanel::trimText (double decibels)
{
    if (decibels > -0.05 && decibels < 0.05)
        return "0.0 dB";

    // Only the plus needs adding, as a negative number brings its own sign: 3 gives "+3.0 dB" and
    // -3 gives "-3.0 dB".
    return (decibels > 0.0 ? "+" : "") + juce::String (decibels, 1) + " dB";
}

juce::String PlayerPanel::pitchText (float pitchPercent)
{
    if (std::abs (pitchPercent) < 0.05f)
        return "0%";

    const juce::String sign = pitchPercent > 0.0f ? "+" : "";

    // From 10 % on the decimal is dropped to keep the text short: 12.6 reads "+13%", while 3.2
    // reads "+3.2%".
    if (std::abs (pitchPercent) >= 10.0f)
        return sign + juce::String ((int) std::nearbyint (pitchPercent)) + "%";

    return sign + juce::String (pitchPercent, 1) + "%";
}

// Rounds down, so "100%" appears only at the full value: 0.999 reads "99%".
juce::String PlayerPanel::percentText (double value)
{
    // A hair of slack so that 1.15 reads 115 % despite its binary form.
    return juce::String ((int) std::floor (value * 100.0 + 1.0e-6)) + "%";
}

juce::String PlayerPanel::delayTimeText (double milliseconds)
{
    if (milliseconds >= 1000.0)
        return juce::String (milliseconds / 1000.0, 2) + " s";

    return juce::String ((int) milliseconds) + " ms";
}

// Negative times count as zero. Tenths are cut, not rounded, so they cannot reach 10: 125.67 gives
// 125 whole seconds and 6 tenths, "02:05.6". Minutes are not wrapped into hours, so 6000 seconds
// read "100:00.0".
juce::String PlayerPanel::formatDeckTime (double seconds)
{
    const auto t = juce::jmax (seconds, 0.0);
    const auto whole = (int) t;
    const auto tenths = (int) ((t - whole) * 10.0);
    return juce::String::formatted ("%02d:%02d.%01d", whole / 60, whole % 60, tenths);
}

double PlayerPanel::trimFactorForDecibels (double decibels)
{
    // 20 dB is a factor of 10, hence the 0.05. At -100 dB or less the factor is exactly 0. The
    // trim knob's ends give about 0.25 and 3.98, within the limit of 4.
    const auto factor = decibels > -100.0 ? std::pow (10.0, decibels * 0.05) : 0.0;
    return juce::jlimit (0.0, 4.0, factor);
}

// Uses the platform's own separator. A path without one is returned whole, and one ending in a
// separator gives an empty name.
juce::String PlayerPanel::fileNamePart (const juce::String& path)
{
    const auto separator = path.lastIndexOfChar (juce::File::getSeparatorChar());
    return separator < 0 ? path : path.substring (separator + 1);
}

// Judges by the name alone. Folders are cut off first, so a dot in a folder's name cannot pass for
// an extension.
bool PlayerPanel::isAudioFileName (const juce::String& path)
{
    return AudioFormats::hasAudioFileExtension (fileNamePart (path));
}

//==================================================================================================
void PlayerPanel::setKnobActive (KnobComponent* knob, bool active)
{
    // Callers may pass a knob that does not exist; nothing happens then.
    if (knob == nullptr)
        return;

    // setActive repaints every time; an idle strip must not.
    const auto dimmed = (bool) knob->getSlider().getProperties().getWithDefault ("ringDimmed", false);

    // Dimmed is the opposite of active, so equal flags mean that the knob shows the wrong look. A
    // knob without the property has no recorded look yet and is always set.
    if (dimmed == active || ! knob->getSlider().getProperties().contains ("ringDimmed"))
        knob->setActive (active);
}

// The tolerance is half an 8-bit step, about 0.00196. The stored 0.3216 is 0.0016 away from 0.32,
// so a repeated call writes nothing.
void PlayerPanel::setAlphaIfChanged (juce::Component& component, float alpha)
{
    // Alpha is kept in 8 bits, so 0.32 reads back as 0.3216: compare at that resolution.
    if (std::abs (component.getAlpha() - alpha) > 0.5f / 255.0f)
        component.setAlpha (alpha);
}

void PlayerPanel::setLabelText (juce::Label& label, const juce::String& text)
{
    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}

// For showing a state that was decided elsewhere: the button's onClick does not run, so the change
// is not sent back as a user action.
void PlayerPanel::setToggleSilently (juce::Button& button, bool on)
{
    if (button.getToggleState() != on)
    {
        button.setToggleState (on, juce::dontSendNotification);
        button.repaint();
    }
}
