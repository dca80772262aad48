/*
 * Checks how XmlValues turns loosely written text into numbers: it reads the leading number and
 * ignores what follows. Text without a number gives 0, a missing attribute gives the caller's
 * fallback, and numbers out of range are handled differently by each function.
 */
#include "persistence/XmlValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (XmlValues, RealsAreReadFromTheirLeadingNumberAndUnusableOnesFallBack)
{
    struct Case
    {
        const char* text;
        float expected;
    };

    constexpr float fallback = -7.0f;
    // 1e39 is a valid double but lies beyond the largest float, about 3.4e38, so it falls back
    // just as nan does. The fallback of -7 equals no other expected value, so it cannot be
    // confused with the 0 for "abc".
    const Case cases[] = {
        { "375.0", 375.0f }, { "0.3100000023841858", 0.31f }, { " 2.5dB", 2.5f }, { "+3", 3.0f }, { "-0.5", -0.5f },
        { ".5", 0.5f }, { "5.", 5.0f }, { "1e3", 1000.0f }, { "abc", 0.0f }, { "", 0.0f }, { "--5", 0.0f },
        { "nan", fallback }, { "-inf", fallback }, { "infinity", fallback }, { "1e39", fallback },
        { "1e400", fallback }, { "1e6024998420", fallback }, { "-1e602499842643738", fallback } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::XmlElement element ("E");
        element.setAttribute ("v", c.text);
        EXPECT_FLOAT_EQ (XmlValues::readReal (element, "v", fallback), c.expected);
    }

    EXPECT_FLOAT_EQ (XmlValues::readReal (juce::XmlElement ("E"), "v", fallback), fallback) << "missing";
}

TEST (XmlValues, IntegersAreReadTheCWayAndHeldAtTheLimitsOfAnInt)
{
    struct Case
    {
        const char* text;
        int expected;
    };

    constexpr auto most = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
    // Reading stops at the first character that is not a digit, so 2.9 gives 2. 2147483648 is one
    // too many for an int and is held at 2147483647.
    const Case cases[] = {
        { "3", 3 }, { "3abc", 3 }, { "abc", 0 }, { "", 0 }, { "  -7", -7 }, { "+4", 4 }, { "2.9", 2 },
        { "2147483647", most }, { "2147483648", most }, { "99999999999999999999", most },
        { "-2147483648", least }, { "-99999999999", least } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (XmlValues::leadingInteger (c.text), c.expected);
    }

    EXPECT_EQ (XmlValues::readInteger (juce::XmlElement ("E"), "v", -1), -1) << "missing";
}

TEST (XmlValues, LeadingNumbersOfTypedTextMarkWhatIsNotFinite)
{
    const auto inf = std::numeric_limits<double>::infinity();

    // Overflow becomes an infinity of the same sign, while 1e-999 underflows to 0. Hexadecimal is
    // not read: 0x10 ends after its first zero.
    const std::pair<const char*, double> cases[] {
        { "+3.0 dB", 3.0 }, { "  -7.5", -7.5 }, { "12dB", 12.0 }, { ".5", 0.5 }, { "2.2 kHz", 2.2 },
        { "abc", 0.0 }, { "", 0.0 }, { "0x10", 0.0 }, { "+-3", 0.0 }, { "+", 0.0 }, { "-", 0.0 },
        { "inf", inf }, { "-inf", -inf }, { "Infinity", inf }, { "1e999", inf }, { "-1e999", -inf },
        { "77777e1076016222222222222222222", inf }, { "1e-999", 0.0 }, { "25000", 25000.0 },
    };

    for (auto& [text, expected] : cases)
        EXPECT_EQ (XmlValues::leadingNumber (text), expected) << "\"" << text << "\"";

    // NaN is unequal even to itself, so these cannot join the table above.
    for (const char* text : { "nan", "NaN", "-nan", "+nan(0x1)" })
        EXPECT_TRUE (std::isnan (XmlValues::leadingNumber (text))) << text;
}
