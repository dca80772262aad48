/*
 * Attribute text becomes a number in two steps: a reader returns the fallback if the attribute is
 * absent, otherwise it passes the text to the matching parser. Reals are parsed as a double and
 * narrowed after a range check; integers are gathered in 64 bits and clamped. No state is kept
 * between calls.
 */
#include "persistence/XmlValues.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace XmlValues
{
    float readReal (const juce::XmlElement& element, const juce::String& name, float fallback)
    {
        if (! element.hasAttribute (name))
            return fallback;

        const auto value = leadingNumber (element.getStringAttribute (name));

        // Checked before the cast: a double beyond a float's range has no float to become.
        if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
            return fallback;

        return (float) value;
    }

    double leadingNumber (const juce::String& text)
    {
        const auto utf8 = text.trimStart().toStdString();
        const auto* start = utf8.data();
        const auto* end = start + utf8.size();
        const bool negative = start != end && *start == '-';

        // std::from_chars takes no leading plus, so the sign is stripped here and applied again at
        // the return.
        if (start != end && (*start == '-' || *start == '+'))
            ++start;

        // std::from_chars would still accept a minus here, so without this check "--3" would read
        // as 3.
        if (start != end && (*start == '-' || *start == '+'))
            return 0.0;

        double magnitude = 0.0;
        const auto [rest, error] = std::from_chars (start, end, magnitude, std::chars_format::general);

        if (error == std::errc::invalid_argument)
            return 0.0;

        // The magnitude is left untouched in this case, but rest still marks the number's end, so
        // its text decides: "1e-400" gives 0, "1e400" infinity, which readReal turns into the
        // fallback.
        if (error == std::errc::result_out_of_range)
        {
            // Beyond a double either way: a negative exponent means it was too small to matter.
            const std::string number (start, rest);
            const auto exponent = number.find_first_of ("eE");
            const bool tiny = exponent != std::string::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
            magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        }

        return negative ? -magnitude : magnitude;
    }

    int readInteger (const juce::XmlElement& element, const juce::String& name, int fallback)
    {
        return element.hasAttribute (name) ? leadingInteger (element.getStringAttribute (name)) : fallback;
    }

    int leadingInteger (const juce::String& text) noexcept
    {
        // One past the largest int, 2147483648, so that "-2147483648" keeps its exact value.
        constexpr auto limit = (juce::int64) std::numeric_limits<int>::max() + 1;

        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        juce::int64 magnitude = 0;

        // Capping at every digit keeps the sum at or below 21474836489, so no run of digits can
        // overflow 64 bits.
        for (; *p >= '0' && *p <= '9'; ++p)
            magnitude = juce::jmin (limit, magnitude * 10 + (juce::int64) (*p - '0'));

        const auto value = negative ? -magnitude : magnitude;
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), value);
    }
}
