/*
 * Joins a small set of controls to one EchoEngine: handlers write the user's changes into the
 * echo, and a timer plus refreshFromEngine bring outside changes back. The TIME knob has two
 * meanings, milliseconds or a division id, and syncOn decides which one its range, its text and
 * its handler use. The hidden division list holds the selected id in both modes. Controls are
 * updated from code without notification, so showing a value does not write it to the echo again.
 */
#include "panels/siren/MiniDelayControls.h"

#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"

#include <array>

namespace
{
    struct Division
    {
        const char* name;
        double beats;
    };

    // Beats are quarter notes, and a division's id is its index plus one: "1/8 D" at index 6 has
    // id 7 and lasts 0.75 beats.
    constexpr std::array<Division, MiniDelayControls::divisionCount> divisions { {
        { "1/1", 4.0 },  { "1/2", 2.0 },   { "1/2 D", 3.0 },  { "1/4", 1.0 },     { "1/4 D", 1.5 },
        { "1/8", 0.5 },  { "1/8 D", 0.75 }, { "1/16", 0.25 }, { "1/16 D", 0.375 },
    } };

    // Above the 0.95 at which the FDBK knob ends, so only the throw reaches a gain over 1, where
    // repeats grow.
    constexpr float throwFeedback = 1.1f;
    constexpr float throwReturnSeconds = 1.6f;

    /** Truncation that does not lose a whole unit to the binary form of a decimal (0.95 x 100). */
    int truncated (double value)
    {
        // For example 0.29 x 100 is 28.999999999999996 in binary and would show as 28 with a plain
        // cast.
        return (int) (value + 1.0e-9);
    }

    void styleKnob (KnobComponent& knob, const juce::String& tooltip)
    {
        knob.setDotsStyle (ThemePalette::knobRing);
        knob.setLabelColours (ThemePalette::text, ThemePalette::text);
        knob.getSlider().setTooltip (tooltip);
    }
}

MiniDelayControls::MiniDelayControls (EchoEngine& echoToControl, const juce::String& stripTitle)
    : FrameTimer (this), echo (echoToControl), title (stripTitle)
{
    onButton.setClickingTogglesState (true);
    onButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff9800));
    onButton.setTooltip ("Enable this echo.");
    onButton.setToggleState (echo.enabled.load(), juce::dontSendNotification);
    onButton.onClick = [this] { echo.enabled.store (onButton.getToggleState()); };
    addAndMakeVisible (onButton);

    // Ids start at 1 because a ComboBox uses 0 for "nothing selected".
    for (int i = 0; i < divisionCount; ++i)
        divisionList.addItem (divisions[(size_t) i].name, i + 1);

    divisionList.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff0f0d0b));
    divisionList.setColour (juce::ComboBox::textColourId, ThemePalette::text);
    divisionList.setColour (juce::ComboBox::outlineColourId, ThemePalette::border);
    divisionList.setTooltip ("Note division used when SYNC is on - sets the echo time as a musical fraction "
                             "of the tempo (1/4, 1/8, dotted, etc.).");
    divisionList.setSelectedId (defaultDivisionId, juce::dontSendNotification);
    divisionList.onChange = [this] { divisionChanged(); };
    addChildComponent (divisionList);

    timeKnob = std::make_unique<KnobComponent> ("TIME", 20.0, 2000.0, 300.0, "ms");
    styleKnob (*timeKnob, "Echo time in milliseconds (ignored while SYNC is engaged).");
    timeKnob->getSlider().setSkewFactorFromMidPoint (300.0);
    // The formatter looks at syncOn on each call, so one knob can show both milliseconds and
    // division names.
    timeKnob->setValueFormatter ([this] (double v) { return timeText (v); });
    timeKnob->getSlider().onValueChange = [this] { timeChanged(); };
    addAndMakeVisible (*timeKnob);

    feedbackKnob = std::make_unique<KnobComponent> ("FDBK", 0.0, 0.95, 0.35, "");
    styleKnob (*feedbackKnob, "Echo feedback - amount fed back into itself; higher = more repeats.");
    feedbackKnob->setValueFormatter ([] (double v) { return juce::String (truncated (v * 100.0)) + "%"; });
    feedbackKnob->getSlider().onValueChange = [this]
    {
        echo.setFeedback ((float) feedbackKnob->getSlider().getValue());
        feedbackKnob->updateValueLabel();
        feedbackKnob->repaint();
    };
    addAndMakeVisible (*feedbackKnob);

    syncButton.setClickingTogglesState (true);
    syncButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::green);
    syncButton.setTooltip ("Lock the echo time to the tempo instead of free-running milliseconds.");
    syncButton.onClick = [this] { setSyncMode (syncButton.getToggleState()); };
    addChildComponent (syncButton);

    infButton.setClickingTogglesState (true);
    infButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffcc2020));
    infButton.setTooltip ("Infinite repeat - freeze the current echo loop into an endless cycle");
    infButton.setToggleState (echo.hold.load(), juce::dontSendNotification);
    infButton.onClick = [this] { infClicked(); };
    addAndMakeVisible (infButton);

    modeSwitch.onFlip = [this] (bool sync) { setSyncMode (sync); };
    addAndMakeVisible (modeSwitch);

    // TIME and FDBK open on the echo's own values: a SPIN released glides back to FDBK, and must
    // not land on a default the echo never had.
    refreshFromEngine();
    startTimer (100);
}

MiniDelayControls::~MiniDelayControls()
{
    // Stopped first, so that no tick reads the buttons while they are being destroyed.
    stopTimer();
}

//==================================================================================================
juce::String MiniDelayControls::timeText (double value) const
{
    // In SYNC the knob's value is a division id, so 7 becomes item index 6, "1/8 D".
    if (syncOn)
    {
        const auto index = juce::jlimit (0, divisionList.getNumItems() - 1, (int) value - 1);
        return divisionList.getNumItems() > 0 ? divisionList.getItemText (index) : juce::String();
    }

    // 999.7 shows as "999 ms", and 1500 as "1.50 s".
    if (value < 1000.0)
        return juce::String (truncated (value)) + " ms";

    return juce::String (value / 1000.0, 2) + " s";
}

double MiniDelayControls::divisionMilliseconds (int divisionId) const
{
    if (divisionId < 1 || divisionId > divisionCount)
        return 0.0;

    // At 120 BPM a beat is 500 ms, so id 7 gives 500 x 0.75 = 375 ms. The floor of 1 BPM keeps the
    // division away from zero.
    return 60000.0 / juce::jmax (tempoBpm, 1.0) * divisions[(size_t) divisionId - 1].beats;
}

void MiniDelayControls::setSyncMode (bool shouldSync)
{
    // Set before the slider is touched, because the label's formatter and applySyncedTime both
    // read it. The button and the switch are then matched silently, whichever of them started the
    // change.
    syncOn = shouldSync;
    syncButton.setToggleState (shouldSync, juce::dontSendNotification);
    modeSwitch.sync = shouldSync;
    modeSwitch.repaint();

    auto& slider = timeKnob->getSlider();

    if (shouldSync)
    {
        // Without skew the ids 1 to 9 share the knob's travel evenly.
        slider.setSkewFactor (1.0);
        slider.setRange (1.0, (double) juce::jmax (1, divisionList.getNumItems()), 1.0);
        slider.setValue (divisionList.getSelectedId(), juce::dontSendNotification);
        timeKnob->updateValueLabel();
        applySyncedTime();
    }
    else
    {
        // The echo keeps its last synced time here; only the knob changes, back to showing that
        // time in milliseconds.
        useMillisecondTimeKnob();
    }
}

void MiniDelayControls::useMillisecondTimeKnob()
{
    auto& slider = timeKnob->getSlider();
    // The range must come before the skew, which is worked out from it: 300 ms lies about 14% of
    // the way from 20 to 2000, and the skew moves it to the middle of the travel. Against the SYNC
    // range of 1 to 9 that midpoint would make no sense.
    slider.setRange (20.0, 2000.0, 0.0);
    slider.setSkewFactorFromMidPoint (300.0);
    slider.setValue (echo.delayMs.load(), juce::dontSendNotification);
    timeKnob->updateValueLabel();
}

void MiniDelayControls::applySyncedTime()
{
    const auto id = divisionList.getSelectedId();

    if (! syncOn || id < 1 || id > divisionCount)
        return;

    // At 120 BPM the longest division, "1/1", is exactly 2000 ms; at 60 BPM it would be 4000 and
    // be held at 2000.
    const auto ms = juce::jlimit (20.0, 2000.0, divisionMilliseconds (id));
    echo.setDelayTimeMs ((float) ms);
}

void MiniDelayControls::refreshFromEngine()
{
    const auto id = divisionList.getSelectedId();
    const auto divisionTime = juce::jlimit (20.0, 2000.0, divisionMilliseconds (id));

    // The division's time is clamped as applySyncedTime clamps it, so a stored division still
    // matches. With 375 ms selected, an echo at 375.3 stays in SYNC and one at 376 leaves it.
    // Outside SYNC this call simply reloads the TIME knob.
    if (! syncOn || std::abs (divisionTime - (double) echo.delayMs.load()) > 0.5)
        setSyncMode (false);

    feedbackKnob->getSlider().setValue (echo.feedback.load(), juce::dontSendNotification);
    feedbackKnob->updateValueLabel();
    onButton.setToggleState (echo.enabled.load(), juce::dontSendNotification);
    repaint();
}

void MiniDelayControls::setFeedbackThrow (bool pressed)
{
    // The throw leaves the FDBK knob where it is, so on release the knob still holds the value to
    // glide back to.
    if (pressed)
        echo.setFeedback (throwFeedback);
    else
        echo.setFeedbackWithGlide ((float) feedbackKnob->getSlider().getValue(), throwReturnSeconds);
}

//==================================================================================================
void MiniDelayControls::timeChanged()
{
    auto& slider = timeKnob->getSlider();

    if (syncOn)
    {
        const auto id = juce::jlimit (1, divisionList.getNumItems(), (int) std::lround (slider.getValue()));

        // The list follows the knob first, because applySyncedTime reads the id from the list; the
        // silent update keeps divisionChanged from running in return.
        if (id != divisionList.getSelectedId())
            divisionList.setSelectedId (id, juce::dontSendNotification);

        applySyncedTime();
    }
    else
    {
        echo.setDelayTimeMs ((float) slider.getValue());
    }

    timeKnob->updateValueLabel();
    timeKnob->repaint();
}

void MiniDelayControls::divisionChanged()
{
    if (syncOn)
    {
        timeKnob->getSlider().setValue (divisionList.getSelectedId(), juce::dontSendNotification);
        timeKnob->updateValueLabel();
    }

    // Outside SYNC this does nothing, and the new selection just waits for the next switch to
    // SYNC.
    applySyncedTime();
}

void MiniDelayControls::infClicked()
{
    // setHold stores the glide time before the flag, and leaves the glide alone when the hold was
    // already released.
    echo.setHold (infButton.getToggleState());
}

void MiniDelayControls::timerCallback()
{
    showEngineSwitches();
}

void MiniDelayControls::showEngineSwitches()
{
    // The flags are polled, and a button is touched only when it differs. Without notification its
    // onClick stays quiet, so the echo's state is shown and not set again.
    if (echo.enabled.load() != onButton.getToggleState())
        onButton.setToggleState (echo.enabled.load(), juce::dontSendNotification);

    if (echo.hold.load() != infButton.getToggleState())
        infButton.setToggleState (echo.hold.load(), juce::dontSendNotification);
}

//==================================================================================================
void MiniDelayControls::resized()
{
    const auto a = juce::jmax (0, getWidth() - 6);
    const auto b = juce::jmax (0, getHeight() - 6);
    constexpr int margin = 3;

    const auto rowHeight = juce::jmin (b, 20);
    // Two columns with a 3 pixel gap; the right one takes the odd pixel. A width of 166 leaves 160
    // inside, split into 78 and 79.
    const auto leftWidth = juce::jmin (a, (a - 3) / 2);
    onButton.setBounds (margin, margin, leftWidth, rowHeight);
    infButton.setBounds (margin + leftWidth + 3, margin, juce::jmax (0, a - leftWidth - 3), rowHeight);

    syncButton.setBounds ({});
    divisionList.setBounds ({});

    auto y = margin + rowHeight + 3;
    const auto switchWidth = juce::jlimit (64, 80, a);
    modeSwitch.setBounds (margin + (a - switchWidth) / 2, y, switchWidth, 32);

    y += 32 + 3;
    // The knobs take the height left under the switch, up to 75 pixels; a strip 64 pixels high or
    // less leaves them none.
    const auto knobHeight = juce::jmax (0, juce::jmin (margin + b - y, 75));
    timeKnob->setBounds (margin, y, leftWidth, knobHeight);
    feedbackKnob->setBounds (margin + leftWidth + 3, y, juce::jmax (0, a - leftWidth - 3), knobHeight);
}

//==================================================================================================
void MiniDelayControls::ModeSwitch::paint (juce::Graphics& g)
{
    drawMsSyncSwitch (g, (float) getWidth(), (float) getHeight(), sync);
}

void MiniDelayControls::ModeSwitch::mouseDown (const juce::MouseEvent&)
{
    // Flipped before the callback, so onFlip receives the new position; setSyncMode then writes
    // the same value back.
    sync = ! sync;
    repaint();

    if (onFlip)
        onFlip (sync);
}
