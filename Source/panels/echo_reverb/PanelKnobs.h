#pragma once

#include "lookandfeel/KnobComponent.h"

#include <memory>

/** The knob habits the echo and reverb panels share. */
namespace PanelKnobs
{
    /** A knob in the panels' style: title above, dotted ring, cream labels. */
    std::unique_ptr<KnobComponent> makeDotsKnob (const juce::String& title, double minimum, double maximum,
                                                 double defaultValue, const juce::String& unit,
                                                 const juce::String& tooltip);

    /** The knob's value. One that is not a finite number (typed "nan" or "inf") puts the knob back
        on the fallback, which is returned instead, so it never reaches the engine. */
    double valueOr (KnobComponent& knob, double fallback);

    /** Moves the knob without notification and refreshes its read-out. */
    void setSilently (KnobComponent& knob, double value);
}
