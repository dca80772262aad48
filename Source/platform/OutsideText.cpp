#include "platform/OutsideText.h"

#include <cstring>
#include <limits>
#include <string>

namespace OutsideText
{
    namespace
    {
        bool isContinuation (unsigned char byte) noexcept { return (byte & 0xc0) == 0x80; }

        /** The length of the well-formed sequence that starts at `at`, or 0 when it is not one. The
            second byte's range is what rules out overlong forms (E0, F0), surrogates (ED) and code
            points past U+10FFFF (F4). */
        size_t sequenceLength (const unsigned char* at, size_t remaining) noexcept
        {
            const auto lead = at[0];

            if (lead >= 0x01 && lead <= 0x7f)
                return 1;

            size_t length = 0;
            unsigned char secondLow = 0x80, secondHigh = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)       { length = 2; }
            else if (lead == 0xe0)                  { length = 3; secondLow = 0xa0; }
            else if (lead == 0xed)                  { length = 3; secondHigh = 0x9f; }
            else if (lead >= 0xe1 && lead <= 0xef)  { length = 3; }
            else if (lead == 0xf0)                  { length = 4; secondLow = 0x90; }
            else if (lead >= 0xf1 && lead <= 0xf3)  { length = 4; }
            else if (lead == 0xf4)                  { length = 4; secondHigh = 0x8f; }
            else                                    { return 0; }

            if (remaining < length || at[1] < secondLow || at[1] > secondHigh)
                return 0;

            for (size_t i = 2; i < length; ++i)
                if (! isContinuation (at[i]))
                    return 0;

            return length;
        }

        juce::String latin1 (const unsigned char* bytes, size_t size)
        {
            std::string utf8;
            utf8.reserve (size * 2);

            for (size_t i = 0; i < size; ++i)
            {
                const auto byte = bytes[i];

                if (byte < 0x80)
                {
                    utf8 += (char) byte;
                }
                else
                {
                    utf8 += (char) (0xc0 | (byte >> 6));
                    utf8 += (char) (0x80 | (byte & 0x3f));
                }
            }

            return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
        }
    }

    bool isStrictUtf8 (const char* bytes, size_t size) noexcept
    {
        const auto* at = reinterpret_cast<const unsigned char*> (bytes);

        for (size_t i = 0; i < size;)
        {
            const auto length = sequenceLength (at + i, size - i);

            if (length == 0)
                return false;

            i += length;
        }

        return true;
    }

    juce::String fromBytes (const char* bytes, size_t size)
    {
        if (bytes == nullptr || size == 0)
            return {};

        if (const auto* zero = std::memchr (bytes, 0, size))
            size = (size_t) (static_cast<const char*> (zero) - bytes);

        // Past the framework's int sizes nothing real is text; cut rather than overflow the count.
        size = juce::jmin (size, (size_t) std::numeric_limits<int>::max() / 2);

        if (isStrictUtf8 (bytes, size))
            return juce::String::fromUTF8 (bytes, (int) size);

        return latin1 (reinterpret_cast<const unsigned char*> (bytes), size);
    }

    juce::String fromLatin1 (const char* bytes, size_t size)
    {
        if (bytes == nullptr || size == 0)
            return {};

        if (const auto* zero = std::memchr (bytes, 0, size))
            size = (size_t) (static_cast<const char*> (zero) - bytes);

        return latin1 (reinterpret_cast<const unsigned char*> (bytes), juce::jmin (size, (size_t) std::numeric_limits<int>::max() / 2));
    }

    juce::String fromTerminated (const char* bytes)
    {
        return bytes == nullptr ? juce::String() : fromBytes (bytes, std::strlen (bytes));
    }

    bool isStrict (const juce::String& text) noexcept
    {
        const auto* bytes = text.toRawUTF8();
        return isStrictUtf8 (bytes, std::strlen (bytes));
    }

    juce::StringArray strictOnly (const juce::StringArray& texts)
    {
        juce::StringArray kept;

        for (const auto& text : texts)
            if (isStrict (text))
                kept.add (text);

        return kept;
    }
}
