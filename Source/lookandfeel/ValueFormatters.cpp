/*
 * Turns decibels, hertz and seconds into short display text, each function depending on its
 * argument alone.
 */
#include "lookandfeel/ValueFormatters.h"

#include <cmath>

juce::String formatDecibels (double decibels)
{
    return (decibels > 0.0 ? "+" : "") + juce::String (decibels, 1) + " dB";
}

juce::String formatFrequency (double hertz)
{
    // Compares the magnitude, so -2200 also reads in kilohertz, as "-2.2 kHz".
    if (std::abs (hertz) >= 1000.0)
        return juce::String (hertz / 1000.0, 1) + " kHz";

    return juce::String (juce::roundToInt (hertz)) + " Hz";
}

juce::String formatMinutesSeconds (double seconds)
{
    // Beyond an int64 no track lasts; the cap only keeps the conversion defined.
    const auto whole = std::isfinite (seconds) && seconds > 0.0 ? (juce::int64) juce::jmin (seconds, 9.0e15) : (juce::int64) 0;
    // For 3725.8 seconds, whole is 3725, giving "62:05".
    return juce::String (whole / 60).paddedLeft ('0', 2) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}
