#pragma once

#include <juce_core/juce_core.h>

#include <optional>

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

    /** The leading decimal number of a text ("2.5dB" is 2.5, "abc" is 0); none when it lies
        beyond the range of a double. "nan" and "inf" are read as such. */
    std::optional<double> leadingReal (const juce::String& text);

    /** The leading integer of a text, as readInteger reads it. */
    int leadingInteger (const juce::String& text) noexcept;
}
