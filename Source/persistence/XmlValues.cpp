#include "persistence/XmlValues.h"

#include <cmath>
#include <limits>

namespace XmlValues
{
    float readReal (const juce::XmlElement& element, const juce::String& name, float fallback)
    {
        if (! element.hasAttribute (name))
            return fallback;

        const auto value = element.getDoubleAttribute (name);

        // Checked before the cast: a double beyond a float's range has no float to become.
        if (! std::isfinite (value) || std::abs (value) > (double) std::numeric_limits<float>::max())
            return fallback;

        return (float) value;
    }

    int readInteger (const juce::XmlElement& element, const juce::String& name, int fallback)
    {
        return element.hasAttribute (name) ? leadingInteger (element.getStringAttribute (name)) : fallback;
    }

    int leadingInteger (const juce::String& text) noexcept
    {
        constexpr auto limit = (juce::int64) std::numeric_limits<int>::max() + 1;

        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';

        if (*p == '-' || *p == '+')
            ++p;

        juce::int64 magnitude = 0;

        for (; *p >= '0' && *p <= '9'; ++p)
            magnitude = juce::jmin (limit, magnitude * 10 + (juce::int64) (*p - '0'));

        const auto value = negative ? -magnitude : magnitude;
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), value);
    }
}
