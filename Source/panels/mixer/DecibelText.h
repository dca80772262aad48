#pragma once

#include <juce_core/juce_core.h>

/** The decibel read-outs of the mixer's dials and the gains typed into them. */
namespace DecibelText
{
    /** One decimal, never "-0.0". */
    juce::String oneDecimal (double value);

    /** Typed text in dB back to a gain: "-inf" is silence, and a text without a usable number
        (no digits, or a run of them beyond a double) keeps the fallback. */
    double gainFromText (const juce::String& text, double fallback);
}
