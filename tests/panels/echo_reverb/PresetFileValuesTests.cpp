/*
 * Pins down how numbers in preset files are read: the leading number of a text first, then the
 * default and range rules on top of it.
 */
#include "panels/echo_reverb/PresetFileValues.h"
#include "persistence/XmlValues.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (PresetFileValues, NumbersAreReadLikeTheFrameworkButNeverOverflow)
{
    // Reading stops at the first character that does not fit, so "12.7abc" gives 12.7 and text
    // without a leading number gives 0.
    const std::pair<const char*, double> finite[] {
        { "0.5", 0.5 },  { "  1e3", 1000.0 }, { "+2", 2.0 },   { "-0.25", -0.25 }, { "12.7abc", 12.7 },
        { "abc", 0.0 },  { "", 0.0 },          { ".5", 0.5 },
    };

    for (auto& [text, expected] : finite)
        EXPECT_DOUBLE_EQ (XmlValues::leadingNumber (text), expected) << text;

    EXPECT_TRUE (std::isnan (XmlValues::leadingNumber ("nan")));
    EXPECT_TRUE (std::isinf (XmlValues::leadingNumber ("-inf")));
    EXPECT_FALSE (std::isfinite (XmlValues::leadingNumber ("00000000000000405E370267171564211.0")));
    EXPECT_FALSE (std::isfinite (XmlValues::leadingNumber ("1e999")));

    juce::XmlElement xml ("DelayPreset");
    xml.setAttribute ("huge", "405E370267171564211");
    xml.setAttribute ("digits", "99999999999999999999999");
    xml.setAttribute ("fraction", "12.9");
    xml.setAttribute ("word", "twelve");

    // The exponent overflows to infinity, which counts as unusable: the default 375 is returned,
    // not the upper limit 2000.
    EXPECT_EQ (PresetFileValues::number (xml, "huge", 375.0, 1.0, 2000.0), 375.0);
    EXPECT_EQ (PresetFileValues::number (xml, "missing", 375.0, 1.0, 2000.0), 375.0);
    // Too many digits for an int end at the upper limit 19, not at the default 12; a fraction is
    // cut, 12.9 to 12.
    EXPECT_EQ (PresetFileValues::integer (xml, "digits", 12, 1, 19), 19);
    EXPECT_EQ (PresetFileValues::integer (xml, "fraction", 8, 1, 19), 12);
    EXPECT_EQ (PresetFileValues::integer (xml, "word", 8, 1, 19), 1) << "not a number reads as 0, then the range";
    EXPECT_EQ (PresetFileValues::integer (xml, "missing", 8, 1, 19), 8);
}
