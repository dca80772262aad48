/*
 * Shows and drives the engine's external inputs: a microphone with dynamics, sends and echo, and
 * two stereo lines. The constructor builds the controls from the engine's current values, and
 * their handlers write changes straight back to it. A timer runs the other way, copying switches,
 * meter levels, the channel count and the device in use from the engine to the screen, without
 * notification so that nothing echoes back. A line is usable once both its channels exist on the
 * open device; its valid flag then steers the layout, the dimming and the notice. The layout
 * stores rectangles that the paint methods and the meter repaints use later.
 */
#include "panels/mixer/ExtInputPanel.h"

#include "engine/AudioEngine.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/MeterBallistics.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/mixer/DecibelText.h"
#include "platform/MillisecondClock.h"

#include <cmath>

namespace
{
    using juce::Colour;
    using Rect = juce::Rectangle<int>;
    using DecibelText::oneDecimal;
    using DecibelText::gainFromText;

    constexpr int margin = 14;
    constexpr int cardInset = 14;
    constexpr int bandTitleSpace = 14;
    constexpr int bandBottomSpace = 8;
    constexpr int bandGap = 10;
    constexpr int meterSegments = 24;
    // About -88 dB. paintMeterBar takes anything lower as silence, which also keeps zero away from
    // log10.
    constexpr float meterFloor = 4.0e-5f;
    constexpr double lineGainMaximum = 2.0;   // the most the line inputs apply

    juce::Font uiFont (float size, bool bold = true)
    {
        return juce::Font (uiTypefaceName(), size, bold ? juce::Font::bold : juce::Font::plain);
    }

    juce::Font monoBold (float size)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), size, juce::Font::bold);
    }

    // Unity reads "+0.0 dB", a gain of 2 reads "+6.0 dB" and 0.5 reads "-6.0 dB". From 0.001
    // downwards the text is "-inf dB", so the logarithm never sees zero.
    juce::String micGainText (double gain)
    {
        if (gain <= 0.001)
            return "-inf dB";

        const auto text = oneDecimal (20.0 * std::log10 (gain));
        return (text.startsWithChar ('-') ? text : "+" + text) + " dB";
    }

    // The cast cuts off the fraction instead of rounding, so 0.999 shows "99%" and "100%" appears
    // only at the full value.
    juce::String percentText (double value)
    {
        return juce::String ((int) (value * 100.0)) + "%";
    }

    // Levels under 0.001, which is -60 dB, show as dashes; 0.5 shows "-6.0 dB".
    juce::String levelText (float level)
    {
        return level < 0.001f ? juce::String ("-- dB") : oneDecimal (20.0 * std::log10 (level)) + " dB";
    }

    // Takes a segment's place on the meter, not the level. With 24 segments the place is (k - 1) /
    // 23, so segments 1 to 17 are green, 18 to 21 yellow, 22 orange and 23 to 24 red. The highest
    // limit must be tested first, since a red segment passes the lower tests too.
    Colour segmentColour (float fraction)
    {
        if (fraction > 0.95f) return Colour (0xffdd3030);
        if (fraction > 0.88f) return Colour (0xffd06028);
        if (fraction > 0.72f) return Colour (0xffcc9020);
        return Colour (0xff3cb43c);
    }

    void styleToggle (juce::TextButton& button, Colour off, Colour on, Colour textOn)
    {
        button.setClickingTogglesState (true);
        button.setColour (juce::TextButton::buttonColourId, off);
        button.setColour (juce::TextButton::buttonOnColourId, on);
        button.setColour (juce::TextButton::textColourOnId, textOn);
    }

    void styleRotary (juce::Slider& dial)
    {
        dial.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        dial.setComponentID ("dots");
        dial.setColour (juce::Slider::thumbColourId, ThemePalette::knobRing);
    }

    // The box is 50 by 14 with no background or outline of its own, because the paint methods draw
    // a recessed slot of that size behind it. A new size here must be carried over to both places
    // that draw the slot.
    void styleGainTextBox (juce::Slider& dial)
    {
        dial.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 14);
        dial.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        dial.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        dial.setColour (juce::Slider::textBoxTextColourId, ThemePalette::text);
    }

    void styleChannelSelector (juce::ComboBox& box, const juce::String& nothingChosen, const juce::String& tooltip)
    {
        box.setComponentID ("line_screen");
        box.setColour (juce::ComboBox::textColourId, Colour (0xffcfc8ba));
        box.setColour (juce::ComboBox::arrowColourId, Colour (0xffaaaaaa));
        box.setTextWhenNothingSelected (nothingChosen);
        box.setTooltip (tooltip);
    }

    // Changing a component property does not redraw anything, so the dial is repainted by hand.
    void setRingDimmed (juce::Slider& dial, bool dimmed)
    {
        dial.getProperties().set ("ringDimmed", dimmed);
        dial.repaint();
    }

    /** Fills a channel selector with prefix + k for the device's channels and chooses the engine's
        channel when the device has it, all without notification. */
    void selectChannel (juce::ComboBox& box, int numChannels, int channel)
    {
        // Ids are the channel plus one because a JUCE combo box keeps 0 for "nothing selected".
        // Channel 5 on a four-channel device gives id 0, so the box shows its placeholder while
        // the engine's channel number stays as it is and is chosen again once a device has it.
        box.setSelectedId (juce::isPositiveAndBelow (channel, numChannels) ? channel + 1 : 0, juce::dontSendNotification);
    }

    void fillChannelSelector (juce::ComboBox& box, const juce::String& prefix, int numChannels, int channel)
    {
        // Cleared silently, since the handlers should hear of the user's choices and not of a
        // rebuilt list.
        box.clear (juce::dontSendNotification);
        for (int k = 1; k <= numChannels; ++k)
            box.addItem (prefix + juce::String (k), k);

        box.setEnabled (numChannels > 0);
        selectChannel (box, numChannels, channel);
    }

    // Centres horizontally only; height and y are taken as given. The width shrinks to the area:
    // 74 in a column 100 wide starts 13 pixels in, while 74 in a column of 60 becomes 60.
    Rect centredIn (Rect area, int width, int height, int y)
    {
        width = juce::jmin (width, area.getWidth());
        return { area.getX() + (area.getWidth() - width) / 2, y, width, height };
    }

    // The space inside a titled group box: 10 pixels off each side, 14 at the top for the title
    // and 8 at the bottom, so a band 148 high leaves 126.
    Rect bandContent (Rect band)
    {
        return band.reduced (10, 0).withTrimmedTop (bandTitleSpace).withTrimmedBottom (bandBottomSpace);
    }
}

//==================================================================================================
ExtInputPanel::LineSection::LineSection (int n, std::atomic<int>& left, std::atomic<int>& right, std::atomic<float>& gain,
                                         std::atomic<float>& levelLeft, std::atomic<float>& levelRight)
    : number (n), leftChannel (left), rightChannel (right), gainWord (gain),
      levelLeftWord (levelLeft), levelRightWord (levelRight)
{
}

ExtInputPanel::ExtInputPanel (AudioEngine& e)
    : FrameTimer (this),
      engine (e),
      line1 (1, e.lineChL, e.lineChR, e.lineGain, e.lineLevelL, e.lineLevelR),
      line2 (2, e.line2ChL, e.line2ChR, e.line2Gain, e.line2LevelL, e.line2LevelR)
{
    // The mic echo is what TIME, FEEDBACK, TAP and INF play with. The mic gain is left alone: a
    // fresh engine already has unity, and a session's or a mapping's gain must survive opening
    // the drawer.
    engine.micDelay.enabled.store (true);

    // Clamped because the value stands for one of three buttons, 0 to 2; a number outside that
    // range would leave all of them dark.
    sensitivity = juce::jlimit (0, 2, engine.feedbackKiller.sensitivity.load());

    buildDeviceRow();
    buildMicControls();
    buildLine (line1);
    buildLine (line2);

    // Forced, because no look has been applied yet that the new one could be compared with.
    refreshMicStates (true);
    refreshLineStates();
    refreshSensitivityButtons();
    followCaptureDevice();

    // Started last: the timer callback uses the knobs, which exist only after the build methods
    // have run.
    startTimer (16);
}

ExtInputPanel::~ExtInputPanel()
{
    // Stopped before the members go, so no tick can reach a knob or label that is already
    // destroyed.
    stopTimer();
}

//==================================================================================================
void ExtInputPanel::buildDeviceRow()
{
    addAndMakeVisible (deviceLabel);
    deviceLabel.setText ("INPUT DEVICE", juce::dontSendNotification);
    deviceLabel.setFont (uiFont (10.5f));
    deviceLabel.setColour (juce::Label::textColourId, ThemePalette::textdim);

    addAndMakeVisible (deviceSelector);
    deviceSelector.setComponentID ("preset_screen");
    deviceSelector.setColour (juce::ComboBox::textColourId, ThemePalette::green);
    deviceSelector.setColour (juce::ComboBox::arrowColourId, ThemePalette::green);
    deviceSelector.setTextWhenNothingSelected ("NO INPUT DEVICE");
    deviceSelector.setTooltip ("Audio input device - the interface / soundcard that supplies the mic and line inputs.");

    // The names are read once, here. chooseDevice and followCaptureDevice both turn an id into a
    // place in this array, so the selector's items and the array must keep the same order, with id
    // = index + 1.
    deviceNames = engine.inputCapture.getInputDeviceNames();
    for (int i = 0; i < deviceNames.size(); ++i)
        deviceSelector.addItem (deviceNames[i], i + 1);

    deviceSelector.onChange = [this] { chooseDevice(); };
}

void ExtInputPanel::buildMicControls()
{
    addAndMakeVisible (micOnButton);
    micOnButton.setClickingTogglesState (true);
    micOnButton.setColour (juce::TextButton::buttonColourId, ThemePalette::green);
    micOnButton.getProperties().set ("fontScale", 0.82);
    micOnButton.setToggleState (engine.micEnabled.load(), juce::dontSendNotification);
    micOnButton.setTooltip ("Enable microphone input.");
    micOnButton.onClick = [this]
    {
        engine.setMicEnabled (micOnButton.getToggleState());
        // A capture device that fails to open leaves the mic off; the switch must not claim otherwise.
        micOnButton.setToggleState (engine.micEnabled.load(), juce::dontSendNotification);
        // Forced so that the gain dial's ring and text follow the switch at once and not on the
        // next tick.
        refreshMicStates (true);
    };

    addAndMakeVisible (muteButton);
    muteButton.setClickingTogglesState (true);
    muteButton.getProperties().set ("fontScale", 0.6);
    muteButton.setToggleState (engine.micMuted.load(), juce::dontSendNotification);
    muteButton.setTooltip ("Mute the microphone without disabling it (gate, HPF and sends stay armed).");
    muteButton.onClick = [this] { engine.micMuted.store (muteButton.getToggleState()); };

    addAndMakeVisible (micGainDial);
    styleRotary (micGainDial);
    styleGainTextBox (micGainDial);
    micGainDial.setRange (0.0, 4.0, 0.01);
    micGainDial.setValue (engine.micGain.load(), juce::dontSendNotification);
    // Double-clicking the dial, or clicking it once with Alt held, returns it to unity.
    micGainDial.setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    micGainDial.textFromValueFunction = [] (double v) { return micGainText (v); };
    micGainDial.valueFromTextFunction = [this] (const juce::String& t) { return gainFromText (t, micGainDial.getValue()); };
    // The text functions were assigned after the value was set, so the box has to be asked to
    // write its text again in decibels.
    micGainDial.updateText();
    micGainDial.getProperties().set ("midiParam", "mic_gain");
    micGainDial.setTooltip ("Microphone input gain (0-4x), applied before the gate, HPF and feedback killer.");
    micGainDial.onValueChange = [this] { engine.micGain.store ((float) juce::jlimit (0.0, 4.0, micGainDial.getValue())); };

    addAndMakeVisible (micChannelSelector);
    styleChannelSelector (micChannelSelector, "INPUT", "Select which hardware input channel feeds the mic.");
    micChannelSelector.onChange = [this]
    {
        // Id 0 means that nothing is selected; storing it would put channel -1 into the engine.
        if (const auto id = micChannelSelector.getSelectedId(); id >= 1)
            engine.micCh.store (id - 1);
    };

    // The sends must be built before the echo, since buildMicEcho also lays out the two send knobs
    // and would otherwise go through null pointers.
    buildDynamics();
    buildSends();
    buildMicEcho();
}

void ExtInputPanel::buildDynamics()
{
    addAndMakeVisible (gateButton);
    styleToggle (gateButton, Colour (0xff0e0e0e), ThemePalette::green, Colour (0xff0a0a0a));
    gateButton.setToggleState (engine.gateEnabled.load(), juce::dontSendNotification);
    gateButton.setTooltip ("Enable the noise gate - mutes the mic below the threshold to cut background noise and bleed.");
    gateButton.onClick = [this]
    {
        engine.gateEnabled.store (gateButton.getToggleState());
        // The ring's dimming depends on the button, so it is brought up to date here without
        // waiting for the timer.
        refreshMicStates (true);
    };

    addAndMakeVisible (gateThresholdDial);
    styleRotary (gateThresholdDial);
    gateThresholdDial.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    gateThresholdDial.setRange (0.005, 0.3, 0.005);
    gateThresholdDial.setValue (engine.gateThreshold.load(), juce::dontSendNotification);
    gateThresholdDial.setTooltip ("Noise-gate threshold - how loud the mic must be before the gate opens. Lower = more sensitive.");
    gateThresholdDial.onValueChange = [this]
    {
        engine.gateThreshold.store ((float) juce::jlimit (0.0, 1.0, gateThresholdDial.getValue()));
        // The threshold is drawn by paint and is no child component, so its box needs a repaint
        // when the value moves.
        repaint (threshBox);
    };

    addAndMakeVisible (hpfButton);
    styleToggle (hpfButton, Colour (0xff0e0e0e), ThemePalette::accent, Colour (0xff0a0a0a));
    hpfButton.setToggleState (engine.hpfEnabled.load(), juce::dontSendNotification);
    hpfButton.setTooltip ("High-pass filter - removes rumble and low-frequency feedback paths (cutoff set by the HPF control).");
    hpfButton.onClick = [this]
    {
        engine.hpfEnabled.store (hpfButton.getToggleState());
        refreshMicStates (true);
    };

    addAndMakeVisible (hpfFrequencyDial);
    styleRotary (hpfFrequencyDial);
    hpfFrequencyDial.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    hpfFrequencyDial.setRange (40.0, 400.0, 1.0);
    hpfFrequencyDial.setValue (engine.getMicHighPassFrequency(), juce::dontSendNotification);
    hpfFrequencyDial.setTooltip ("High-pass filter cutoff (40-400 Hz). Frequencies below this are removed to cut rumble and feedback.");
    hpfFrequencyDial.onValueChange = [this]
    {
        engine.setMicHighPassFrequency ((float) hpfFrequencyDial.getValue());
        repaint (freqBox);
    };

    addAndMakeVisible (fbKillButton);
    styleToggle (fbKillButton, Colour (0xff0e0e0e), ThemePalette::red, Colour (0xff0a0a0a));
    fbKillButton.setToggleState (engine.feedbackKiller.enabled.load(), juce::dontSendNotification);
    fbKillButton.setTooltip ("Feedback Killer - automatically detects howl / ringing on the mic and notches those frequencies.");
    fbKillButton.onClick = [this]
    {
        engine.feedbackKiller.enabled.store (fbKillButton.getToggleState());
        refreshSensitivityButtons();
    };

    const struct { juce::TextButton* button; const char* id; const char* tooltip; } levels[] {
        { &lowButton, "lim_soft", "Feedback Killer sensitivity LOW - reacts cautiously, fewest notches, best audio quality." },
        { &medButton, "lim_medium", "Feedback Killer sensitivity MEDIUM - balanced reaction (default)." },
        { &highButton, "lim_hard", "Feedback Killer sensitivity HIGH - reacts aggressively, most notches, may colour the tone." },
    };

    for (int k = 0; k < 3; ++k)
    {
        auto& button = *levels[k].button;
        addAndMakeVisible (button);
        button.setClickingTogglesState (true);
        // JUCE switches the other buttons of a radio group off when one goes on. The lit button is
        // still settled by refreshSensitivityButtons, which also covers the case where the killer
        // is off.
        button.setRadioGroupId (99, juce::dontSendNotification);
        button.setComponentID (levels[k].id);
        button.setTooltip (levels[k].tooltip);
        // The button's index is the sensitivity itself: 0 low, 1 medium, 2 high. While the killer
        // is off a click still stores the choice, but the refresh puts the button's light out
        // again.
        button.onClick = [this, k]
        {
            sensitivity = k;
            engine.feedbackKiller.sensitivity.store (k);
            refreshSensitivityButtons();
        };
    }
}

void ExtInputPanel::buildSends()
{
    delaySendKnob = std::make_unique<KnobComponent> ("", 0.0, 1.0, engine.micDelaySend.load(), "");
    reverbSendKnob = std::make_unique<KnobComponent> ("", 0.0, 1.0, engine.micReverbSend.load(), "");

    const struct { KnobComponent* knob; std::atomic<float>* word; const char* tooltip; } sends[] {
        { delaySendKnob.get(), &engine.micDelaySend, "Mic to main-delay send level." },
        { reverbSendKnob.get(), &engine.micReverbSend, "Mic to reverb send level." },
    };

    for (auto& send : sends)
    {
        // The handler below captures these two pointers by value, because the sends array is gone
        // when this method returns. The knob and the engine's value live on, so the copies stay
        // usable.
        auto* knob = send.knob;
        auto* word = send.word;
        addAndMakeVisible (*knob);
        knob->setDotsStyle();
        knob->setValueFormatter (percentText);
        knob->getSlider().setTooltip (send.tooltip);
        knob->getSlider().onValueChange = [knob, word]
        {
            // Assigning onValueChange replaces any handler the slider had, so the label and the
            // repaint are taken care of here as well.
            word->store ((float) juce::jlimit (0.0, 1.0, knob->getSlider().getValue()));
            knob->updateValueLabel();
            knob->repaint();
        };
    }

    addAndMakeVisible (delaySendButton);
    styleToggle (delaySendButton, Colour (0xff2c2c2c), Colour (0xfff2ecdc), Colour (0xff0a0a0a));
    delaySendButton.setColour (juce::TextButton::textColourOffId, ThemePalette::text);
    delaySendButton.setToggleState (engine.micDelaySendOn.load(), juce::dontSendNotification);
    delaySendButton.setTooltip ("Send the mic into the main delay (DELAY send on/off).");
    delaySendButton.onClick = [this]
    {
        // The engine's flag must be stored before the refresh: refreshMicStates copies that flag
        // back onto the button, and in the other order it would undo the click.
        engine.micDelaySendOn.store (delaySendButton.getToggleState());
        delaySendKnob->setActive (delaySendButton.getToggleState());
        refreshMicStates (true);
    };

    addAndMakeVisible (reverbSendButton);
    styleToggle (reverbSendButton, Colour (0xff143a1e), ThemePalette::green, Colour (0xff0a140a));
    reverbSendButton.setColour (juce::TextButton::textColourOffId, ThemePalette::green);
    reverbSendButton.setToggleState (engine.micReverbSendOn.load(), juce::dontSendNotification);
    reverbSendButton.setTooltip ("Send the mic into the reverb (REVERB send on/off).");
    reverbSendButton.onClick = [this]
    {
        // TIME and FEEDBACK follow the delay send alone, so this switch needs to update just its
        // own knob.
        engine.micReverbSendOn.store (reverbSendButton.getToggleState());
        reverbSendKnob->setActive (reverbSendButton.getToggleState());
    };
}

void ExtInputPanel::buildMicEcho()
{
    auto& echo = engine.micDelay;

    timeKnob = std::make_unique<KnobComponent> ("TIME", 20.0, 2000.0, echo.delayMs.load(), "");
    // Puts 300 ms at the middle of the knob's travel, although the range runs from 20 to 2000 ms,
    // which gives short echoes the finer control.
    timeKnob->getSlider().setSkewFactorFromMidPoint (300.0);
    timeKnob->setValueFormatter (formatEchoTime);
    timeKnob->getSlider().setTooltip ("Mic echo time in milliseconds (20-2000 ms). Ignored while SYNC is engaged.");
    timeKnob->getSlider().onValueChange = [this] { setEchoTime (timeKnob->getSlider().getValue()); };

    // The range stops at 0.95, below the point where each repeat would come back as loud as the
    // last. Endless repeats belong to the INF button.
    feedbackKnob = std::make_unique<KnobComponent> ("FEEDBACK", 0.0, 0.95, echo.feedback.load(), "");
    feedbackKnob->setValueFormatter (percentText);
    feedbackKnob->getSlider().setTooltip ("Mic echo feedback - how much of the echo is fed back into itself. Higher = more repeats.");
    feedbackKnob->getSlider().onValueChange = [this]
    {
        engine.micDelay.setFeedback ((float) feedbackKnob->getSlider().getValue());
        feedbackKnob->updateValueLabel();
        feedbackKnob->repaint();
    };

    for (auto* knob : { timeKnob.get(), feedbackKnob.get() })
    {
        addAndMakeVisible (*knob);
        knob->setDotsStyle();
    }

    for (auto* knob : { delaySendKnob.get(), timeKnob.get(), feedbackKnob.get(), reverbSendKnob.get() })
    {
        // A plain flag that moves nothing by itself, so resized is called to lay the knob out
        // again with its title on top.
        knob->titleOnTop = true;
        knob->resized();
    }

    addAndMakeVisible (tapButton);
    tapButton.setTooltip ("Tap tempo - tap repeatedly to set the echo time by ear.");
    tapButton.onClick = [this] { tap(); };

    addAndMakeVisible (infButton);
    styleToggle (infButton, Colour (0xff0e0e0e), Colour (0xffcc2020), Colour (0xff0a0a0a));
    infButton.setToggleState (echo.hold.load(), juce::dontSendNotification);
    infButton.setTooltip ("Infinite repeat - freeze the current echo loop into an endless cycle");
    infButton.onClick = [this] { engine.micDelay.setHold (infButton.getToggleState()); };

    // Buttons act on the press, as everywhere in the console's drawers.
    for (auto* button : { &micOnButton, &muteButton, &gateButton, &hpfButton, &fbKillButton, &lowButton, &medButton,
                          &highButton, &delaySendButton, &reverbSendButton, &tapButton, &infButton })
        button->setTriggeredOnMouseDown (true);
}

// Builds either line from the same code. The number picks the engine's calls for switching, while
// gain, channels and levels go through the references stored in the section. The handlers capture
// the section by reference, so it has to stay at its address for as long as its buttons exist.
void ExtInputPanel::buildLine (LineSection& line)
{
    const auto name = "Line " + juce::String (line.number);

    addAndMakeVisible (line.onButton);
    line.onButton.setButtonText ("LINE " + juce::String (line.number) + " ON");
    styleToggle (line.onButton, Colour (0xff2c2c2c), Colour (0xffff9800), Colour (0xff0a0a0a));
    line.onButton.setColour (juce::TextButton::textColourOffId, Colour (0xffaaaaaa));
    line.onButton.setTriggeredOnMouseDown (true);
    line.onButton.setToggleState (line.number == 1 ? engine.isLine1Enabled() : engine.isLine2Enabled(),
                                  juce::dontSendNotification);
    // Switch and gain start disabled; checkLineValidity enables them once the open device has both
    // channels.
    line.onButton.setEnabled (false);
    line.onButton.setTooltip ("Enable " + name + " stereo input.");
    line.onButton.onClick = [this, &line]
    {
        // The button has already toggled when onClick runs, so its state is what the user asked
        // for.
        const auto wanted = line.onButton.getToggleState();
        if (line.number == 1)
            engine.setLine1Enabled (wanted);
        else
            engine.setLine2Enabled (wanted);

        // A capture device that fails to open leaves the line off; the switch must say so.
        const auto actual = line.number == 1 ? engine.isLine1Enabled() : engine.isLine2Enabled();
        line.onButton.setToggleState (actual, juce::dontSendNotification);
        refreshLineStates();
        repaint();
    };

    addAndMakeVisible (line.gainCaption);
    line.gainCaption.setText ("GAIN", juce::dontSendNotification);
    line.gainCaption.setFont (uiFont (10.0f));
    line.gainCaption.setColour (juce::Label::textColourId, ThemePalette::textdim);
    line.gainCaption.setJustificationType (juce::Justification::centred);

    addAndMakeVisible (line.gainDial);
    styleRotary (line.gainDial);
    styleGainTextBox (line.gainDial);
    line.gainDial.setRange (0.0, lineGainMaximum, 0.01);
    line.gainDial.setValue (line.number == 1 ? engine.getLine1Gain() : engine.getLine2Gain(), juce::dontSendNotification);
    line.gainDial.textFromValueFunction = [] (double v) { return juce::String (v, 2); };
    // As with the mic dial, the text function came after the value, so the box must be rewritten.
    line.gainDial.updateText();
    line.gainDial.getProperties().set ("ringDimmed", true);
    line.gainDial.setEnabled (false);
    line.gainDial.setTooltip (name + " input gain (0-2x).");
    line.gainDial.onValueChange = [&line]
    {
        line.gainWord.store ((float) juce::jlimit (0.0, lineGainMaximum, line.gainDial.getValue()));
    };

    addAndMakeVisible (line.leftSelector);
    styleChannelSelector (line.leftSelector, "L IN", name + " LEFT hardware input channel.");
    line.leftSelector.onChange = [&line]
    {
        if (const auto id = line.leftSelector.getSelectedId(); id >= 1)
            line.leftChannel.store (id - 1);
    };

    addAndMakeVisible (line.rightSelector);
    styleChannelSelector (line.rightSelector, "R IN", name + " RIGHT hardware input channel.");
    line.rightSelector.onChange = [&line]
    {
        if (const auto id = line.rightSelector.getSelectedId(); id >= 1)
            line.rightChannel.store (id - 1);
    };

    // Added without being shown; setLineVisible decides, since the notice appears only on a
    // visible card whose channels are not available.
    addChildComponent (line.noticeTitle);
    line.noticeTitle.setFont (uiFont (12.5f));
    line.noticeTitle.setColour (juce::Label::textColourId, Colour (0xffff9800));
    line.noticeTitle.setJustificationType (juce::Justification::centred);
    line.noticeTitle.setBorderSize ({});

    addChildComponent (line.noticeText);
    // No channel count is known yet, so the texts start as if there were none, and the timer
    // corrects them.
    showNotice (line, 0);
    line.noticeText.setFont (uiFont (11.0f, false));
    line.noticeText.setColour (juce::Label::textColourId, Colour (0xffaaaaaa));
    line.noticeText.setJustificationType (juce::Justification::centred);
    line.noticeText.setBorderSize ({});

    // The labels let clicks pass through to whatever lies under them.
    for (auto* label : { &line.gainCaption, &line.noticeTitle, &line.noticeText })
        label->setInterceptsMouseClicks (false, false);
}

//==================================================================================================
bool ExtInputPanel::anyInputEnabled() const
{
    return engine.micEnabled.load() || engine.isLine1Enabled() || engine.isLine2Enabled();
}

// Takes one of three ways. With no input on and the device not on show, the choice is just
// remembered and the device closed. With another device running, it is swapped, going back to the
// old one on failure. Otherwise the choice is opened directly, which includes picking the running
// device again.
void ExtInputPanel::chooseDevice()
{
    const auto id = deviceSelector.getSelectedId();
    if (id < 1 || id > deviceNames.size())
        return;

    const auto chosen = deviceNames[id - 1];
    auto& capture = engine.inputCapture;

    // While the page is on screen the device stays open to show its channels, inputs on or not.
    if (! anyInputEnabled() && ! engine.inputs.isDeviceShown())
    {
        engine.inputDeviceName = chosen;
        capture.closeDevice();
        engine.captureActive.store (false);
    }
    else if (capture.isOpen() && capture.deviceName != chosen)
    {
        // The engine keeps a running device, so the switch is made here: close, open the choice,
        // and fall back to the device that was running when the choice will not open.
        const auto previous = capture.deviceName;
        // previous is a copy of the name taken while the device was still open, so the way back
        // does not depend on what closing does to the capture object.
        capture.closeDevice();
        engine.captureActive.store (false);
        engine.inputDeviceName = chosen;

        if (! engine.openInputDevice())
        {
            // The engine opens whatever inputDeviceName holds, so the old name has to be put back
            // before the second attempt.
            engine.inputDeviceName = previous;
            engine.openInputDevice();
        }
    }
    else
    {
        engine.inputDeviceName = chosen;
        engine.openInputDevice();
    }

    // Shows what is really in use: after a failed switch the selector moves back to the device
    // that was reopened.
    followCaptureDevice();
}

void ExtInputPanel::followCaptureDevice()
{
    const auto& capture = engine.inputCapture;
    const auto& inUse = capture.isOpen() ? capture.deviceName : engine.inputDeviceName;
    // indexOf gives -1 for a name that is not in the list, which becomes id 0 and leaves the
    // selector on its placeholder text.
    const auto id = deviceNames.indexOf (inUse) + 1;

    if (deviceSelector.getSelectedId() != id)
        deviceSelector.setSelectedId (id, juce::dontSendNotification);
}

//==================================================================================================
juce::String ExtInputPanel::formatEchoTime (double milliseconds)
{
    // 1500 ms reads "1.50 s" and 999.9 ms reads "999 ms", because the shorter form cuts off the
    // fraction.
    if (milliseconds >= 1000.0)
        return juce::String (milliseconds / 1000.0, 2) + " s";

    return juce::String ((int) milliseconds) + " ms";
}

void ExtInputPanel::setEchoTime (double milliseconds)
{
    engine.micDelay.setDelayTimeMs ((float) juce::jlimit (1.0, 2000.0, milliseconds));
    timeKnob->updateValueLabel();
    timeKnob->repaint();
}

// Measures the time between presses and turns it into the echo time. The first tap only sets the
// starting point. Taps of 500 and then 600 ms give 0.5 * 600 + 0.5 * 500 = 550 ms, and a further
// 500 ms gives 525, so the newest gap weighs half and older ones fade out.
void ExtInputPanel::tap()
{
    const auto now = (double) MillisecondClock::now();

    if (lastTapTime > 0.0)
    {
        auto interval = now - lastTapTime;

        // Gaps of 100 ms or less, or of 3 seconds or more, are not taken as a tempo. They clear
        // the average, so the next usable gap counts in full.
        if (interval > 100.0 && interval < 3000.0)
        {
            if (tapInterval > 0.0)
                interval = 0.5 * interval + 0.5 * tapInterval;

            // Kept before clamping: a gap of 2500 ms sets the echo to 2000 ms, but 2500 goes into
            // the next average.
            tapInterval = interval;
            const auto ms = juce::jlimit (20.0, 2000.0, interval);
            engine.micDelay.setDelayTimeMs ((float) juce::jlimit (1.0, 2000.0, ms));
            // Silent, because the engine got the time just above; the label is then updated by
            // hand.
            timeKnob->getSlider().setValue (ms, juce::dontSendNotification);
            timeKnob->updateValueLabel();
        }
        else
        {
            tapInterval = 0.0;
        }
    }

    // Stored for a rejected gap too, so a tap after a long pause begins a new measurement.
    lastTapTime = now;
}

//==================================================================================================
void ExtInputPanel::refreshFromEngine()
{
    // Pulls the engine's values into the controls after they were changed elsewhere. The sliders
    // are set without notification, otherwise each handler would write its rounded or clamped
    // value back over the engine's.
    micGainDial.setValue (engine.micGain.load(), juce::dontSendNotification);
    gateThresholdDial.setValue (engine.gateThreshold.load(), juce::dontSendNotification);
    hpfFrequencyDial.setValue (engine.getMicHighPassFrequency(), juce::dontSendNotification);
    delaySendKnob->getSlider().setValue (engine.micDelaySend.load(), juce::dontSendNotification);
    reverbSendKnob->getSlider().setValue (engine.micReverbSend.load(), juce::dontSendNotification);
    timeKnob->getSlider().setValue (engine.micDelay.delayMs.load(), juce::dontSendNotification);
    feedbackKnob->getSlider().setValue (engine.micDelay.feedback.load(), juce::dontSendNotification);

    // Silent changes do not run the handlers that normally refresh the labels.
    for (auto* knob : { delaySendKnob.get(), reverbSendKnob.get(), timeKnob.get(), feedbackKnob.get() })
        knob->updateValueLabel();

    fbKillButton.setToggleState (engine.feedbackKiller.enabled.load(), juce::dontSendNotification);
    sensitivity = juce::jlimit (0, 2, engine.feedbackKiller.sensitivity.load());
    refreshSensitivityButtons();

    // Only the choices move: the lists follow the capture device on the timer.
    const auto numChannels = juce::jmax (0, channelCount);
    selectChannel (micChannelSelector, numChannels, engine.micCh.load());

    for (auto* line : { &line1, &line2 })
    {
        line->gainDial.setValue (line->gainWord.load(), juce::dontSendNotification);
        line->onButton.setToggleState (line->number == 1 ? engine.isLine1Enabled() : engine.isLine2Enabled(),
                                       juce::dontSendNotification);
        selectChannel (line->leftSelector, numChannels, line->leftChannel.load());
        selectChannel (line->rightSelector, numChannels, line->rightChannel.load());
    }

    // The switches come first, since both refreshes below work out the dimming from the buttons'
    // states.
    mirrorEngineSwitches();
    refreshMicStates (true);
    refreshLineStates();
}

void ExtInputPanel::refreshMicStates (bool force)
{
    // The send switches take the engine's flags first, so the echo knobs below follow them at once.
    const auto delaySendOn = engine.micDelaySendOn.load();
    const auto reverbSendOn = engine.micReverbSendOn.load();
    if (delaySendButton.getToggleState() != delaySendOn)
        delaySendButton.setToggleState (delaySendOn, juce::dontSendNotification);
    if (reverbSendButton.getToggleState() != reverbSendOn)
        reverbSendButton.setToggleState (reverbSendOn, juce::dontSendNotification);

    const MicLook look { gateButton.getToggleState(), hpfButton.getToggleState(), delaySendButton.getToggleState(),
                         micOnButton.getToggleState(), delaySendOn, reverbSendOn };

    // The timer calls this on each tick, so without a change it stops here and saves a repaint of
    // the whole panel. Callers that have just changed something pass force to get past the
    // comparison.
    if (! force && micLookApplied && look == appliedMicLook)
        return;

    appliedMicLook = look;
    micLookApplied = true;

    setRingDimmed (gateThresholdDial, ! look.gate);
    setRingDimmed (hpfFrequencyDial, ! look.hpf);
    timeKnob->setActive (look.delay);
    feedbackKnob->setActive (look.delay);

    setRingDimmed (micGainDial, ! look.on);
    // The gain's text box is a Label that JUCE creates inside the slider, so it is found by type
    // among the children. Disabling just the label dims the number while the dial can still be
    // turned.
    for (auto* child : micGainDial.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setEnabled (look.on);

    repaint();

    delaySendKnob->setActive (look.delaySend);
    reverbSendKnob->setActive (look.reverbSend);
}

void ExtInputPanel::refreshLineStates()
{
    for (auto* line : { &line1, &line2 })
    {
        // A line counts as lit only when its channels exist and its switch is on; a switch left on
        // for an absent channel still shows dimmed.
        const auto lit = line->valid && line->onButton.getToggleState();
        setRingDimmed (line->gainDial, ! lit);
        line->gainCaption.setAlpha (lit ? 1.0f : 0.4f);
        line->leftSelector.setAlpha (lit ? 1.0f : 0.5f);
        line->rightSelector.setAlpha (lit ? 1.0f : 0.5f);
    }
}

void ExtInputPanel::refreshSensitivityButtons()
{
    const auto on = fbKillButton.getToggleState();
    juce::TextButton* buttons[] = { &lowButton, &medButton, &highButton };

    for (int k = 0; k < 3; ++k)
    {
        // With the killer off no level is lit, but the sensitivity is kept, so switching it on
        // again lights the same button.
        buttons[k]->setToggleState (on && sensitivity == k, juce::dontSendNotification);
        buttons[k]->setAlpha (on ? 1.0f : 0.4f);
        buttons[k]->repaint();
    }
}

// Called when the number of channels changes. Each list is refilled from the engine's channel
// numbers, which are not altered, so unplugging a device does not lose the user's routing.
void ExtInputPanel::rebuildChannelSelectors (int numChannels)
{
    for (auto* line : { &line1, &line2 })
    {
        fillChannelSelector (line->leftSelector, "L Input ", numChannels, line->leftChannel.load());
        fillChannelSelector (line->rightSelector, "R Input ", numChannels, line->rightChannel.load());
    }

    fillChannelSelector (micChannelSelector, "Input ", numChannels, engine.micCh.load());
}

// Channels count from 0, so a pair on 2 and 3 needs a device with at least four inputs. Runs on
// each tick, but lays out and repaints only when the answer changes.
void ExtInputPanel::checkLineValidity (LineSection& line, int numChannels)
{
    const auto valid = juce::isPositiveAndBelow (line.leftChannel.load(), numChannels)
                    && juce::isPositiveAndBelow (line.rightChannel.load(), numChannels);
    // Updated before the early return, because the reason can change while the line stays invalid,
    // for instance when a device is opened that has no inputs.
    showNotice (line, numChannels);

    if (valid == line.valid)
        return;

    // Stored first, since refreshLineStates and resized both read it: one for the dimming, the
    // other for the room the notice takes.
    line.valid = valid;
    line.onButton.setEnabled (valid);
    line.gainDial.setEnabled (valid);
    refreshLineStates();
    resized();
    repaint();
}

void ExtInputPanel::showNotice (LineSection& line, int numChannels)
{
    // What keeps the line from playing, as far as the panel can tell: no interface at all, none
    // open, one without inputs, too few channels, or channels the device does not have.
    const auto& capture = engine.inputCapture;
    const auto name = "Line " + juce::String (line.number);
    juce::String title, text;

    if (numChannels <= 0 && deviceNames.isEmpty())
        title = "No audio interface detected", text = "Connect an interface to enable stereo line input.";
    else if (numChannels <= 0 && capture.isOpen())
        title = "No inputs on " + capture.deviceName, text = "Choose another input device above.";
    else if (numChannels <= 0)
        title = "Choose an input device", text = "Pick the interface for the line inputs in INPUT DEVICE above.";
    else if (line.number == 2 && numChannels < 3)
        title = "Needs a 3+ channel interface", text = "Connect a multichannel device to use Line 2.";
    else
        title = "Choose the input channels", text = "Pick the left and right inputs of " + name + " above.";

    line.noticeTitle.setText (title, juce::dontSendNotification);
    line.noticeText.setText (text, juce::dontSendNotification);
}

// Copies switch states that may have been changed outside the panel, silently so that no handler
// writes them back. The two send switches are not in the table because refreshMicStates takes care
// of them.
void ExtInputPanel::mirrorEngineSwitches()
{
    const std::pair<juce::TextButton*, bool> switches[] {
        { &gateButton, engine.gateEnabled.load() },  { &hpfButton, engine.hpfEnabled.load() },
        { &micOnButton, engine.micEnabled.load() },  { &muteButton, engine.micMuted.load() },
        { &infButton, engine.micDelay.hold.load() },
    };

    for (auto& [button, state] : switches)
        if (button->getToggleState() != state)
            button->setToggleState (state, juce::dontSendNotification);
}

bool ExtInputPanel::updateMeters (float dt)
{
    auto moved = updateLevelBallistics (micLevel, engine.micLevel.load(), dt);

    for (auto* line : { &line1, &line2 })
    {
        // The update stands to the left of the "or" on purpose: with moved first, a true value
        // would skip the call and that meter would stand still for the tick.
        moved = updateLevelBallistics (line->levelL, line->levelLeftWord.load(), dt) || moved;
        moved = updateLevelBallistics (line->levelR, line->levelRightWord.load(), dt) || moved;
    }

    return moved;
}

void ExtInputPanel::repaintMeters()
{
    // Repaints just the meters and their readouts, with a line's two bars joined into one area.
    // Cards that are not shown had their rectangles emptied by resized and are skipped. The two
    // extra pixels take in the edges.
    for (const auto& area : { micMeter, micReadout, line1.meterL.getUnion (line1.meterR), line1.readout,
                              line2.meterL.getUnion (line2.meterR), line2.readout })
        if (! area.isEmpty())
            repaint (area.expanded (2));
}

void ExtInputPanel::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // The first tick has no predecessor and counts as a sixtieth of a second. Later steps are held
    // between 1 and 100 ms, so after a stall of 2 seconds the meters move on by 0.1 second and do
    // not jump.
    const auto dt = (float) juce::jlimit (0.001, 0.1, lastTickTime > 0.0 ? (now - lastTickTime) / 1000.0 : 1.0 / 60.0);
    lastTickTime = now;

    if (updateMeters (dt))
        repaintMeters();

    // Must run before refreshMicStates, which compares the buttons' states with the look last
    // applied.
    mirrorEngineSwitches();
    refreshMicStates (false);

    const auto n = engine.inputCapture.getNumActiveInputChannels();
    // Refilling the lists on each tick would be wasted work, so it waits for a new channel count.
    if (n != channelCount)
    {
        channelCount = n;
        rebuildChannelSelectors (n);
    }

    checkLineValidity (line1, n);
    checkLineValidity (line2, n);
    followCaptureDevice();
}

//==================================================================================================
void ExtInputPanel::showSection (int newSection)
{
    section = newSection;
    setMicVisible (section != 2);
    setLineVisible (line1, section != 1);
    setLineVisible (line2, section == 2);
    resized();
    repaint();
}

void ExtInputPanel::setMicVisible (bool shouldShow)
{
    // The casts give the entries one common type, which a braced list in a range-based for loop
    // needs.
    for (juce::Component* c : { (juce::Component*) &micOnButton, (juce::Component*) &muteButton,
                                (juce::Component*) &micGainDial, (juce::Component*) &micChannelSelector,
                                (juce::Component*) &gateButton, (juce::Component*) &hpfButton,
                                (juce::Component*) &fbKillButton, (juce::Component*) &gateThresholdDial,
                                (juce::Component*) &hpfFrequencyDial, (juce::Component*) &lowButton,
                                (juce::Component*) &medButton, (juce::Component*) &highButton,
                                (juce::Component*) &delaySendButton, (juce::Component*) &reverbSendButton,
                                (juce::Component*) delaySendKnob.get(), (juce::Component*) reverbSendKnob.get(),
                                (juce::Component*) timeKnob.get(), (juce::Component*) feedbackKnob.get(),
                                (juce::Component*) &tapButton, (juce::Component*) &infButton })
        c->setVisible (shouldShow);
}

void ExtInputPanel::setLineVisible (LineSection& line, bool shouldShow)
{
    for (juce::Component* c : { (juce::Component*) &line.onButton, (juce::Component*) &line.gainCaption,
                                (juce::Component*) &line.gainDial, (juce::Component*) &line.leftSelector,
                                (juce::Component*) &line.rightSelector })
        c->setVisible (shouldShow);

    // The notice follows the card and the pair's validity; resized places it.
    line.noticeTitle.setVisible (shouldShow && ! line.valid);
    // Title and text share one condition, so the notice comes and goes as a whole.
    line.noticeText.setVisible (shouldShow && ! line.valid);
}

//==================================================================================================
void ExtInputPanel::resized()
{
    auto area = getLocalBounds().reduced (margin);
    area.removeFromTop (34);
    // Passed by reference, so area comes back without the device row and the gap below it, 40
    // pixels in all.
    layOutDevice (area);

    // Emptied first, because an empty card is how the code below and the paint methods know that a
    // section is not shown.
    micCard = line1.card = line2.card = {};

    if (section == 1)
    {
        // The layout methods get all the space there is and return the height they used, and the
        // card is then cut to that height.
        micCard = area.withHeight (layOutMicCard (area));
    }
    else if (section == 2)
    {
        line1.card = area.withHeight (layOutLineCard (line1, area));
        auto rest = area.withTrimmedTop (line1.card.getHeight() + 12);
        line2.card = rest.withHeight (layOutLineCard (line2, rest));
    }
    else
    {
        // Two equal columns with 14 pixels between them: a width of 700 gives 343 each.
        const auto half = (area.getWidth() - 14) / 2;
        auto left = area.withWidth (half);
        auto right = area.withTrimmedLeft (half + 14);
        micCard = left.withHeight (layOutMicCard (left));
        line1.card = right.withHeight (layOutLineCard (line1, right));
    }

    // Old rectangles from another section would otherwise still be repainted by the meter timer.
    if (line2.card.isEmpty())
        line2.notice = line2.group = line2.meterL = line2.meterR = line2.readout = {};
    if (line1.card.isEmpty())
        line1.notice = line1.group = line1.meterL = line1.meterR = line1.readout = {};
    if (micCard.isEmpty())
        micMeter = micReadout = {};

    // Repeated here because checkLineValidity calls resized when a pair becomes valid or stops
    // being so, and the notice has to appear or go with it.
    setLineVisible (line1, section != 1);
    setLineVisible (line2, section == 2);
}

void ExtInputPanel::layOutDevice (Rect& area)
{
    auto row = area.removeFromTop (26);
    deviceLabel.setBounds (row.removeFromLeft (juce::jmin (96, row.getWidth())));
    deviceSelector.setBounds (row);
    area.removeFromTop (14);
}

// Stacks the bands from the top and returns the height used. With the inset, three bands, their
// gaps, the channel selector and the bottom margin this is 14 + 148 + 10 + 140 + 10 + 154 + 10 +
// 22 + 12 = 520. The bands and captions are stored for paint.
int ExtInputPanel::layOutMicCard (Rect card)
{
    const auto content = card.reduced (cardInset);
    auto y = content.getY();

    // DYNAMICS: feedback killer, high-pass and gate side by side.
    dynamicsBand = { content.getX(), y, content.getWidth(), 148 };
    {
        const auto inner = bandContent (dynamicsBand);
        const auto columnWidth = (inner.getWidth() - 20) / 3;
        const Rect columns[] = { inner.withWidth (columnWidth),
                                 inner.withTrimmedLeft (columnWidth + 10).withWidth (columnWidth),
                                 inner.withTrimmedLeft (2 * (columnWidth + 10)).withWidth (columnWidth) };

        // The button is 22 high, then come three level buttons of 20 with gaps of 6: 100 pixels of
        // the 126 inside the band.
        auto killTop = centredIn (columns[0], 74, 22, inner.getY());
        fbKillButton.setBounds (killTop);
        auto levelY = killTop.getBottom() + 6;
        for (auto* button : { &lowButton, &medButton, &highButton })
        {
            button->setBounds (killTop.withY (levelY).withHeight (20));
            levelY += 26;
        }

        // Stacks button, caption, dial and value box in one column, 113 pixels high. Caption and
        // box are references to members, since paint draws them and no child component covers
        // them.
        auto placeFilter = [&] (Rect column, juce::TextButton& button, juce::Slider& dial, Rect& caption, Rect& box)
        {
            const auto top = centredIn (column, 60, 22, inner.getY());
            button.setBounds (top);
            caption = { column.getX(), top.getBottom() + 4, column.getWidth(), 11 };
            dial.setBounds (centredIn (column, 58, 58, caption.getBottom() + 1));
            box = centredIn (column, 56, 15, dial.getBottom() + 2);
        };

        placeFilter (columns[1], hpfButton, hpfFrequencyDial, freqCaption, freqBox);
        placeFilter (columns[2], gateButton, gateThresholdDial, threshCaption, threshBox);
    }
    y = dynamicsBand.getBottom() + bandGap;

    // FX: the two sends either side of the mic echo's TIME and FEEDBACK.
    fxBand = { content.getX(), y, content.getWidth(), 140 };
    {
        const auto inner = bandContent (fxBand);
        // Four knobs share the width, up to 92 pixels each. A content width of 312 gives (312 -
        // 40) / 4 = 68, and the row is then 4 * 68 + 24 = 296 wide.
        const auto knobWidth = juce::jmin (92, (content.getWidth() - 40) / 4);
        const auto rowWidth = 4 * knobWidth + 3 * 8;
        auto x = inner.getX() + (inner.getWidth() - rowWidth) / 2;
        // Leaves 24 pixels below the knobs for the gap of 4 and the TAP and INF buttons of 20.
        const auto knobHeight = juce::jmin (94, inner.getHeight() - 24);
        KnobComponent* knobs[] = { delaySendKnob.get(), timeKnob.get(), feedbackKnob.get(), reverbSendKnob.get() };
        std::array<Rect, 4> slots;

        for (int k = 0; k < 4; ++k)
        {
            slots[(size_t) k] = { x, inner.getY(), knobWidth, knobHeight };
            knobs[k]->setBounds (slots[(size_t) k]);
            x += knobWidth + 8;
        }

        const auto toggleWidth = juce::jmin (knobWidth, 60);
        // The send knobs were built with empty titles, so their switches take the place where the
        // title would be.
        delaySendButton.setBounds (centredIn (slots[0], toggleWidth, 16, slots[0].getY() - 1));
        reverbSendButton.setBounds (centredIn (slots[3], toggleWidth, 16, slots[3].getY() - 1));
        tapButton.setBounds (slots[1].getX(), slots[1].getBottom() + 4, knobWidth, 20);
        infButton.setBounds (slots[2].getX(), slots[2].getBottom() + 4, knobWidth, 20);
        // The middle of the 8-pixel gap before the reverb send, where paint draws the dividing
        // line.
        fxSeparatorX = slots[3].getX() - 4;
    }
    y = fxBand.getBottom() + bandGap;

    // INPUT: the mic switches, its gain and its meter.
    inputBand = { content.getX(), y, content.getWidth(), 154 };
    {
        const auto inner = bandContent (inputBand);
        const auto block = centredIn (inner, 268, inner.getHeight(), inner.getY());
        const auto switchColumn = block.withWidth (44);
        micCaption = switchColumn.withHeight (12);
        micOnButton.setBounds (switchColumn.getX(), micCaption.getBottom() + 4, 44, 44);
        muteButton.setBounds (switchColumn.getX(), micOnButton.getBottom() + 8, 44, 44);

        // The meter is 24 wide, so its centre is at meterX + 12. Caption and readout are 38 wide
        // and start 7 pixels further left, which puts them on the same centre.
        const auto meterX = block.getRight() - 24 - 7;
        meterCaption = { meterX - 7, block.getY(), 38, 12 };
        micReadout = { meterX + 12 - 19, block.getBottom() - 14, 38, 14 };
        micMeter = { meterX, meterCaption.getBottom() + 2, 24, micReadout.getY() - 4 - (meterCaption.getBottom() + 2) };

        const auto dialSpace = Rect (switchColumn.getRight(), block.getY(), meterCaption.getX() - switchColumn.getRight(),
                                     block.getHeight());
        // The dial takes the smallest of its limits. The block is 132 high and 14 go to the
        // caption, so with the full block width of 268 the dial comes out at 118 and not 138.
        const auto dialSize = juce::jmin (138, dialSpace.getWidth(), block.getHeight() - 14);
        gainCaption = centredIn (dialSpace, 104, 12, block.getY());
        micGainDial.setBounds (centredIn (dialSpace, dialSize, dialSize, gainCaption.getBottom() + 2));
    }
    y = inputBand.getBottom() + bandGap;

    micChannelSelector.setBounds (centredIn (content, 200, 22, y));
    y = micChannelSelector.getBottom() + 12;
    return y - card.getY();
}

// Returns 226 for a valid line and 322 for one that needs the notice, so the card grows and
// shrinks with line.valid.
int ExtInputPanel::layOutLineCard (LineSection& line, Rect card)
{
    const auto content = card.reduced (cardInset);
    auto y = content.getY();

    line.onButton.setBounds (centredIn (content, 110, 22, y));
    y = line.onButton.getBottom() + 10;

    const auto selectorWidth = (content.getWidth() - 8) / 2;
    line.leftSelector.setBounds (content.getX(), y, selectorWidth, 22);
    // Measured from the right edge, so an odd pixel from the halving goes into the gap and both
    // selectors stay equally wide.
    line.rightSelector.setBounds (content.getRight() - selectorWidth, y, selectorWidth, 22);
    y += 22 + 10;

    line.group = { content.getX(), y, content.getWidth(), 136 };
    const auto inner = line.group.withTrimmedTop (bandTitleSpace);
    const auto block = centredIn (inner, 168, inner.getHeight(), inner.getY());
    line.gainCaption.setBounds (block.getX(), block.getY(), 104, 12);
    // 84 for the dial and 14 for the text box below it, which is the part that paintLineCard backs
    // with a slot.
    line.gainDial.setBounds (block.getX() + 10, block.getY() + 14, 84, 84 + 14);
    line.captionL = { block.getX() + 122, block.getY(), 20, 12 };
    line.captionR = { block.getX() + 148, block.getY(), 20, 12 };
    line.meterL = { block.getX() + 122, block.getY() + 14, 20, 84 };
    line.meterR = { block.getX() + 148, block.getY() + 14, 20, 84 };
    // 46 wide, from the left edge of the left meter to the right edge of the right one, as one
    // number stands for both.
    line.readout = { block.getX() + 122, line.meterL.getBottom() + 4, 46, 14 };
    y = line.group.getBottom();

    line.notice = { content.getX(), y, content.getWidth(), line.valid ? 0 : 96 };
    layOutNotice (line);
    y = line.notice.getBottom() + 12;
    return y - card.getY();
}

void ExtInputPanel::layOutNotice (LineSection& line)
{
    // paintNoticeBox works out the same box from the same numbers, so the two must be changed
    // together or the text will leave its frame.
    auto box = line.notice.reduced (18, 14);
    box = box.withSizeKeepingCentre (box.getWidth(), juce::jmin (90, box.getHeight()));
    const auto title = Rect (box.getX(), box.getY() + 10, box.getWidth(), juce::jmin (18, box.getHeight()));
    line.noticeTitle.setBounds (title);
    line.noticeText.setBounds (box.getX(), title.getBottom() + 4, box.getWidth(), 14);
}

//==================================================================================================
void ExtInputPanel::paint (juce::Graphics& g)
{
    g.fillAll (Colour (0xff141414));

    for (const auto& card : { micCard, line1.card, line2.card })
    {
        // Cards that are not shown are empty and drop out here.
        if (card.getWidth() >= 4 && card.getHeight() >= 4)
        {
            g.setColour (ThemePalette::panel);
            g.fillRoundedRectangle (card.toFloat(), 6.0f);
        }
    }

    if (! micCard.isEmpty())
    {
        paintGroupBox (g, dynamicsBand, micCard, "DYNAMICS");
        paintGroupBox (g, fxBand, micCard, "FX");
        paintGroupBox (g, inputBand, micCard, "INPUT");

        g.setColour (ThemePalette::border.withAlpha (0.5f));
        g.fillRect (fxSeparatorX, fxBand.getY() + 8, 1, fxBand.getHeight() - 16);

        paintDialReadout (g, freqCaption, freqBox, "FREQ", juce::String (juce::roundToInt (hpfFrequencyDial.getValue())) + " Hz",
                          hpfButton.getToggleState());
        // The floor of 0.0001 keeps zero out of the logarithm. The dial's own ends, 0.005 and 0.3,
        // read -46 and -10 dB.
        const auto thresholdDb = juce::roundToInt (20.0 * std::log10 (juce::jmax (gateThresholdDial.getValue(), 1.0e-4)));
        paintDialReadout (g, threshCaption, threshBox, "THRESH", juce::String (thresholdDb) + " dB", gateButton.getToggleState());

        g.setFont (uiFont (10.0f));
        g.setColour (ThemePalette::textdim);
        g.drawText ("MIC", micCaption, juce::Justification::centred, false);
        g.drawText ("GAIN", gainCaption, juce::Justification::centred, false);
        g.drawText ("METER", meterCaption, juce::Justification::centred, false);

        paintMeterBar (g, micMeter, micLevel);

        const auto on = micOnButton.getToggleState();
        // Grey while the mic is off, whatever the level; otherwise red above 0.9, orange above 0.6
        // and green below that.
        g.setColour (! on ? Colour (0xff666666) : micLevel > 0.9f ? Colour (0xffcc2020)
                                                 : micLevel > 0.6f ? Colour (0xffff9800) : ThemePalette::green);
        g.setFont (uiFont (10.0f));
        g.drawText (levelText (micLevel), micReadout, juce::Justification::centred, false);

        const auto dial = micGainDial.getBounds();
        // Drawn by paint, so it lies under the dial and its text box, which JUCE draws afterwards
        // as a child.
        drawRecessedSlot (g, Rect (dial.getCentreX() - 25, dial.getBottom() - 14, 50, 14).toFloat(), 4.0f, 1.0f);
    }

    for (const auto* line : { &line1, &line2 })
        if (! line->card.isEmpty())
            paintLineCard (g, *line);
}

void ExtInputPanel::paintOverChildren (juce::Graphics& g)
{
    // Line 1 without its pair is dimmed under a veil; line 2 only shows its notice.
    if (line1.card.isEmpty() || line1.valid)
        return;

    // The selectors end 68 pixels into the card and the group box begins at 78, so a veil from 90
    // down to the group's end leaves the switch and the selectors clear.
    const auto top = line1.card.getY() + 90;
    const auto veil = Rect (line1.card.getX() + 8, top, line1.card.getWidth() - 16, line1.group.getBottom() - top);
    if (veil.getHeight() > 0)
    {
        g.setColour (Colour (0xff0f0d0b).withAlpha (0.4f));
        g.fillRect (veil);
    }
}

void ExtInputPanel::paintGroupBox (juce::Graphics& g, Rect band, Rect card, const juce::String& title) const
{
    const auto box = Rect (card.getX() + 7, band.getY(), card.getWidth() - 14, band.getHeight()).toFloat();
    g.setColour (ThemePalette::border.withAlpha ((juce::uint8) 0x99));
    g.drawRoundedRectangle (box, 5.0f, 1.0f);

    const auto font = uiFont (9.5f);
    // Six pixels of room on either side of the title. The plate is filled with the card's colour
    // and sits half above the box's top edge, so the frame seems to break for the text.
    const auto plateWidth = font.getStringWidthFloat (title) + 12.0f;
    const juce::Rectangle<float> plate (box.getX() + 12.0f, box.getY() - 6.5f, plateWidth, 13.0f);
    g.setColour (ThemePalette::panel);
    g.fillRect (plate);
    g.setColour (Colour (0xffaaaaaa));
    g.setFont (font);
    g.drawText (title, plate, juce::Justification::centred, false);
}

void ExtInputPanel::paintMeterBar (juce::Graphics& g, Rect column, float level) const
{
    if (column.getHeight() <= 0)
        return;

    const auto area = column.toFloat();
    g.setColour (Colour (0xff020604));
    g.fillRoundedRectangle (area, 3.0f);

    // Maps -48 to +6 dB onto 0 to 1. A level of 1.0 is 0 dB, giving 48 / 54 = 0.89, which lights
    // 21 of 24 segments and leaves the orange and red ones for levels above that. A level of 0.5
    // gives 0.78 and 18 segments.
    const auto fraction = level < meterFloor ? 0.0f
                        : (juce::jlimit (-48.0f, 6.0f, juce::jmax (-100.0f, 20.0f * std::log10 (level))) + 48.0f) / 54.0f;
    // 34.5 is the sum of the 23 gaps of 1.5 between 24 segments, so it must change along with
    // meterSegments. A meter 100 high gets segments of about 2.7, and one of 34 or less shows just
    // its background.
    const auto segmentHeight = (area.getHeight() - 34.5f) / (float) meterSegments;
    if (segmentHeight <= 0.0f)
        return;

    for (int k = 1; k <= meterSegments; ++k)
    {
        // Segment 1 is at the bottom and k counts upwards.
        const auto bottom = area.getBottom() - (float) (k - 1) * (segmentHeight + 1.5f);
        const juce::Rectangle<float> segment (area.getX() + 2.0f, bottom - segmentHeight, area.getWidth() - 4.0f, segmentHeight);

        if (level >= meterFloor && fraction * (float) meterSegments >= (float) k)
        {
            drawLedSegment (g, segment, segmentColour ((float) (k - 1) / (float) (meterSegments - 1)));
        }
        else
        {
            g.setColour (Colour (0xff12100b));
            g.fillRect (segment);
        }
    }
}

void ExtInputPanel::paintDialReadout (juce::Graphics& g, Rect caption, Rect box, const juce::String& captionText,
                                      const juce::String& value, bool on) const
{
    g.setFont (uiFont (9.0f));
    g.setColour (ThemePalette::textdim);
    g.drawText (captionText, caption, juce::Justification::centred, false);

    drawRecessedSlot (g, box.toFloat(), 0.3f * (float) box.getHeight(), 1.0f);
    g.setFont (monoBold (10.0f));
    // The value is shown with the effect off as well, just darker, so it can be set before
    // switching on.
    g.setColour (on ? ThemePalette::text : Colour (0xff6a6258));
    g.drawText (value, box, juce::Justification::centred, false);
}

void ExtInputPanel::paintLineCard (juce::Graphics& g, const LineSection& line) const
{
    paintGroupBox (g, line.group, line.card, "INPUT");

    g.setFont (uiFont (9.5f));
    g.setColour (Colour (0xffaaaaaa).withAlpha (line.valid ? 0.75f : 0.35f));
    g.drawText ("L", line.captionL, juce::Justification::centred, false);
    g.drawText ("R", line.captionR, juce::Justification::centred, false);

    // Without a valid pair the bars are drawn empty, so a level still falling from an earlier
    // device is not shown.
    paintMeterBar (g, line.meterL, line.valid ? line.levelL : 0.0f);
    paintMeterBar (g, line.meterR, line.valid ? line.levelR : 0.0f);

    const auto lit = line.valid && line.onButton.getToggleState();
    // The louder side decides both the number and its colour.
    const auto level = juce::jmax (line.levelL, line.levelR);
    g.setColour (! lit ? Colour (0xff666666) : level > 0.9f ? Colour (0xffcc2020) : Colour (0xffaaaaaa));
    g.setFont (uiFont (10.0f));
    g.drawText (levelText (line.valid ? level : 0.0f), line.readout, juce::Justification::centred, false);

    const auto dial = line.gainDial.getBounds();
    drawRecessedSlot (g, Rect (dial.getCentreX() - 25, dial.getBottom() - 14, 50, 14).toFloat(), 4.0f, 1.0f);

    if (! line.valid)
        paintNoticeBox (g, line);
}

void ExtInputPanel::paintNoticeBox (juce::Graphics& g, const LineSection& line) const
{
    auto box = line.notice.reduced (18, 14);
    box = box.withSizeKeepingCentre (box.getWidth(), juce::jmin (90, box.getHeight()));
    // A card too low for the notice leaves nothing to draw.
    if (box.getWidth() <= 0 || box.getHeight() <= 0)
        return;

    g.setColour (ThemePalette::panel2);
    g.fillRoundedRectangle (box.toFloat(), 6.0f);
    g.setColour (ThemePalette::border);
    g.drawRoundedRectangle (box.toFloat(), 6.0f, 1.0f);
}
