#pragma once

#include <juce_core/juce_core.h>

/** "+3.0 dB", "0.0 dB", "-6.5 dB": one decimal, a plus sign only above zero. */
juce::String formatDecibels (double decibels);

/** "2.2 kHz" from 1000 Hz up (one decimal), otherwise the rounded value in Hz ("100 Hz"). */
juce::String formatFrequency (double hertz);
