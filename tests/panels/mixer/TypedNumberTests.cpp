/*
 * Checks TypedNumber::leading against a table of typed texts: a unit after the number is ignored,
 * text with no leading number gives 0, and a number too large for a double gives infinity with its
 * sign.
 */
#include "panels/mixer/TypedNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (TypedNumber, ReadsTheLeadingNumberAndMarksWhatIsNotFinite)
{
    const auto inf = std::numeric_limits<double>::infinity();

    const std::pair<const char*, double> cases[] {
        { "+3.0 dB", 3.0 }, { "  -7.5", -7.5 }, { "12dB", 12.0 }, { ".5", 0.5 }, { "2.2 kHz", 2.2 },
        { "abc", 0.0 }, { "", 0.0 }, { "0x10", 0.0 }, { "+-3", 0.0 }, { "+", 0.0 }, { "-", 0.0 },
        { "inf", inf }, { "-inf", -inf }, { "Infinity", inf }, { "1e999", inf }, { "-1e999", -inf },
        { "77777e1076016222222222222222222", inf }, { "1e-999", 0.0 }, { "25000", 25000.0 },
    };

    for (auto& [text, expected] : cases)
        EXPECT_EQ (TypedNumber::leading (text), expected) << "\"" << text << "\"";

    // NaN compares unequal even to itself, so these texts cannot sit in the table above.
    for (const char* text : { "nan", "NaN", "-nan", "+nan(0x1)" })
        EXPECT_TRUE (std::isnan (TypedNumber::leading (text))) << text;
}
