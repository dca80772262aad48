/*
 * Typed gain text is turned into a linear factor, with the value passed in as the fallback, and
 * decibels are rounded to one decimal for display.
 */
#include "panels/mixer/DecibelText.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (DecibelText, TypedGainsReadAsDecibels)
{
    // The factor is 10^(dB/20), so -20 dB gives 0.1 and +6 dB gives 1.995; "-inf" stands for
    // silence, a factor of 0.
    const struct { const char* typed; double gain; } cases[] {
        { "-6.0 dB", 0.501 }, { "+6", 1.995 }, { " 0 dB ", 1.0 }, { "-20", 0.1 }, { ".5dB", 1.059 },
        { "-inf", 0.0 }, { "-INF dB", 0.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (DecibelText::gainFromText (c.typed, 0.7), c.gain, 0.001) << c.typed;
}

TEST (DecibelText, TextWithoutAUsableNumberKeepsTheValue)
{
    // Four hundred nines exceed the largest double, about 1.8e308, so the text has digits but no
    // finite value.
    const juce::String digitRun = juce::String::repeatedString ("9", 400);

    for (const auto& typed : { juce::String(), juce::String ("dB"), juce::String ("-"), juce::String ("."),
                               juce::String ("loud"), digitRun, "-" + digitRun })
        EXPECT_EQ (DecibelText::gainFromText (typed, 0.7), 0.7) << typed.substring (0, 12);
}

TEST (DecibelText, OneDecimalNeverShowsMinusZero)
{
    EXPECT_EQ (DecibelText::oneDecimal (-0.04), "0.0");
    EXPECT_EQ (DecibelText::oneDecimal (-6.02), "-6.0");
    EXPECT_EQ (DecibelText::oneDecimal (2.96), "3.0");
}
