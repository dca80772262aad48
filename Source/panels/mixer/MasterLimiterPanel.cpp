/*
 * Puts the master gain and the limiter's settings under dials and buttons, and draws two output
 * level meters with a gain reduction meter beside them. A user's change goes straight to the
 * engine through the control's callback, while refreshFromEngine copies engine values back without
 * notification. Three preset buttons set ceiling, attack and release together, and the lit one
 * goes dark as soon as one of those dials changes. A 33 ms timer turns engine peaks into decaying
 * levels and holds, and repaints the left strip when the resulting picture differs from the last.
 * MeterScale gives the tick and the painting the same geometry.
 */
#include "panels/mixer/MasterLimiterPanel.h"

#include "engine/AudioEngine.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "panels/mixer/DecibelText.h"

#include <cmath>

namespace
{
    using juce::Colour;
    using DecibelText::oneDecimal;
    using DecibelText::gainFromText;

    // Linear gain, about -0.2 dB. Both the ceiling dial's double-click and the reset button use
    // it.
    constexpr float ceilingDefault = 0.977f;
    constexpr float resetAttackMs = 1.0f;
    constexpr float resetReleaseMs = 200.0f;
    // Counted in timer ticks: at 33 ms each, 30 ticks keep a peak mark still for about a second.
    constexpr int holdTicks = 30;
    // Linear level, about -88 dB. Below it a level counts as silence: the decaying values snap to
    // zero and the peak text reads "-inf dB".
    constexpr float silenceFloor = 4.0e-5f;
    // Pixels above the meter columns. Together with the 36 left free below them it makes up the 96
    // that MeterScale::forHeight subtracts, so the two must change together.
    constexpr int meterTop = 60;
    // Width that timerCallback repaints. Whatever moves with the meters has to stay inside it; the
    // reduction readout reaches furthest, to x = 145.
    constexpr int leftStripWidth = 148;

    // One preset's settings. The ceiling is a linear gain, the times are milliseconds, the same
    // units as the limiter's own words, so they are stored without conversion.
    struct CharacterValues
    {
        float ceiling, attackMs, releaseMs;
    };

    // The ceilings come to about -0.5, -1.0 and -2.0 dB from soft to hard, while attack and
    // release get shorter.
    constexpr CharacterValues soft { 0.944f, 10.0f, 400.0f };
    constexpr CharacterValues medium { 0.891f, 3.0f, 200.0f };
    constexpr CharacterValues hard { 0.794f, 0.5f, 60.0f };

    // Needs a gain above zero, since the logarithm of zero is minus infinity. Callers test for
    // silence or raise the value to a small floor first.
    double decibelsOf (double gain)
    {
        return 20.0 * std::log10 (gain);
    }

    juce::Font monoBold (float size)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), size, juce::Font::bold);
    }

    // The fraction is the segment's place in the column, not a level. With 63 segments amber
    // starts at segment 45 (about -9.4 dB), orange at 55 (-0.9 dB) and red at 59 (+2.6 dB).
    Colour levelSegmentColour (float fraction)
    {
        if (fraction > 0.95f) return Colour (0xffdd3030);
        if (fraction > 0.88f) return Colour (0xffd06028);
        if (fraction > 0.72f) return Colour (0xffcc9020);
        return Colour (0xff3cb43c);
    }

    // The reduction bar spans 18 dB, so the first change of colour comes at about 8 dB of
    // reduction and the second at about 14 dB.
    Colour gainReductionSegmentColour (float fraction)
    {
        if (fraction < 0.45f) return Colour (0xffbb8010);
        if (fraction < 0.78f) return Colour (0xffcc5818);
        return Colour (0xffcc2020);
    }

    // Moves a peak mark by one tick. A peak at or above the mark lifts it at once and restarts the
    // count; otherwise the count runs down, and from the 30th lower tick on the mark loses 5 % a
    // tick, about 0.45 dB. Once timerCallback has set a faded mark to zero, a silent peak equals
    // it and restarts the count, so the count does not run on downwards during silence.
    void followPeak (float peak, float& hold, int& ticks)
    {
        if (peak >= hold)
        {
            hold = peak;
            ticks = holdTicks;
            return;
        }

        if (ticks <= 1)
            hold *= 0.95f;
        --ticks;
    }
}

//==================================================================================================
MasterLimiterPanel::MeterScale MasterLimiterPanel::MeterScale::forHeight (int height)
{
    // Splits the height into segments of about 8 pixels including a 1 pixel gap. At height 600 the
    // span is 504, which gives 63 segments of 7 pixels and a bottom at 564. The lower limit of 40
    // segments also keeps the division valid when the panel has no height yet.
    MeterScale scale;
    const auto span = height - 96;
    scale.segments = juce::jlimit (40, 96, span / 8);
    scale.segmentHeight = juce::jmax (1, (span - scale.segments) / scale.segments);
    scale.bottom = height - 36;
    return scale;
}

float MasterLimiterPanel::MeterScale::positionOfDecibels (float decibels) const
{
    // Maps -48 to +6 dB linearly onto 0 to the segment count and clamps what lies outside. With 63
    // segments 0 dB lands on 63 * 48 / 54 = 56. The result can equal the segment count, so code
    // that uses it as an index has to clamp it.
    return (float) segments * (juce::jlimit (-48.0f, 6.0f, decibels) + 48.0f) / 54.0f;
}

float MasterLimiterPanel::MeterScale::positionOf (float level) const
{
    // Written as a negated comparison so that a NaN, which fails every comparison, also gives an
    // empty meter.
    if (! (level >= silenceFloor))
        return 0.0f;

    return positionOfDecibels (juce::jmax (-100.0f, (float) decibelsOf (level)));
}

//==================================================================================================
MasterLimiterPanel::MasterLimiterPanel (AudioEngine& e)
    : FrameTimer (this), engine (e), limiter (e.limiter)
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    // Each dial gets its range and value before onValueChange is assigned, so building the panel
    // writes nothing back to the engine.
    buildDial (masterDial, masterCaption, "MASTER", 100, 20, Colour (0xff3a2818));
    masterDial.setRange (0.0, 1.0, 0.001);
    masterDial.setValue (engine.masterGain.load(), juce::dontSendNotification);
    // The modifier argument makes an alt-click return the dial to this value too, as a
    // double-click does.
    masterDial.setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    masterDial.textFromValueFunction = [] (double v)
    {
        // The dial moves in steps of 0.001, or -60 dB, so only its zero position falls under this
        // limit and reads as "-inf dB".
        return v < 0.0001 ? juce::String ("-inf dB") : oneDecimal (decibelsOf (v)) + " dB";
    };
    masterDial.valueFromTextFunction = [this] (const juce::String& t) { return gainFromText (t, masterDial.getValue()); };
    masterDial.onValueChange = [this] { engine.masterGain.store ((float) juce::jlimit (0.0, 1.0, masterDial.getValue())); };
    masterDial.getProperties().set ("midiParam", "master_gain");
    masterDial.setTooltip ("Master output gain applied to the whole mix before the limiter. 0 dB = unity (double-click); "
                           "this control attenuates only.");

    buildDial (ceilingDial, ceilingCaption, "CEILING", 80, 18, Colour (0xff3a2818));
    ceilingDial.setRange (0.5, 1.0, 0.001);
    ceilingDial.setValue (limiter.ceiling.load(), juce::dontSendNotification);
    ceilingDial.setDoubleClickReturnValue (true, ceilingDefault, juce::ModifierKeys::altModifier);
    ceilingDial.textFromValueFunction = [] (double v) { return oneDecimal (decibelsOf (juce::jmax (v, 0.0001))) + " dB"; };
    ceilingDial.valueFromTextFunction = [this] (const juce::String& t) { return gainFromText (t, ceilingDial.getValue()); };
    // Turning the dial by hand means the settings are no longer those of a preset, so the preset
    // buttons go dark. Code that moves the dial on a preset's behalf must suppress this
    // notification.
    ceilingDial.onValueChange = [this]
    {
        limiter.ceiling.store ((float) ceilingDial.getValue());
        clearCharacters();
    };
    ceilingDial.setTooltip ("Output ceiling - the highest peak level the limiter lets through. 1.0 = 0 dBFS (full scale); "
                            "lower leaves headroom.");

    buildDial (attackDial, attackCaption, "ATTACK", 80, 18, Colour (0xff3a2818));
    attackDial.setRange (0.1, 50.0, 0.1);
    // Puts 2 ms at the middle of the dial's travel so that short attacks get fine control. The
    // skew is worked out from the range, so setRange has to come first.
    attackDial.setSkewFactorFromMidPoint (2.0);
    attackDial.setValue (limiter.attackMs.load(), juce::dontSendNotification);
    attackDial.setDoubleClickReturnValue (true, 1.0, juce::ModifierKeys::altModifier);
    attackDial.textFromValueFunction = [] (double v) { return juce::String (v, 1) + " ms"; };
    attackDial.onValueChange = [this]
    {
        limiter.attackMs.store ((float) juce::jlimit (0.1, 50.0, attackDial.getValue()));
        clearCharacters();
    };
    attackDial.setTooltip ("Limiter attack (0.1-50 ms) - how quickly it clamps a peak. Shorter catches transients harder "
                           "but can dull punch.");

    buildDial (releaseDial, releaseCaption, "RELEASE", 80, 18, Colour (0xff1a2818));
    releaseDial.setRange (10.0, 1000.0, 1.0);
    releaseDial.setSkewFactorFromMidPoint (100.0);
    releaseDial.setValue (limiter.releaseMs.load(), juce::dontSendNotification);
    releaseDial.setDoubleClickReturnValue (true, 100.0, juce::ModifierKeys::altModifier);
    releaseDial.textFromValueFunction = [] (double v) { return juce::String ((int) v) + " ms"; };
    releaseDial.onValueChange = [this]
    {
        // Goes through the limiter's setter instead of storing the word as the other dials do: the
        // limiter also holds a release coefficient, which applyCharacter has to write itself.
        limiter.setReleaseMs ((float) releaseDial.getValue());
        clearCharacters();
    };
    releaseDial.setTooltip ("Limiter release (10-1000 ms) - how quickly gain recovers after a peak. Longer is smoother "
                            "but can pump.");

    // Assigning a text function does not redraw text already in the box, so each dial is asked to
    // format its value once more now that the functions are in place.
    for (auto* dial : { &masterDial, &ceilingDial, &attackDial, &releaseDial })
        dial->updateText();

    addAndMakeVisible (limiterButton);
    limiterButton.setComponentID ("lim_enable");
    limiterButton.setClickingTogglesState (true);
    limiterButton.setTriggeredOnMouseDown (true);
    limiterButton.setToggleState (limiter.enabled.load(), juce::dontSendNotification);
    // JUCE flips the toggle before it calls onClick, so the state read here is the new one.
    limiterButton.onClick = [this] { limiter.enabled.store (limiterButton.getToggleState()); };
    limiterButton.setTooltip ("Turn the limiter on or off");

    buildCharacterButton (softButton, "lim_soft", Colour (0xff0d0b02), "Transparent/musical - gentle limiting");
    buildCharacterButton (mediumButton, "lim_medium", Colour (0xff0d0b02), "Balanced - standard limiting");
    buildCharacterButton (hardButton, "lim_hard", Colour (0xff100c02), "Loud/aggressive - maximum loudness");
    softButton.onClick = [this] { applyCharacter (Character::soft); };
    mediumButton.onClick = [this] { applyCharacter (Character::medium); };
    hardButton.onClick = [this] { applyCharacter (Character::hard); };

    addAndMakeVisible (resetButton);
    resetButton.setTriggeredOnMouseDown (true);
    resetButton.setColour (juce::TextButton::buttonColourId, Colour (0xff0c0c0a));
    resetButton.setColour (juce::TextButton::textColourOffId, Colour (0xffdcdad0));
    resetButton.onClick = [this] { resetLimiter(); };
    resetButton.setTooltip ("Reset ceiling, attack and release to their default values.");

    for (auto* button : { &limiterButton, &softButton, &mediumButton, &hardButton, &resetButton })
    {
        button->setWantsKeyboardFocus (false);
        button->setMouseClickGrabsKeyboardFocus (false);
    }

    // setSize calls resized at once, so all children must exist by now. The timer starts last,
    // when the meters already have a height to work with.
    setSize (480, 600);
    startTimer (33);
}

MasterLimiterPanel::~MasterLimiterPanel()
{
    // Stops the ticks before the members that timerCallback reads are destroyed.
    stopTimer();
}

// Sets up what the four dials have in common; range, value and callbacks stay with the caller. The
// text box is transparent because paint draws a recessed slot beneath it, at positions that
// resized works out from the same text box heights, 18 and 20.
void MasterLimiterPanel::buildDial (juce::Slider& dial, juce::Label& caption, const juce::String& captionText,
                                    int textBoxWidth, int textBoxHeight, Colour outline)
{
    addAndMakeVisible (dial);
    dial.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    dial.setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, textBoxHeight);
    dial.setTextBoxIsEditable (true);
    dial.setComponentID ("dots");
    dial.setColour (juce::Slider::thumbColourId, ThemePalette::knobRing);
    dial.setColour (juce::Slider::rotarySliderFillColourId, ThemePalette::knobRing);
    dial.setColour (juce::Slider::rotarySliderOutlineColourId, outline);
    dial.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    dial.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    dial.setColour (juce::Slider::textBoxTextColourId, ThemePalette::text);

    addAndMakeVisible (caption);
    caption.setText (captionText, juce::dontSendNotification);
    caption.setFont (juce::Font (11.0f, juce::Font::bold));
    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, ThemePalette::text);
    // The caption lets the mouse through, so it never takes a press itself.
    caption.setInterceptsMouseClicks (false, false);
}

// The buttons toggle independently, without a JUCE radio group. Keeping at most one of them lit is
// the work of applyCharacter and clearCharacters.
void MasterLimiterPanel::buildCharacterButton (juce::TextButton& button, const juce::String& id, Colour background,
                                               const juce::String& tooltip)
{
    addAndMakeVisible (button);
    button.setComponentID (id);
    button.setClickingTogglesState (true);
    button.setTriggeredOnMouseDown (true);
    button.setColour (juce::TextButton::buttonColourId, background);
    button.setColour (juce::TextButton::textColourOffId, Colour (0xff8a7030));
    button.setColour (juce::TextButton::buttonOnColourId, Colour (0xffff9800));
    button.setColour (juce::TextButton::textColourOnId, Colour (0xff060400));
    button.setTooltip (tooltip);
}

//==================================================================================================
juce::TextButton& MasterLimiterPanel::buttonFor (Character character)
{
    switch (character)
    {
        case Character::soft:   return softButton;
        case Character::medium: return mediumButton;
        case Character::hard:   break;
    }
    return hardButton;
}

// Runs from onClick, after the button has already toggled itself. An unlit button at this point
// was therefore lit before the press, and is simply lit again.
void MasterLimiterPanel::applyCharacter (Character character)
{
    auto& clicked = buttonFor (character);

    // A lit preset clicked again stays lit and changes nothing.
    if (! clicked.getToggleState())
    {
        clicked.setToggleState (true, juce::dontSendNotification);
        return;
    }

    for (auto* button : { &softButton, &mediumButton, &hardButton })
        if (button != &clicked)
            button->setToggleState (false, juce::dontSendNotification);

    const auto values = character == Character::soft ? soft : character == Character::medium ? medium : hard;
    // Without notification, because each dial's onValueChange would call clearCharacters and
    // darken the button just pressed. The engine words are therefore written separately below.
    ceilingDial.setValue (values.ceiling, juce::dontSendNotification);
    attackDial.setValue (values.attackMs, juce::dontSendNotification);
    releaseDial.setValue (values.releaseMs, juce::dontSendNotification);

    limiter.ceiling.store (values.ceiling);
    limiter.attackMs.store (values.attackMs);
    limiter.releaseMs.store (values.releaseMs);
    // The per-sample decay factor for the release time, with the milliseconds turned into samples.
    // For soft at 48000 Hz that is 400 * 48000 * 0.001 = 19200 samples, and exp(-1 / 19200) is
    // about 0.99995. It depends on both releaseMs and the sample rate, so it has to be renewed
    // along with releaseMs.
    limiter.releaseCoefficient.store ((float) std::exp (-1.0 / (values.releaseMs * limiter.sampleRate.load() * 0.001)));
}

// Moves the dials with notification, so that their own callbacks write the limiter. The on/off
// switch and the master gain stay as they are.
void MasterLimiterPanel::resetLimiter()
{
    ceilingDial.setValue (ceilingDefault, juce::sendNotificationSync);
    attackDial.setValue (resetAttackMs, juce::sendNotificationSync);
    releaseDial.setValue (resetReleaseMs, juce::sendNotificationSync);
    // A dial already at its default sends no notification. This call darkens the presets even if
    // none of the three dials moved.
    clearCharacters();
}

// Sends no notification, so switching a button off here does not run applyCharacter.
void MasterLimiterPanel::clearCharacters()
{
    for (auto* button : { &softButton, &mediumButton, &hardButton })
        button->setToggleState (false, juce::dontSendNotification);
}

void MasterLimiterPanel::refreshFromEngine()
{
    // The master gain is also moved by the compact player's volume bar, so the dial follows it here.
    masterDial.setValue (engine.masterGain.load(), juce::dontSendNotification);
    // Silent updates keep the engine's exact values: a notification would write them back rounded
    // to the dial's step and would also darken the lit preset.
    ceilingDial.setValue (limiter.ceiling.load(), juce::dontSendNotification);
    attackDial.setValue (limiter.attackMs.load(), juce::dontSendNotification);
    releaseDial.setValue (limiter.releaseMs.load(), juce::dontSendNotification);
    limiterButton.setToggleState (limiter.enabled.load(), juce::dontSendNotification);
    limiterButton.setButtonText ("LIMITER");

    // The knee lit names the preset applied last; once a session or a mapping has moved the
    // limiter off its values it goes dark, as it does when a dial is turned. Matching values
    // alone light nothing: the knees show a choice, not a reading.
    const auto holds = [this] (const CharacterValues& values)
    {
        // The tolerance is absolute up to 1 and relative above it: 0.0001 for a ceiling, 0.04 ms
        // for a release of 400 ms. It absorbs small rounding differences without hiding a real
        // change.
        const auto near = [] (float a, float b) { return std::abs (a - b) <= 1.0e-4f * juce::jmax (1.0f, std::abs (b)); };
        return near (limiter.ceiling.load(), values.ceiling) && near (limiter.attackMs.load(), values.attackMs)
               && near (limiter.releaseMs.load(), values.releaseMs);
    };

    for (auto [button, values] : { std::pair { &softButton, soft }, std::pair { &mediumButton, medium },
                                   std::pair { &hardButton, hard } })
        if (button->getToggleState() && ! holds (values))
            button->setToggleState (false, juce::dontSendNotification);

    repaint();
}

// Only the master dial catches up when the panel is shown; the limiter's controls wait for
// refreshFromEngine.
void MasterLimiterPanel::visibilityChanged()
{
    if (isVisible())
        masterDial.setValue (engine.masterGain.load(), juce::dontSendNotification);
}

// Matches the suffix exactly, including case, and returns null for an unknown one. The panel keeps
// ownership of the control. The master dial is not among these; it carries its parameter name as a
// property instead.
juce::Component* MasterLimiterPanel::findControlForParameter (const juce::String& suffix)
{
    if (suffix == "ceiling") return &ceilingDial;
    if (suffix == "attack")  return &attackDial;
    if (suffix == "release") return &releaseDial;
    if (suffix == "on")      return &limiterButton;
    if (suffix == "soft")    return &softButton;
    if (suffix == "medium")  return &mediumButton;
    if (suffix == "hard")    return &hardButton;
    return nullptr;
}

//==================================================================================================
void MasterLimiterPanel::timerCallback()
{
    const auto peakL = engine.outputPeakL.load();
    const auto peakR = engine.outputPeakR.load();
    // Rises at once and falls by 15 % a tick, about 1.4 dB or some 43 dB a second. The decay
    // factors here are per tick, so a different timer interval would change how fast the meters
    // fall.
    levelL = juce::jmax (levelL * 0.85f, peakL);
    levelR = juce::jmax (levelR * 0.85f, peakR);
    followPeak (peakL, holdL, holdTicksL);
    followPeak (peakR, holdR, holdTicksR);

    const auto g = limiter.gainReduction.load();
    // The engine reports reduction as the share of amplitude removed, so 1 - g is the gain left. A
    // value of 0.5 leaves -6 dB, which is 6 / 18 or about a third of the bar. The floor of 0.0001
    // keeps the logarithm finite when g reaches 1.
    const auto db = juce::jmax (-100.0, decibelsOf (juce::jmax (0.0001, 1.0 - (double) g)));
    const auto fraction = (float) juce::jlimit (0.0, 1.0, -db / 18.0);
    grDisplay = juce::jmax (grDisplay * 0.9f, fraction);
    // Kept beside the bar's fraction because that fraction stops at 18 dB, while the text has to
    // show larger reductions.
    grRaw = juce::jmax (grRaw * 0.92f, g);

    // Silence takes the meters to exactly zero instead of down through the denormals.
    for (auto* value : { &levelL, &levelR, &holdL, &holdR, &grDisplay, &grRaw })
        if (*value < silenceFloor)
            *value = 0.0f;

    // Only the meter strip moves; the dials repaint themselves.
    if (const auto picture = meterPicture(); ! (picture == shownPicture))
    {
        shownPicture = picture;
        repaint (0, 0, leftStripWidth, getHeight());
    }
}

// Reduces the meters to what a viewer could see change: segment counts, mark positions and texts.
// It must follow the same rounding as the paint methods, or a visible change could go without a
// repaint.
MasterLimiterPanel::MeterPicture MasterLimiterPanel::meterPicture() const
{
    const auto scale = MeterScale::forHeight (getHeight());
    const auto n = scale.segments;
    // Painting lights segment i when i is below the position, so a position of 3.2 lights segments
    // 0 to 3. Rounding up gives the same count, 4.
    const auto litFor = [&] (float level) { return juce::jlimit (0, n, (int) std::ceil (scale.positionOf (level))); };
    // The value -1 stands for no mark, which keeps it distinct from a mark on segment 0.
    const auto markFor = [&] (float hold) { return hold > 0.0001f ? juce::jlimit (0, n - 1, (int) scale.positionOf (hold)) : -1; };

    MeterPicture picture;
    picture.litL = litFor (levelL);
    picture.litR = litFor (levelR);
    picture.markL = markFor (holdL);
    picture.markR = markFor (holdR);
    picture.litReduction = juce::roundToInt ((float) n * grDisplay);
    picture.peakText = getPeakReadoutText();
    picture.reductionText = getGainReductionReadoutText();
    return picture;
}

// Reads the held peaks, not the falling levels, so the figure stays still long enough to read. The
// louder channel wins.
juce::String MasterLimiterPanel::getPeakReadoutText() const
{
    const auto h = juce::jmax (holdL, holdR);
    return h < silenceFloor ? juce::String ("-inf dB") : oneDecimal (decibelsOf (h)) + " dB";
}

juce::String MasterLimiterPanel::getGainReductionReadoutText() const
{
    // Less than 0.0008 of the amplitude is under 0.01 dB, so it is shown as no reduction.
    if (grRaw < 0.0008f)
        return "0.0 dB";

    return oneDecimal (decibelsOf (juce::jmax (0.0001, 1.0 - (double) grRaw))) + " dB";
}

//==================================================================================================
void MasterLimiterPanel::resized()
{
    const auto w = getWidth(), h = getHeight();

    limiterButton.setBounds (156, 28, 110, 30);
    resetButton.setBounds (w - 78, 28, 64, 30);

    // Three equal buttons with gaps of 8 between the left edge at 156 and a right margin of 14:
    // 156 + 16 + 14 = 186. At width 480 each is 98 wide, and they start at 156, 262 and 368.
    const auto c = (w - 186) / 3;
    softButton.setBounds (156, 76, c, 30);
    mediumButton.setBounds (164 + c, 76, c, 30);
    hardButton.setBounds (172 + 2 * c, 76, c, 30);

    const auto d = (w - 170) / 3;
    const auto slotWidth = d < 82 ? d - 10 : 72;
    juce::Label* captions[] = { &ceilingCaption, &attackCaption, &releaseCaption };
    juce::Slider* dials[] = { &ceilingDial, &attackDial, &releaseDial };

    for (int k = 0; k < 3; ++k)
    {
        const auto x = 156 + k * d;
        captions[k]->setBounds (x, 132, d, 14);
        dials[k]->setBounds (x + (d - 64) / 2, 148, 64, 78);
        // Sits exactly behind the dial's text box: the dial ends at 148 + 78 = 226 and the box
        // takes its last 18 pixels, from 208. In narrow columns the slot shrinks so that
        // neighbours stay 10 pixels apart.
        valueSlots[(size_t) k] = { x + (d - slotWidth) / 2, 208, slotWidth, 18 };
    }

    // The master dial takes the height left below the small dials, between 108 and 169 pixels
    // across, and is centred in it. At height 600, b is 338, o is 169 and top is 65, which puts
    // the caption at 301 and the dial at 319.
    const auto b = juce::jmax (h - 262, 150);
    const auto o = juce::jlimit (108, 169, b - 64);
    const auto top = juce::jmax (0, (b - o - 38) / 2);
    masterCaption.setBounds (156, top + 236, w - 170, 16);
    masterDial.setBounds (156 + (w - 170 - o) / 2, top + 254, o, o + 20);
    // Halfway between the bottom of the small dials at 226 and the master caption at top + 236. At
    // height 600 this gives 263.
    separatorY = (top + 462) / 2;

    const auto boxWidth = juce::jmin (o, 110);
    // Taken from the master dial's bounds, so it must come after they are set. It covers the 20
    // pixels of the dial's text box.
    masterBox = { masterDial.getBounds().getCentreX() - boxWidth / 2, masterDial.getBottom() - 20, boxWidth, 20 };
}

void MasterLimiterPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto panel = ThemePalette::panel;

    g.fillAll (panel);
    g.setColour (Colour ((juce::uint8) (panel.getRed() * 2 / 3), (juce::uint8) (panel.getGreen() * 2 / 3),
                         (juce::uint8) (panel.getBlue() * 2 / 3)));
    g.fillRect (0, 0, leftStripWidth, h);
    g.setColour (Colour (0xff3a3228));
    g.fillRect (leftStripWidth, 0, 1, h);

    if (separatorY > 0)
    {
        g.setColour (Colour (0xff7b766f));
        g.fillRect (160, separatorY, w - 174, 1);
    }

    // JUCE paints children after their parent, so these slots end up beneath the dials and show
    // through their transparent text boxes.
    for (const auto& slot : valueSlots)
        drawRecessedSlot (g, slot.toFloat(), 0.06f * (float) slot.getWidth(), 1.5f);
    drawRecessedSlot (g, masterBox.toFloat(), 0.06f * (float) masterBox.getWidth(), 1.5f);

    const auto scale = MeterScale::forHeight (h);
    paintLevelColumn (g, scale, 18, levelL, holdL);
    paintLevelColumn (g, scale, 71, levelR, holdR);
    paintGainReductionColumn (g, scale);
    paintScale (g, scale);
    paintReadouts (g);
}

void MasterLimiterPanel::paintLevelColumn (juce::Graphics& g, const MeterScale& scale, int x, float level, float hold) const
{
    const auto n = scale.segments;
    const auto s = scale.segmentHeight;
    g.setColour (Colour (0xff020604));
    g.fillRoundedRectangle ((float) x, (float) meterTop, 24.0f, (float) (scale.bottom - meterTop), 2.0f);

    const auto p = scale.positionOf (level);

    for (int i = 0; i < n; ++i)
    {
        // Counts upwards from the bottom, one segment plus a 1 pixel gap at a time. Pixels left
        // over from the division in forHeight stay at the top of the column.
        const auto bottom = scale.bottom - (s + 1) * i;
        const juce::Rectangle<float> segment ((float) (x + 1), (float) (bottom - s), 22.0f, (float) s);

        if ((float) i < p)
        {
            drawLedSegment (g, segment, levelSegmentColour ((float) i / (float) (n - 1)));
        }
        else
        {
            g.setColour (Colour (0xff12100b));
            g.fillRect (segment);
        }
    }

    if (hold > 0.0001f)
    {
        // A hold of +6 dB or more gives a position equal to n, one past the last segment, so it is
        // clamped to n - 1. A hold between -80 and -48 dB marks segment 0.
        const auto i = juce::jmin (juce::jmax ((int) scale.positionOf (hold), 0), n - 1);
        const auto fraction = (float) i / (float) (n - 1);
        const auto colour = fraction > 0.95f ? Colour (0xffcc2020) : fraction > 0.72f ? Colour (0xffeebb44) : ThemePalette::green;
        const auto bottom = scale.bottom - (s + 1) * i;
        // The cast selects the 8-bit overload of withAlpha; the other one takes a float from 0 to
        // 1.
        g.setColour (colour.withAlpha ((juce::uint8) 0xd9));
        g.fillRect ((float) (x + 1), (float) (bottom - s), 22.0f, (float) s);
    }
}

void MasterLimiterPanel::paintGainReductionColumn (juce::Graphics& g, const MeterScale& scale) const
{
    const auto n = scale.segments;
    const auto s = scale.segmentHeight;
    g.setColour (Colour (0xff020604));
    g.fillRoundedRectangle (107.0f, (float) meterTop, 20.0f, (float) (scale.bottom - meterTop), 2.0f);

    // Rounds to the nearest segment, unlike the level columns, so with 63 segments a reduction
    // below about 0.14 dB lights nothing.
    const auto lit = juce::roundToInt ((float) n * grDisplay);

    for (int i = 0; i < n; ++i)
    {
        // Counts downwards from the top, so more reduction makes a longer bar hanging from the
        // upper edge.
        const juce::Rectangle<float> segment (108.0f, (float) (meterTop + (s + 1) * i), 18.0f, (float) s);

        if (i < lit)
        {
            drawLedSegment (g, segment, gainReductionSegmentColour ((float) i / (float) (n - 1)));
        }
        else
        {
            g.setColour (Colour (0xff0e1208));
            g.fillRect (segment);
        }
    }
}

void MasterLimiterPanel::paintScale (juce::Graphics& g, const MeterScale& scale) const
{
    const auto s = (float) scale.segmentHeight;
    g.setFont (monoBold (8.0f));

    for (const auto db : { 0, -6, -12, -18, -24, -36, -48 })
    {
        // Centres the tick on the segment where a hold of that level would be marked. At height
        // 600, 0 dB is position 56: 564 - 8 * 56 - 3.5 = 112.5, the middle of the segment from 109
        // to 116.
        const auto y = (float) scale.bottom - (s + 1.0f) * scale.positionOfDecibels ((float) db) - s / 2.0f;
        g.setColour (Colour (0x8cbbbbbb));
        g.fillRect (43.0f, y, 2.5f, 1.0f);
        g.fillRect (68.5f, y, 2.5f, 1.0f);
        g.setColour (Colour (0xd1aaaaaa));
        g.drawText (juce::String (db), juce::Rectangle<float> (40.0f, y - 5.0f, 34.0f, 11.0f),
                    juce::Justification::centred, false);
    }

    g.setFont (monoBold (10.0f));
    g.setColour (juce::Colours::white);
    g.drawText ("L", 16, 44, 28, 14, juce::Justification::centred, false);
    g.drawText ("R", 69, 44, 28, 14, juce::Justification::centred, false);
    g.drawText ("GR", 105, 44, 24, 14, juce::Justification::centred, false);
}

void MasterLimiterPanel::paintReadouts (juce::Graphics& g) const
{
    const juce::Rectangle<float> peakArea (16.0f, 6.0f, 81.0f, 16.0f);
    drawRecessedSlot (g, peakArea, 0.0f, 0.0f);

    const auto peak = juce::jmax (holdL, holdR);
    // The -100 stands for silence and selects the green colour without taking the logarithm of
    // zero.
    const auto peakDb = peak < silenceFloor ? -100.0 : decibelsOf (peak);
    g.setColour (peakDb >= -0.5 ? Colour (0xffff4030) : peakDb >= -6.0 ? Colour (0xffeebb44) : ThemePalette::green);
    g.setFont (monoBold (11.0f));
    g.drawText (getPeakReadoutText(), peakArea, juce::Justification::centred, false);

    // Hangs from the panel's lower edge, 4 pixels below the columns, which end at height - 36.
    const juce::Rectangle<float> grArea (89.0f, (float) (getHeight() - 32), 56.0f, 16.0f);
    drawRecessedSlot (g, grArea, 0.0f, 0.0f);
    g.setColour (Colour (0xffe0a030));
    g.drawText (getGainReductionReadoutText(), grArea, juce::Justification::centred, false);
}
