/*
 * Turns raw bytes into juce::String so that the framework's UTF-8 reader is given well-formed
 * input. fromBytes and fromUnnamedEncoding cut the input at its first zero byte, cap its length
 * and put the rest through isStrictUtf8: what passes is used unchanged, what fails is re-encoded
 * into a std::string first. The strict test and the replacement of malformed runs both take their
 * sequence rules from leadByte, so they agree on which bytes belong together. withoutControls,
 * isStrict and strictOnly work on strings that already exist. No state is kept between calls.
 */
#include "platform/OutsideText.h"

#include <cstring>
#include <limits>
#include <string>

namespace OutsideText
{
    namespace
    {
        bool isContinuation (unsigned char byte) noexcept { return (byte & 0xc0) == 0x80; }

        /** What a lead byte of a sequence of more than one byte asks of the bytes after it: how
            many there are in all (0 for a byte that starts none), and the range of the second. */
        struct LeadByte
        {
            size_t length = 0;
            // The plain continuation range, which holds unless leadByte narrows it for a
            // particular lead.
            unsigned char secondLow = 0x80, secondHigh = 0xbf;
        };

        // ED must be tested before the E1..EF range that contains it, or surrogates would pass.
        // C0, C1 and F5..FF match no line and get length 0, as do ASCII and continuation bytes.
        LeadByte leadByte (unsigned char lead) noexcept
        {
            if (lead >= 0xc2 && lead <= 0xdf)       return { 2 };
            if (lead == 0xe0)                       return { 3, 0xa0 };
            if (lead == 0xed)                       return { 3, 0x80, 0x9f };
            if (lead >= 0xe1 && lead <= 0xef)       return { 3 };
            if (lead == 0xf0)                       return { 4, 0x90 };
            if (lead >= 0xf1 && lead <= 0xf3)       return { 4 };
            if (lead == 0xf4)                       return { 4, 0x80, 0x8f };
            return {};
        }

        /** The length of the well-formed sequence that starts at `at`, or 0 when it is not one. The
            second byte's range is what rules out overlong forms (E0, F0), surrogates (ED) and code
            points past U+10FFFF (F4). */
        size_t sequenceLength (const unsigned char* at, size_t remaining) noexcept
        {
            // Read without a check, so `remaining` must be at least 1; the loops that call this
            // stop at the end first.
            const auto lead = at[0];

            // Zero is left out here and starts no longer sequence either, so a zero byte makes the
            // input not strict.
            if (lead >= 0x01 && lead <= 0x7f)
                return 1;

            const auto [length, secondLow, secondHigh] = leadByte (lead);
            if (length == 0)
                return 0;

            // The length is compared first, so that at[1] is not read past the end when a lead
            // byte comes last.
            if (remaining < length || at[1] < secondLow || at[1] > secondHigh)
                return 0;

            for (size_t i = 2; i < length; ++i)
                if (! isContinuation (at[i]))
                    return 0;

            return length;
        }

        // Windows-1252's characters for 0x80..0x9F; the five it leaves undefined stay C1 controls.
        constexpr juce::juce_wchar windows1252High[32] {
            0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,
            0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f,
            0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,
            0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178
        };

        // Takes decoded characters, not raw bytes: byte 0x80 is a control when read as Latin-1 but
        // the euro sign when read as Windows-1252.
        bool isControl (juce::juce_wchar c) noexcept
        {
            return c < 0x20 || (c >= 0x7f && c <= 0x9f);
        }

        juce::juce_wchar windows1252 (unsigned char byte) noexcept
        {
            return byte >= 0x80 && byte <= 0x9f ? windows1252High[byte - 0x80] : (juce::juce_wchar) byte;
        }

        void appendUtf8 (std::string& utf8, juce::juce_wchar c)
        {
            // Four bytes hold the longest UTF-8 form. write() moves only the temporary pointer, so
            // `encoded` still marks the start; U+FFFD gives EF BF BD, length 3.
            char encoded[4] {};
            const auto length = juce::CharPointer_UTF8 (encoded).getBytesRequiredFor (c);
            juce::CharPointer_UTF8 (encoded).write (c);
            utf8.append (encoded, length);
        }

        juce::String windows1252Text (const unsigned char* bytes, size_t size)
        {
            std::string utf8;
            // No character of the table needs more than three bytes in UTF-8, so this is enough
            // for the worst case.
            utf8.reserve (size * 3);
            for (size_t i = 0; i < size; ++i)
                appendUtf8 (utf8, windows1252 (bytes[i]));
            return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
        }

        /** How many bytes of a malformed sequence belong together: its lead byte with the
            continuation bytes that could still have followed it, so that a sequence cut short is
            one replacement and a byte that can never start one is one of its own. */
        size_t malformedLength (const unsigned char* at, size_t remaining) noexcept
        {
            const auto lead = at[0];
            const auto [length, secondLow, secondHigh] = leadByte (lead);
            if (length == 0)
                return 1;

            // Starts at 1, so the caller's loop moves on whatever the bytes are. E2 82 41 gives 2:
            // one replacement, then the A is read by itself. ED A0 80 gives 1, as A0 is outside
            // ED's range, and the two bytes left are then replaced one by one.
            size_t taken = 1;
            if (taken < remaining && taken < length && at[1] >= secondLow && at[1] <= secondHigh)
                for (++taken; taken < remaining && taken < length && isContinuation (at[taken]);)
                    ++taken;

            return taken;
        }

        juce::String utf8WithReplacements (const unsigned char* bytes, size_t size)
        {
            std::string utf8;
            // The worst case is a replacement of three bytes for each byte of input.
            utf8.reserve (size * 3);

            for (size_t i = 0; i < size;)
            {
                if (const auto length = sequenceLength (bytes + i, size - i); length > 0)
                {
                    utf8.append (reinterpret_cast<const char*> (bytes + i), length);
                    i += length;
                }
                else
                {
                    appendUtf8 (utf8, 0xfffd);
                    i += malformedLength (bytes + i, size - i);
                }
            }

            return juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
        }

        // Byte values equal code points here, and those from 0x80 up take two bytes: E9 becomes C3
        // (C0 | 3) and A9 (80 | 29). As the text can double, callers cap the size at half of int's
        // maximum, which keeps the final cast in range.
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

    // Steps from sequence to sequence and stops at the first that is not well-formed. Empty input
    // is strict.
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

        // The cut comes before the strict test, which would otherwise fail on the zero byte and
        // send good UTF-8 to Latin-1.
        if (const auto* zero = std::memchr (bytes, 0, size))
            size = (size_t) (static_cast<const char*> (zero) - bytes);

        // Past the framework's int sizes nothing real is text; cut rather than overflow the count.
        size = juce::jmin (size, (size_t) std::numeric_limits<int>::max() / 2);

        if (isStrictUtf8 (bytes, size))
            return juce::String::fromUTF8 (bytes, (int) size);

        return latin1 (reinterpret_cast<const unsigned char*> (bytes), size);
    }

    juce::String fromUnnamedEncoding (const char* bytes, size_t size)
    {
        if (bytes == nullptr || size == 0)
            return {};

        if (const auto* zero = std::memchr (bytes, 0, size))
            size = (size_t) (static_cast<const char*> (zero) - bytes);

        // A quarter, not the half fromBytes uses: both fallbacks can write three bytes for one,
        // and three quarters of the maximum still fits an int.
        size = juce::jmin (size, (size_t) std::numeric_limits<int>::max() / 4);
        const auto* at = reinterpret_cast<const unsigned char*> (bytes);

        if (isStrictUtf8 (bytes, size))
            return juce::String::fromUTF8 (bytes, (int) size);

        // Tabs and line ends count as controls too, so one of them anywhere is enough to choose
        // the replacements.
        bool readsAsWindows1252 = true;
        for (size_t i = 0; i < size && readsAsWindows1252; ++i)
            readsAsWindows1252 = ! isControl (windows1252 (at[i]));

        // The bytes 80 35 read as a euro sign and a 5; 81 35 has an undefined byte, so it becomes
        // U+FFFD and a 5.
        return readsAsWindows1252 ? windows1252Text (at, size) : utf8WithReplacements (at, size);
    }

    juce::String withoutControls (const juce::String& text)
    {
        // A first pass looks for a control character, so that text without one is returned as it
        // came and nothing is rebuilt.
        bool any = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty() && ! any; ++p)
            any = isControl (*p);

        if (! any)
            return text;

        juce::String kept;
        // The result cannot outgrow the original: a character is kept, dropped or replaced by a
        // one-byte space.
        kept.preallocateBytes (text.getNumBytesAsUTF8());

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            // This test must precede isControl, which would drop these five. Each gives its own
            // space, so CR LF leaves two.
            if (c == '\t' || c == '\n' || c == '\r' || c == 0x0b || c == 0x0c)
                kept << ' ';
            else if (! isControl (c))
                kept << juce::String::charToString (c);
        }

        return kept;
    }

    // Does not try UTF-8 first: C3 A9 becomes two characters here, where fromBytes gives a single
    // accented e.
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
        // Null is caught before strlen, which may not be given it. Through fromBytes, strict UTF-8
        // still wins over Latin-1.
        return bytes == nullptr ? juce::String() : fromBytes (bytes, std::strlen (bytes));
    }

    bool isStrict (const juce::String& text) noexcept
    {
        const auto* bytes = text.toRawUTF8();
        return isStrictUtf8 (bytes, std::strlen (bytes));
    }

    // Strings that fail are left out, not converted, so positions in the result need not match
    // those in `texts`.
    juce::StringArray strictOnly (const juce::StringArray& texts)
    {
        juce::StringArray kept;

        for (const auto& text : texts)
            if (isStrict (text))
                kept.add (text);

        return kept;
    }
}
