#pragma once

#include <juce_core/juce_core.h>

/** "+3.0 dB", "0.0 dB", "-6.5 dB": one decimal, a plus sign only above zero. */
juce::String formatDecibels (double decibels);

/** "2.2 kHz" from 1000 Hz up (one decimal), otherwise the rounded value in Hz ("100 Hz"). */
juce::String formatFrequency (double hertz);

/** "03:07": whole minutes (not wrapped at 60) and seconds, each with at least two digits; fractions
    are dropped, and negative or non-finite times read as 00:00. */
juce::String formatMinutesSeconds (double seconds);
