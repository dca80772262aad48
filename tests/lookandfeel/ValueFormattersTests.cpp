/*
 * Checks that formatMinutesSeconds cuts fractions off instead of rounding, lets the minutes run
 * past 59, and gives 00:00 for negative or non-finite input.
 */
#include "lookandfeel/ValueFormatters.h"

#include <gtest/gtest.h>

#include <limits>

TEST (ValueFormatters, MinutesAndSecondsDropFractionsAndNeverWrapTheMinutes)
{
    // 6005 seconds are 100 minutes and 5 seconds, so the minutes may take three digits.
    const struct { double seconds; const char* text; } cases[] = {
        { 0.0, "00:00" },
        { 187.9, "03:07" },
        { 59.999, "00:59" },
        { 60.0, "01:00" },
        { 3600.0, "60:00" },
        { 6005.0, "100:05" },
        { -4.0, "00:00" },
        { std::numeric_limits<double>::quiet_NaN(), "00:00" },
        { std::numeric_limits<double>::infinity(), "00:00" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatMinutesSeconds (c.seconds), c.text) << c.seconds;
}
