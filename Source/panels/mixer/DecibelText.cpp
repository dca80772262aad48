/*
 * Formats decibel values for display and turns typed decibels into linear gains.
 */
#include "panels/mixer/DecibelText.h"

#include "persistence/XmlValues.h"

#include <cmath>

namespace DecibelText
{
    juce::String oneDecimal (double value)
    {
        // Adding 0.0 turns negative zero positive: -0.04 rounds to -0.0 and prints as "0.0".
        return juce::String (std::round (value * 10.0) / 10.0 + 0.0, 1);
    }

    double gainFromText (const juce::String& text, double fallback)
    {
        const auto t = text.trim();
        if (t.startsWithIgnoreCase ("-inf"))
            return 0.0;

        const auto number = t.trimCharactersAtStart ("+").initialSectionContainingOnly ("0123456789.-");
        if (number.isEmpty() || number == "-" || number == ".")
            return fallback;

        // For "+6 dB" only "6" gets here, giving about 1.995.
        const auto decibels = XmlValues::leadingNumber (number);
        return std::isfinite (decibels) ? std::pow (10.0, decibels / 20.0) : fallback;
    }
}
