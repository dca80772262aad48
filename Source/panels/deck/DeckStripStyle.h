#pragma once

#include "lookandfeel/KnobComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The styling habits of the deck strip's parts, shared by the files the strip is built in. */
namespace DeckStripStyle
{
    /** The default monospaced face at a height. */
    juce::Font monoFont (float height, bool bold = false);

    void styleButton (juce::Button& button, const juce::String& tooltip, bool toggles, bool onMouseDown);

    void setButtonColours (juce::Button& button, juce::Colour off, juce::Colour on, juce::Colour textOff, juce::Colour textOn);

    /** A small dotted knob without title, its read-out made by the formatter. */
    std::unique_ptr<KnobComponent> makeStripKnob (double minimum, double maximum, double defaultValue,
                                                  std::function<juce::String (double)> formatter,
                                                  const juce::String& tooltip);
}
