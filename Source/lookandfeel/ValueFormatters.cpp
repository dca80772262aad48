#include "lookandfeel/ValueFormatters.h"

#include <cmath>

juce::String formatDecibels (double decibels)
{
    return (decibels > 0.0 ? "+" : "") + juce::String (decibels, 1) + " dB";
}

juce::String formatFrequency (double hertz)
{
    if (std::abs (hertz) >= 1000.0)
        return juce::String (hertz / 1000.0, 1) + " kHz";

    return juce::String (juce::roundToInt (hertz)) + " Hz";
}
