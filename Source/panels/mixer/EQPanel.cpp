/*
 * Builds the equaliser's knobs, faders, crossover trims and preset buttons, and keeps them in step
 * with the processor. A moved control writes to the processor in its onValueChange and then
 * rewrites its value label; typed text joins the same path, because applyTypedText sets the slider
 * with a synchronous notification. In the other direction refreshFromEngine copies the processor's
 * state into the controls silently, so nothing is written back. The trims do not touch the
 * equaliser: they report through onCrossoverTrimChanged and are filled by showCrossoverTrims. The
 * constructor has to build every control before the first layout, since resized dereferences the
 * owned labels and knobs without checks.
 */
#include "panels/mixer/EQPanel.h"
#include "panels/echo_reverb/PresetFileValues.h"
#include "persistence/XmlValues.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "lookandfeel/ValueFormatters.h"
#include "mapping/ControlIds.h"

#include <cmath>

namespace
{
    const char* const trimBandNames[] { "SUB", "BASS", "MID", "HIGH" };

    juce::Font monospaced (float height, bool bold)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
    }

    /** "high" of a frequency tooltip: one decimal and kHz from 1000 Hz up, whole hertz below. */
    juce::String tooltipFrequency (float hz)
    {
        // 999.9 is cut to "999 Hz", while 18000 becomes "18.0 kHz".
        if (hz >= 1000.0f)
            return juce::String (hz / 1000.0f, 1) + " kHz";

        return juce::String ((int) hz) + " Hz";
    }

    juce::String signedOneDecimal (double value)
    {
        // Zero counts as positive and reads "+0.0"; negative numbers bring their own minus.
        return (value >= 0.0 ? "+" : "") + juce::String (value, 1);
    }
}

//==================================================================================================
EQPanel::ValueLabel::ValueLabel (const juce::String& name, const juce::String& text, float fontHeight, bool bold)
    : juce::Label (name, text)
{
    setJustificationType (juce::Justification::centred);
    setFont (monospaced (fontHeight, bold));
    setColour (juce::Label::textColourId, ThemePalette::text);
    setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xff020604));
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0xff3a2d14));
    // Only a double click opens the editor, and losing the focus commits the text.
    setEditable (false, true, false);
}

// Label creates a fresh editor each time editing starts, so the colours have to be set on it every
// time.
void EQPanel::ValueLabel::editorShown (juce::TextEditor* editor)
{
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff020604));
    editor->setColour (juce::TextEditor::textColourId, juce::Colour (0xffff9800));
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3a2d14));
    editor->setColour (juce::TextEditor::highlightColourId, juce::Colour (0x40d49a1e));
    // Setting textColourId affects only text typed from then on; the text already in the editor
    // has to be recoloured separately.
    editor->applyColourToAllText (juce::Colour (0xffff9800));
    editor->selectAll();
}

// Label calls this after an edit by the user but not for setText, so an onTyped handler can
// rewrite the label without calling itself again.
void EQPanel::ValueLabel::textWasEdited()
{
    if (onTyped)
        onTyped (getText());
}

//==================================================================================================
EQPanel::EQPanel (EQProcessor& eqProcessor)
    : reportProblem (PresetFileValues::showProblem), processor (eqProcessor)
{
    buildModeControls();

    for (int g = 0; g < 4; ++g)
        buildTrimKnob (g);

    buildPresetControls();

    // Each call also writes the band's default frequency and Q into the processor, so constructing
    // a panel replaces the values it held there.
    for (int b = 0; b < EQPresets::numBands; ++b)
        buildParametricBand (b);

    buildEqButton();

    for (int i = 0; i < EQPresets::numGraphicBands; ++i)
        buildGraphicBand (i);
}

EQPanel::~EQPanel() = default;

juce::Colour EQPanel::bandColour (int band)
{
    // Neighbouring bands share a colour in pairs. Entry 6 is only a filler, because that band's
    // colour comes from the palette. The table has eight entries, so it must grow along with
    // numBands.
    static const juce::uint32 colours[] { 0xffcc2020, 0xffcc2020, 0xffff9800, 0xffff9800,
                                          0xff40c060, 0xff40c060, 0, 0xff3c7fb8 };

    // PRES takes the palette's text colour as it is when first asked for.
    static const juce::Colour presence = ThemePalette::text;

    // Rejecting other indices here is what keeps the table lookup below in bounds.
    if (band < 0 || band >= EQPresets::numBands)
        return ThemePalette::text;

    return band == 6 ? presence : juce::Colour (colours[band]);
}

void EQPanel::buildModeControls()
{
    for (auto* button : { &parametricButton, &graphicButton })
    {
        button->setRadioGroupId (99);
        button->setClickingTogglesState (true);
        addAndMakeVisible (*button);
    }

    // Parametric is shown at the start without a notification, so setGraphicMode does not run
    // during construction.
    parametricButton.setToggleState (true, juce::dontSendNotification);
    // Both buttons and the switch end in setGraphicMode, which brings the other mode controls in
    // line through showMode.
    parametricButton.onClick = [this] { setGraphicMode (false); };
    graphicButton.onClick = [this] { setGraphicMode (true); };

    modeSwitch.onChange = [this] (bool graphic) { setGraphicMode (graphic); };
    addAndMakeVisible (modeSwitch);
}

void EQPanel::buildTrimKnob (int g)
{
    auto knob = std::make_unique<KnobComponent> ("", -12.0, 12.0, 0.0, "");
    const auto id = "xover_trim_" + juce::String (g);
    knob->setComponentID (id);
    knob->getSlider().setComponentID (id);
    knob->getSlider().setTooltip ("XOver " + juce::String (trimBandNames[g]) + " trim: +/-12 dB. Double-click to reset.");
    knob->setValueFormatter ([] (double v) { return signedOneDecimal (v) + " dB"; });

    // Moving the unique_ptr into trimKnobs does not move the knob itself, so this raw pointer
    // stays valid. The handler that captures it is stored in the knob's own slider and goes away
    // with it.
    auto* k = knob.get();
    k->getSlider().onValueChange = [this, k, g]
    {
        k->updateValueLabel();

        // The callback is optional; without a listener the knob still updates its own read-out.
        if (onCrossoverTrimChanged)
            onCrossoverTrimChanged (g, (float) k->getSlider().getValue());
    };

    addAndMakeVisible (*k);
    trimKnobs[(size_t) g] = std::move (knob);
}

void EQPanel::buildPresetControls()
{
    initButton.onClick = [this] { resetToInit(); };
    saveButton.onClick = [this] { showSaveDialog(); };
    loadButton.onClick = [this] { showLoadDialog(); };

    for (auto* button : { &initButton, &saveButton, &loadButton })
        addAndMakeVisible (*button);

    presetButton.setTriggeredOnMouseDown (true);
    presetButton.setComponentID ("preset_screen");
    presetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff020604));
    presetButton.setColour (juce::TextButton::textColourOffId, ThemePalette::green);
    presetButton.setTooltip ("EQ preset menu.");
    presetButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetButton);

    for (auto* arrow : { &previousButton, &nextButton })
    {
        arrow->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0f0b05));
        arrow->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff9800));
        addAndMakeVisible (*arrow);
    }

    previousButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    previousButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (1); };
}

void EQPanel::buildParametricBand (int b)
{
    auto& band = bands[(size_t) b];
    const auto& range = EQPresets::bandRanges[(size_t) b];
    const juce::String name (range.name);
    const auto index = juce::String (b);

    band.gain.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    band.gain.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // An interval of 0 makes the range continuous, so no value is snapped to a step.
    band.gain.setRange (EQPresets::minGainDb, EQPresets::maxGainDb, 0.0);
    band.gain.setValue (0.0, juce::dontSendNotification);
    band.gain.setDoubleClickReturnValue (true, 0.0);
    band.gain.setTooltip (name + " gain (-12 to +12 dB). Double-click to reset to 0.");

    band.freq.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    band.freq.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    band.freq.setRange (range.lowHz, range.highHz, 0.0);
    // Chosen so that knobCentreHz sits at the middle of the knob's travel. For a range of 20 to
    // 220 Hz with centre 70, the centre lies at 50 / 200 = 0.25 of the range; the skew is log 0.5
    // / log 0.25 = 0.5, and 0.25 to the power 0.5 is 0.5. The centre must lie strictly between the
    // two limits, or the logarithms give no usable factor.
    band.freq.setSkewFactor (std::log (0.5) / std::log ((range.knobCentreHz - range.lowHz) / (range.highHz - range.lowHz)));
    band.freq.setValue (range.defaultHz, juce::dontSendNotification);
    band.freq.setDoubleClickReturnValue (true, range.defaultHz);
    band.freq.setTooltip (name + " center frequency (" + juce::String ((int) range.lowHz) + " Hz - "
                          + tooltipFrequency (range.highHz) + ")");

    band.q.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    band.q.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    band.q.setRange (EQPresets::minQ, EQPresets::maxQ, 0.0);
    band.q.setValue (EQPresets::defaultQ, juce::dontSendNotification);
    band.q.setDoubleClickReturnValue (true, EQPresets::defaultQ);

    band.name.setText (name, juce::dontSendNotification);
    band.gainValue = std::make_unique<ValueLabel> ("gv" + index, "+0.0 dB", 11.0f, true);
    band.freqValue = std::make_unique<ValueLabel> ("fv" + index, formatFrequency (range.defaultHz), 11.0f, true);
    band.qValue = std::make_unique<ValueLabel> ("qv" + index, juce::String (EQPresets::defaultQ, 2), 11.0f, true);
    band.freqCaption.setName ("fl" + index);
    band.freqCaption.setText ("FREQ", juce::dontSendNotification);
    band.qCaption.setName ("ql" + index);
    band.qCaption.setText ("Q", juce::dontSendNotification);
    // Unlike frequency and Q, the enabled flag is taken over from the processor instead of being
    // written to it.
    band.enable.setToggleState (processor.band[(size_t) b].enabled, juce::dontSendNotification);

    // The processor starts from frequencies of its own; the knobs' defaults are what is shown.
    processor.setBandFrequency (b, range.defaultHz);
    processor.setBandQ (b, EQPresets::defaultQ);

    // The handler outlives this method, so it keeps the index by value and looks the band up again
    // on every call.
    band.gain.onValueChange = [this, b]
    {
        auto& bd = bands[(size_t) b];
        processor.setBandGain (b, (float) bd.gain.getValue());
        bd.gainValue->setText (formatDecibels (bd.gain.getValue()), juce::dontSendNotification);
    };

    band.freq.onValueChange = [this, b]
    {
        auto& bd = bands[(size_t) b];
        processor.setBandFrequency (b, (float) bd.freq.getValue());
        bd.freqValue->setText (formatFrequency (bd.freq.getValue()), juce::dontSendNotification);
    };

    band.q.onValueChange = [this, b]
    {
        auto& bd = bands[(size_t) b];
        processor.setBandQ (b, (float) bd.q.getValue());
        bd.qValue->setText (juce::String (bd.q.getValue(), 2), juce::dontSendNotification);
    };

    band.enable.onClick = [this, b] { processor.setBandEnabled (b, bands[(size_t) b].enable.getToggleState()); };

    band.gainValue->onTyped = [this, b] (const juce::String& text)
    {
        auto& bd = bands[(size_t) b];
        applyTypedText (bd.gain, text);
        // Needed although the slider's own handler also writes the label: refused text, or a
        // number equal to the current value, causes no change notification, and the label would go
        // on showing what was typed.
        bd.gainValue->setText (formatDecibels (bd.gain.getValue()), juce::dontSendNotification);
    };

    band.freqValue->onTyped = [this, b] (const juce::String& text)
    {
        auto& bd = bands[(size_t) b];
        applyTypedText (bd.freq, text);
        bd.freqValue->setText (formatFrequency (bd.freq.getValue()), juce::dontSendNotification);
    };

    band.qValue->onTyped = [this, b] (const juce::String& text)
    {
        auto& bd = bands[(size_t) b];
        applyTypedText (bd.q, text);
        bd.qValue->setText (juce::String (bd.q.getValue(), 2), juce::dontSendNotification);
    };

    // The casts give the braced list one common element type; with the mixed pointer types it
    // could not be deduced.
    for (juce::Component* c : { (juce::Component*) &band.gain, (juce::Component*) &band.freq, (juce::Component*) &band.q,
                                (juce::Component*) &band.name, (juce::Component*) band.gainValue.get(),
                                (juce::Component*) band.freqValue.get(), (juce::Component*) band.qValue.get(),
                                (juce::Component*) &band.freqCaption, (juce::Component*) &band.qCaption,
                                (juce::Component*) &band.enable })
        addAndMakeVisible (c);
}

void EQPanel::buildEqButton()
{
    // The click flips the state before onClick runs, so the handler below already reads the new
    // state.
    eqButton.setClickingTogglesState (true);
    eqButton.setTriggeredOnMouseDown (true);
    // Shows "on" without telling the processor; refreshFromEngine later replaces this with the
    // processor's real state.
    eqButton.setToggleState (true, juce::dontSendNotification);
    eqButton.setTooltip ("Enable/disable the parametric equaliser");
    eqButton.onClick = [this] { setEqEnabled (eqButton.getToggleState()); };
    addAndMakeVisible (eqButton);
}

void EQPanel::buildGraphicBand (int i)
{
    auto& fader = graphicFaders[(size_t) i];
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    fader.setRange (EQPresets::minGainDb, EQPresets::maxGainDb, 0.0);
    fader.setValue (0.0, juce::dontSendNotification);
    fader.setDoubleClickReturnValue (true, 0.0);

    fader.onValueChange = [this, i]
    {
        // The fader's value reaches the processor first, then the read-out is rewritten from the
        // fader, so both show the same number.
        processor.setGraphicGain (i, (float) graphicFaders[(size_t) i].getValue());
        writeGraphicLabel (i);
        repaint();
    };

    auto label = std::make_unique<ValueLabel> ("gq" + juce::String (i), "0.0", 9.0f, false);
    label->onTyped = [this, i] (const juce::String& text)
    {
        applyTypedText (graphicFaders[(size_t) i], text);
        // Restores a formatted number after refused text, when the fader did not move and its
        // handler did not run.
        writeGraphicLabel (i);
    };

    addAndMakeVisible (fader);
    addAndMakeVisible (*label);
    graphicValues[(size_t) i] = std::move (label);
}

void EQPanel::writeGraphicLabel (int i)
{
    graphicValues[(size_t) i]->setText (signedOneDecimal (graphicFaders[(size_t) i].getValue()), juce::dontSendNotification);
}

//==================================================================================================
bool EQPanel::applyTypedText (juce::Slider& control, const juce::String& text)
{
    // Returns false and leaves the control untouched when the text yields no finite number; true
    // means the value was handed to the slider, not that it changed.
    const auto value = XmlValues::leadingNumber (text);

    // "nan" and "inf" read as numbers, and a clamp lets NaN through.
    if (! std::isfinite (value))
        return false;

    // Out-of-range numbers land on the nearest limit: 500 typed into a knob that ends at 200 sets
    // 200. The synchronous notification runs onValueChange, and with it the write to the
    // processor, before this returns.
    control.setValue (juce::jlimit (control.getMinimum(), control.getMaximum(), value), juce::sendNotificationSync);
    return true;
}

// Fading to 0.4 only signals the off state; the controls still accept input and still write to the
// processor. The button's toggle state is not set here, so a caller other than the button has to
// do that itself.
void EQPanel::setEqEnabled (bool on)
{
    processor.enabled.exchange (on);
    setAlpha (on ? 1.0f : 0.4f);
}

// Writes the mode to the panel, the processor and the three mode controls together. The buttons
// are set silently, or their handlers could lead back into setGraphicMode. It does no layout, so a
// caller that changes the mode must also call resized.
void EQPanel::showMode (bool graphic)
{
    graphicMode = graphic;
    processor.graphicMode = graphic;
    graphicButton.setToggleState (graphic, juce::dontSendNotification);
    parametricButton.setToggleState (! graphic, juce::dontSendNotification);
    // The state is assigned directly as a field, so the switch has to be repainted by hand.
    modeSwitch.state = graphic;
    modeSwitch.repaint();
}

void EQPanel::setGraphicMode (bool graphic)
{
    showMode (graphic);
    // The panel's size has not changed, so JUCE would not call this by itself; without it the
    // controls of the old mode would keep their places.
    resized();
    repaint();
}

void EQPanel::showCrossoverTrims (const CrossoverProcessor& crossover)
{
    for (size_t band = 0; band < trimKnobs.size(); ++band)
    {
        auto& knob = *trimKnobs[band];
        // Silent, so that values coming from the crossover are not reported back to it through
        // onCrossoverTrimChanged. That also skips the handler that refreshes the read-out, hence
        // the explicit call after it. Trim i stands for crossover band i.
        knob.getSlider().setValue (crossover.bandGainDb[band].load(), juce::dontSendNotification);
        knob.updateValueLabel();
    }
}

// Unlike showMode, this only reads from the processor, which makes it the call to use after
// something else changed the settings. All controls are set with dontSendNotification: a
// notification would send each value back, in the form the slider's range left it. Since the
// handlers do not run, each value label is written here as well.
void EQPanel::refreshFromEngine()
{
    graphicMode = processor.graphicMode;
    graphicButton.setToggleState (graphicMode, juce::dontSendNotification);
    parametricButton.setToggleState (! graphicMode, juce::dontSendNotification);
    modeSwitch.state = graphicMode;
    modeSwitch.repaint();

    for (int b = 0; b < EQPresets::numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        const auto& record = processor.band[(size_t) b];

        band.gain.setValue (record.gain, juce::dontSendNotification);
        band.gainValue->setText (formatDecibels (record.gain), juce::dontSendNotification);
        band.freq.setValue (record.freq, juce::dontSendNotification);
        band.freqValue->setText (formatFrequency (record.freq), juce::dontSendNotification);
        band.q.setValue (record.q, juce::dontSendNotification);
        // A Q set from outside would otherwise still show the last one turned by hand.
        band.qValue->setText (juce::String (band.q.getValue(), 2), juce::dontSendNotification);
        band.enable.setToggleState (record.enabled, juce::dontSendNotification);
    }

    for (int i = 0; i < EQPresets::numGraphicBands; ++i)
    {
        graphicFaders[(size_t) i].setValue (processor.graphicGainDb[(size_t) i], juce::dontSendNotification);
        writeGraphicLabel (i);
    }

    // The on/off state may have been switched by a mapping or a session too.
    const auto on = processor.enabled.load();
    eqButton.setToggleState (on, juce::dontSendNotification);
    // The same dimming as in setEqEnabled, applied without writing the flag back.
    setAlpha (on ? 1.0f : 0.4f);

    // The mode may have changed above, so the body has to be laid out again even at the same size.
    resized();
    repaint();
}

// Turns the tail of a control id into the component behind it: "gain_2" gives band 2's gain knob,
// "ben_2" its enable button and "enable" the main switch. The result still belongs to the panel,
// and null means there is no such control.
juce::Component* EQPanel::findControlForParameter (const juce::String& suffix)
{
    if (suffix == "enable")
        return &eqButton;

    const auto inBands = [] (int n) { return n >= 0 && n < EQPresets::numBands; };

    // The parser's result is negative when the prefix does not fit, which lets the next one be
    // tried. A fitting prefix with an index out of range ends the search with null, so the band
    // array is never read past its end.
    if (auto n = parseIndexedSuffix (suffix, "gain_"); n >= 0)
        return inBands (n) ? &bands[(size_t) n].gain : nullptr;

    if (auto n = parseIndexedSuffix (suffix, "freq_"); n >= 0)
        return inBands (n) ? &bands[(size_t) n].freq : nullptr;

    if (auto n = parseIndexedSuffix (suffix, "ben_"); n >= 0)
        return inBands (n) ? &bands[(size_t) n].enable : nullptr;

    if (auto n = parseIndexedSuffix (suffix, "q_"); n >= 0)
        return inBands (n) ? &bands[(size_t) n].q : nullptr;

    if (auto n = parseIndexedSuffix (suffix, "geq_"); n >= 0 && n < EQPresets::numGraphicBands)
        return &graphicFaders[(size_t) n];

    return nullptr;
}

//==================================================================================================
void EQPanel::mouseDown (const juce::MouseEvent& e)
{
    handleExpandTogglePress (*this, e, expanded, onLayoutChanged);
}

//==================================================================================================
void EQPanel::resized()
{
    const auto w = getWidth(), h = getHeight();

    // Below 20 px in either direction the earlier bounds stay as they are.
    if (w < 20 || h < 20)
        return;

    const auto cw = juce::jmax (w - 12, 0);
    // The header takes at most 28 px and shrinks with the panel: h = 200 gives hh = 28 and bh =
    // 22, so the button starts at 6 + 3 = 9; h = 30 gives 18 and 16, so it starts at 7.
    const auto hh = juce::jmin (juce::jmax (h - 12, 0), 28);
    const auto bh = juce::jmin (hh - 2, 22);

    eqButton.setBounds (6, 6 + (hh - bh) / 2, juce::jmin (cw - 28, 40), bh);

    // These five get no area in either state; only their visibility follows expanded.
    for (auto* hidden : { &parametricButton, &graphicButton, &initButton, &saveButton, &loadButton })
    {
        hidden->setBounds ({});
        hidden->setVisible (expanded);
    }

    if (! expanded)
    {
        for (juce::Component* c : { (juce::Component*) &presetButton, (juce::Component*) &previousButton,
                                    (juce::Component*) &nextButton, (juce::Component*) &modeSwitch })
            c->setBounds ({});

        // Collapsed, only the EQ button keeps its place, so the body controls must be cleared
        // before leaving.
        hideBodyControls();
        return;
    }

    layoutHeader (cw, hh, bh);

    const auto headerBottom = hh + 6;
    // Leaves up to 4 px between header and body. With h = 200 the header ends at 34, the body
    // starts at 38 and is 200 - 6 - 38 = 156 px high.
    const auto bodyTop = headerBottom + juce::jmin (juce::jmax (h - headerBottom, 0), 4);
    const juce::Rectangle<int> body (6, bodyTop, cw, juce::jmax (h - 6 - bodyTop, 0));

    // Has to come before the layout call: each of the two layouts places only its own controls, so
    // those of the other mode vanish only because they are cleared here first.
    hideBodyControls();

    if (graphicMode)
        layoutGraphic (body, cw);
    else
        layoutParametric (body, cw);
}

void EQPanel::layoutHeader (int cw, int hh, int bh)
{
    const auto right = 6 + cw;
    // The row is measured from the EQ button's right edge, so resized must have placed that button
    // already.
    auto x = eqButton.getRight() + 4 + 6;
    const auto buttonHeight = getHeight() < 40 ? juce::jmax (hh - 2, 0) : 26;

    // Each width is limited to the room left in the row, down to zero, so a narrow panel squeezes
    // out the right-hand controls first. At cw = 788 the preset button spans 56 to 176 and the
    // arrows 182 to 200 and 200 to 218.
    presetButton.setBounds (x, 7, juce::jlimit (0, 120, right - x), buttonHeight);
    x = presetButton.getRight() + 6;
    previousButton.setBounds (x, 7, juce::jlimit (0, 18, right - x), buttonHeight);
    x = previousButton.getRight();
    nextButton.setBounds (x, 7, juce::jlimit (0, 18, right - x), buttonHeight);
    x = nextButton.getRight();

    // The captions beside the switch take 100 px on its left and about 96 on its right.
    const auto roomLeft = x + 100;
    const auto room = juce::jmax (right - x - 196, 0);
    // Continuing with cw = 788, right is 794 and x is 218: the room is 794 - 218 - 196 = 380, so
    // the switch keeps its 72 px and is centred at 318 + 154 = 472. Without room it shrinks to
    // nothing.
    const auto switchWidth = juce::jmin (72, room);
    modeSwitch.setBounds (roomLeft + (room - switchWidth) / 2, 8, switchWidth, juce::jmax (hh - 4, 0));
}

// Controls are taken off the panel by empty bounds, not by setVisible, so the layout methods bring
// them back just by giving them an area.
void EQPanel::hideBodyControls()
{
    for (auto& band : bands)
        for (juce::Component* c : { (juce::Component*) &band.gain, (juce::Component*) &band.freq,
                                    (juce::Component*) band.gainValue.get(), (juce::Component*) band.freqValue.get() })
            c->setBounds ({});

    for (auto& knob : trimKnobs)
        knob->setBounds ({});

    for (int i = 0; i < EQPresets::numGraphicBands; ++i)
    {
        graphicFaders[(size_t) i].setBounds ({});
        graphicValues[(size_t) i]->setBounds ({});
    }
}

void EQPanel::layoutGraphic (juce::Rectangle<int> body, int cw)
{
    const auto left = juce::jmin (cw, 34) + 6;
    // 34 px are kept free on each side of the faders. The integer division leaves any remainder
    // unused at the right, so all columns are equally wide.
    const auto columnWidth = juce::jmax (cw - 2 * 34, 0) / EQPresets::numGraphicBands;
    const auto faderTop = body.getY() + 18;
    // The 47 px are the 18 above the fader, a 1 px gap, the 11 px value label and 17 px left free
    // below. A body of 156 px gives faders of 109 px.
    const auto faderHeight = juce::jmax (body.getHeight() - 47, 0);

    for (int i = 0; i < EQPresets::numGraphicBands; ++i)
    {
        const auto x = left + i * columnWidth;
        graphicFaders[(size_t) i].setBounds (x + 1, faderTop, juce::jmax (columnWidth - 2, 0), faderHeight);
        graphicValues[(size_t) i]->setBounds (x, faderTop + faderHeight + 1, columnWidth, 11);
    }
}

void EQPanel::layoutParametric (juce::Rectangle<int> body, int cw)
{
    const auto column = cw / 8;
    // Leaves 8 px between neighbouring knobs, but never goes below an 8 px knob in very narrow
    // columns.
    const auto widthLimit = column <= 16 ? 8 : column - 8;
    // Two knobs are stacked in each column, so each gets half the height left after 62 px for
    // margins and labels. At cw = 788 and a body of 156 px the column is 98 and the width limit
    // 90, but (156 - 62) / 2 = 47 decides. The last cap is 60 px.
    const auto a = juce::jmin (widthLimit, juce::jmax ((body.getHeight() - 10 - 52) / 2, 8), 60);
    const auto top = body.getY() + 10;

    for (int b = 0; b < EQPresets::numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        const auto colour = bandColour (b);
        const auto x = 6 + b * column;

        for (auto* knob : { &band.gain, &band.freq })
        {
            knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob->setComponentID ("dots");
            knob->setColour (juce::Slider::thumbColourId, colour);
        }

        // Each row is placed from the one above, so the order matters. With a body top of 38 and a
        // = 47 the gain knob spans 54 to 101, its label starts at 109, the frequency knob spans
        // 131 to 178 and its label ends at 192, 2 px above the body's end at 194.
        band.gain.setBounds (x + (column - a) / 2, top + 6, a, a);
        band.gainValue->setBounds (x + 7, band.gain.getBottom() + 8, column - 2, 14);
        band.freq.setBounds (x + (column - a) / 2, band.gainValue->getY() + 22, a, a);
        band.freqValue->setBounds (x + 7, band.freq.getBottom(), column - 2, 14);

        band.gainValue->setColour (juce::Label::textColourId, colour.withAlpha ((juce::uint8) 0xe6));
        band.freqValue->setColour (juce::Label::textColourId, colour.withAlpha ((juce::uint8) 0xcc));
    }

    const auto trimWidth = juce::jmin (column - 2, 54);

    for (int g = 0; g < 4; ++g)
    {
        // Each trim sits on the line between bands 2g and 2g + 1. With 98 px columns, g = 1 gives
        // 6 + 3 x 98 = 300, where band 3 begins, and a 54 px knob then starts at 273.
        const auto boundary = 6 + (2 * g + 1) * column;
        trimKnobs[(size_t) g]->setBounds (boundary - trimWidth / 2, top + a / 4 + 6, trimWidth, a);
    }
}
