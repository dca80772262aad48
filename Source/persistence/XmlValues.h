#pragma once

#include <juce_core/juce_core.h>


/** Reading numbers from the attributes of the program's own XML files, which may have been
    damaged or edited by hand. Both readers give the fallback when the attribute is missing. */
namespace XmlValues
{
    /** A real attribute as a float. "nan", "inf" and numbers beyond the range of a float count as
        missing, so that no such value can reach a processor; text that is no number reads as 0. */
    float readReal (const juce::XmlElement& element, const juce::String& name, float fallback);

    /** An integer attribute read the C way: leading spaces, an optional sign and the digits that
        follow ("3abc" is 3, "abc" is 0). Numbers beyond an int are held at its limits. */
    int readInteger (const juce::XmlElement& element, const juce::String& name, int fallback);

    /** The number at the start of a text after any spaces, as a file holds it or a user typed
        it: "+3.0 dB" is 3, text without a number is 0. "nan" reads as NaN, and "inf" or a number
        too large for a double as an infinity, so callers refuse them with std::isfinite; a number
        too small for a double is 0. Read here rather than by the framework, whose exponent and
        digit accumulators overflow on a long run of digits. */
    double leadingNumber (const juce::String& text);

    /** The leading integer of a text, as readInteger reads it. */
    int leadingInteger (const juce::String& text) noexcept;
}
