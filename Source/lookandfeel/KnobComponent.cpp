/*
 * Builds a knob from three children, a title, a rotary slider and a read-out, and keeps the
 * read-out in step with the slider. The slider holds the value: a drag fires its onValueChange,
 * which leads to updateValueLabel, and that formats the text and lays the parts out again. Typing
 * goes the other way: the editor opens with the plain number, and on closing editorClosed either
 * restores the formatted text or sends the typed number through applyTypedValue to the slider.
 */
#include "lookandfeel/KnobComponent.h"
#include "lookandfeel/DrawingHelpers.h"
#include "lookandfeel/ThemePalette.h"
#include "persistence/XmlValues.h"

#include <cmath>

namespace
{
    constexpr int titleHeight = 13;
    constexpr int readoutHeight = 15;

    juce::Font readoutFont()
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), "Bold", 11.0f);
    }

    /** Typed text that reads as 0 only counts when it really says zero (or nothing). */
    bool spellsZero (const juce::String& text)
    {
        return text.containsOnly ("0.");
    }
}

KnobComponent::KnobComponent (const juce::String& title, double minimum, double maximum, double defaultValue,
                              const juce::String& unitText)
    : unit (unitText)
{
    addAndMakeVisible (slider);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // The range goes in before the value, because the slider clamps what it is given; the interval
    // of 0 leaves it continuous.
    slider.setRange (minimum, maximum, 0.0);
    slider.setValue (defaultValue, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);

    addAndMakeVisible (titleLabel);
    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, ThemePalette::text.withAlpha ((juce::uint8) 0xd9));
    titleLabel.setFont (juce::Font (uiTypefaceName(), "Bold", 10.0f));

    addAndMakeVisible (valueLabel);
    valueLabel.setComponentID ("valueLabel");
    valueLabel.setJustificationType (juce::Justification::centred);
    valueLabel.setColour (juce::Label::textColourId, ThemePalette::text);
    valueLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    valueLabel.setFont (readoutFont());
    // A double-click opens the editor, a single click does not, and losing the focus keeps the
    // typed text instead of discarding it.
    valueLabel.setEditable (false, true, false);

    valueLabel.onTextChange = [this] { resized(); repaint(); };
    valueLabel.onEditorShow = [this]
    {
        if (auto* editor = valueLabel.getCurrentTextEditor())
            styleEditor (*editor);
    };
    valueLabel.onEditorHide = [this] { editorClosed(); };

    slider.onValueChange = [this] { updateValueLabel(); };

    updateValueLabel();
}

KnobComponent::~KnobComponent() = default;

juce::String KnobComponent::readoutText (double v) const
{
    if (valueFormatter)
        return valueFormatter (v);

    juce::String text;

    // Tested on the magnitude, so negative values take the same form: 1500 reads "1.5k", -12.9
    // reads "-12" because the cast drops the fraction, and 0.5 reads "0.50".
    if (std::abs (v) >= 1000.0)
        text = juce::String (v / 1000.0, 1) + "k";
    else if (std::abs (v) >= 10.0)
        text = juce::String ((int) v);
    else
        text = juce::String (v, 2);

    if (unit.isNotEmpty())
        text << ' ' << unit;

    return text;
}

void KnobComponent::setValueAction (std::function<void (double)> action)
{
    // Takes the place of the constructor's handler, so it has to refresh the read-out itself. The
    // action is called unchecked and must not be empty.
    slider.onValueChange = [this, action = std::move (action)]
    {
        action (slider.getValue());
        updateValueLabel();
    };
}

void KnobComponent::updateValueLabel()
{
    const auto text = readoutText (slider.getValue());

    if (text == valueLabel.getText())
        return;

    // Set silently, so the owner's listeners stay quiet; the width has to follow by hand.
    valueLabel.setText (text, juce::dontSendNotification);
    resized();
    repaint();
}

void KnobComponent::setValueFormatter (std::function<juce::String (double)> formatter)
{
    valueFormatter = std::move (formatter);
    updateValueLabel();
}

void KnobComponent::setActive (bool shouldBeActive)
{
    setAlpha (1.0f);
    slider.getProperties().set ("ringDimmed", ! shouldBeActive);

    const auto labelAlpha = shouldBeActive ? 1.0f : 0.3f;
    titleLabel.setAlpha (labelAlpha);
    valueLabel.setAlpha (labelAlpha);

    slider.repaint();
    repaint();
}

void KnobComponent::setLabelColours (juce::Colour titleColour, juce::Colour valueColour)
{
    titleLabel.setColour (juce::Label::textColourId, titleColour);
    valueLabel.setColour (juce::Label::textColourId, valueColour);
    repaint();
}

void KnobComponent::setDotsStyle (juce::Colour thumbColour)
{
    slider.setComponentID ("dots");
    // A default-constructed colour has an ARGB of 0 and stands for none given, so the palette's
    // ring colour is used.
    slider.setColour (juce::Slider::thumbColourId,
                      thumbColour.getARGB() == 0 ? ThemePalette::knobRing : thumbColour);

    // These overwrite what setLabelColours set, so call that one afterwards to keep other colours.
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe8dcc8));
    valueLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe8dcc8));
}

void KnobComponent::styleEditor (juce::TextEditor& editor)
{
    editor.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff020604));
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffff9800));
    editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3a2d14));
    // The slider's own value replaces the read-out text: 1523.25 shows as "1.5k" but is edited as
    // "1523.2500", so Return without typing does not read the shortened text back.
    editor.setText (juce::String (slider.getValue(), 4), false);
    editor.applyFontToAllText (editor.getFont());
    editor.selectAll();
}

void KnobComponent::editorClosed()
{
    // Reading the flag also clears it, so one Escape does not affect the next edit.
    if (valueLabel.takeEditAbandoned())
        updateValueLabel();
    else
        applyTypedValue();
}

void KnobComponent::applyTypedValue()
{
    const auto typed = valueLabel.getText();
    const auto x = XmlValues::leadingNumber (typed);

    // "nan" and "inf" parse as numbers, and NaN would pass the clamp below.
    if (! std::isfinite (x) || (x == 0.0 && ! spellsZero (typed)))
    {
        updateValueLabel();
        return;
    }

    slider.setValue (juce::jlimit (slider.getMinimum(), slider.getMaximum(), x), juce::sendNotificationSync);
    // Needed even after the set: with a maximum of 1000 already reached, typing 2000 clamps to the
    // same value, the slider reports no change, and the typed text would stay.
    updateValueLabel();
}

void KnobComponent::paint (juce::Graphics& g)
{
    // Drawn by the parent, so it lies beneath the label, whose transparent background lets it
    // show.
    if (valueLabel.isVisible() && valueLabel.getWidth() > 0)
    {
        const auto area = valueLabel.getBounds().toFloat();
        drawRecessedSlot (g, area, 0.08f * area.getWidth(), 1.5f);
    }
}

void KnobComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (w < 8 || h < 8)
        return;

    // With the title below, 60 by 100 px gives t = 13 and space = 87: the read-out sits at y 72,
    // knobSpace is 70, and the knob is 60 px at y 5.
    const auto t = juce::jmin (h, titleHeight);
    const auto rest = h - t;
    titleLabel.setBounds (0, titleOnTop ? 0 : rest, w, t);

    const auto gap = titleOnTop ? juce::jmin (rest, 4) : 0;
    const auto space = rest - gap;
    const auto top = titleOnTop ? t + gap : 0;

    const auto text = valueLabel.getText();
    int readoutWidth = juce::jmin (w, 50);

    if (text.isNotEmpty())
    {
        // Measured in the label's own font, plus 18 px of room at the sides.
        const auto wanted = (int) std::ceil (readoutFont().getStringWidthFloat (text)) + 18;
        readoutWidth = wanted < 20 ? 20 : juce::jmin (wanted, w);
    }

    const auto readout = juce::jmin (space, readoutHeight);
    valueLabel.setBounds ((w - readoutWidth) / 2, top + space - readout, readoutWidth, readoutHeight);

    // A 2 px gap above the read-out; the knob keeps to 8..72 px.
    const auto knobSpace = juce::jmax (space - readout - 2, 0);
    const auto size = juce::jlimit (8, 72, juce::jmin (knobSpace, w));
    slider.setBounds ((w - size) / 2, top + (knobSpace - size) / 2, size, size);
}

std::unique_ptr<KnobComponent> makeKnobComponent (const juce::String& title, double minimum, double maximum,
                                                  double defaultValue)
{
    return std::make_unique<KnobComponent> (title, minimum, maximum, defaultValue, juce::String());
}
