#pragma once

#include "lookandfeel/ValueFormatters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>

/** The console's rotary control: a title, a knob drawn by the look-and-feel, and a value read-out
    in a recessed slot that a double-click turns into an editor for typing an exact value.
    Owners that change the value without notification call updateValueLabel afterwards. */
class KnobComponent : public juce::Component
{
public:
    KnobComponent (const juce::String& title, double minimum, double maximum, double defaultValue,
                   const juce::String& unitText);
    ~KnobComponent() override;

    /** The knob. Setting its onValueChange replaces the read-out refresh. */
    juce::Slider& getSlider() noexcept { return slider; }

    /** Rewrites the read-out from the slider value and lays it out again to fit the new text. */
    void updateValueLabel();

    /** Each value change runs the action with the new value, then refreshes the read-out. */
    void setValueAction (std::function<void (double)> action);

    /** Replaces the built-in read-out text with the formatter's, and refreshes at once. */
    void setValueFormatter (std::function<juce::String (double)> formatter);

    /** Inactive: the ring dimmed and both labels faded to 30 %; the knob itself stays opaque. */
    void setActive (bool shouldBeActive);

    void setLabelColours (juce::Colour titleColour, juce::Colour valueColour);

    /** The dotted-ring knob style, with the given thumb colour or, by default, the palette's ring colour. */
    void setDotsStyle (juce::Colour thumbColour = {});

    /** Takes the read-out's text as a typed value: rejected when it is no number, else clamped
        into the range and set with notification. Called when the read-out's editor closes. */
    void applyTypedValue();

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================================
    /** The read-out. Escape in its editor must not count as typing the text shown, which is
        formatted ("1.5k") and would read back as another value; it records that the edit was
        abandoned so the knob leaves the value alone. */
    class ValueReadout : public juce::Label
    {
    public:
        bool takeEditAbandoned() noexcept { return std::exchange (editAbandoned, false); }

    protected:
        void textEditorEscapeKeyPressed (juce::TextEditor& editor) override
        {
            editAbandoned = true;
            juce::Label::textEditorEscapeKeyPressed (editor);
        }

    private:
        bool editAbandoned = false;
    };

    juce::Label titleLabel;
    ValueReadout valueLabel;
    bool titleOnTop = false;            ///< title above the knob; takes effect at the next layout
    juce::Slider slider;
    juce::String unit;                  ///< appended after a space; empty for none
    std::function<juce::String (double)> valueFormatter;

private:
    juce::String readoutText (double value) const;
    void styleEditor (juce::TextEditor& editor);
    void editorClosed();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobComponent)
};

/** A knob without a unit. */
std::unique_ptr<KnobComponent> makeKnobComponent (const juce::String& title, double minimum, double maximum,
                                                  double defaultValue);
