/*
 * Parses the number at the start of free text with std::from_chars and turns its error codes into
 * 0 or an infinity.
 */
#include "panels/mixer/TypedNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace TypedNumber
{
    double leading (const juce::String& text)
    {
        const auto utf8 = text.trimStart().toStdString();
        const auto* begin = utf8.data();
        const auto* end = begin + utf8.size();

        // from_chars takes no leading plus, so it is stepped over; "+-3" keeps its plus and so
        // reads as 0.
        if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-')
            ++begin;

        double value = 0.0;
        const auto [stop, error] = std::from_chars (begin, end, value, std::chars_format::general);

        if (error == std::errc::invalid_argument)
            return 0.0;

        // On this error value was not written, so the result comes from the text: "1e-400" gives
        // 0, "-1e400" minus infinity.
        if (error == std::errc::result_out_of_range)
        {
            // Either too large or too small for a double: a negative exponent means it was tiny.
            const std::string number (begin, stop);
            const auto exponent = number.find_first_of ("eE");

            if (exponent != std::string::npos && exponent + 1 < number.size() && number[exponent + 1] == '-')
                return 0.0;

            const auto infinity = std::numeric_limits<double>::infinity();
            return *begin == '-' ? -infinity : infinity;
        }

        return value;
    }
}
