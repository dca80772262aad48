/*
 * Checks how OutsideText turns bytes of uncertain encoding into text, by running tables of byte
 * strings through it and comparing the results. One shared table of strict and malformed UTF-8
 * feeds both the test that decodes raw bytes and the one that judges strings already held by the
 * framework, so a row added there must hold for both. The later tests carry tables of their own,
 * for the fallback through Windows-1252 and for the removal of control characters.
 */
#include "platform/OutsideText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    struct Case
    {
        const char* what;
        // Filled from a plain literal, which ends at its first zero byte, so a row cannot hold a
        // real NUL.
        std::string bytes;
        bool strict;
    };

    // Some literals are split in two because a hex escape swallows every hex digit after it:
    // "\x80" "B" is two bytes, while "\x80B" would be one oversized escape.
    const Case cases[] = {
        { "ASCII", "Dub Station", true },
        { "two-byte form", "Caf\xc3\xa9", true },
        { "three-byte form", "\xe2\x9c\x93", true },
        { "four-byte form", "\xf0\x9f\x8e\xb6", true },
        { "highest code point", "\xf4\x8f\xbf\xbf", true },
        { "overlong NUL", "A\xc0\x80" "AAAA", false },
        { "overlong NUL in three bytes", "\xe0\x80\x80" "AAAA", false },
        { "overlong NUL in four bytes", "\xf0\x80\x80\x80" "AAAA", false },
        { "overlong slash", "..\xc0\xaf..", false },
        { "overlong dot", "\xc0\xae\xc0\xae/", false },
        { "C1 lead", "\xc1\xbf", false },
        { "lone continuation byte", "A\x80" "B", false },
        { "lead byte then ASCII", "\xc0" "A", false },
        { "lead byte cut short at the end", "AB\xe2\x9c", false },
        { "high surrogate", "\xed\xa0\x80", false },
        { "low surrogate", "\xed\xbf\xbf", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false },
        { "five-byte form", "\xf8\x88\x80\x80\x80", false },
        { "six-byte form", "\xfc\x84\x80\x80\x80\x80", false },
        { "FE and FF", "\xfe\xff", false },
    };

    /** The text's UTF-8 as the framework walks it, which must stop at its own end and give it back whole. */
    std::string walked (const juce::String& text)
    {
        std::string out;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            out += juce::String::charToString (*p).toStdString();
        return out;
    }
}

TEST (OutsideText, StrictUtf8IsKeptAndEverythingElseIsReadAsLatin1)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (OutsideText::isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.strict);

        const auto text = OutsideText::fromBytes (c.bytes.data(), c.bytes.size());
        // Asserted before the walk below, since stepping through a malformed sequence could carry
        // the pointer past the terminator.
        ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), std::numeric_limits<int>::max()));
        EXPECT_EQ (walked (text), text.toStdString());

        if (c.strict)
        {
            EXPECT_EQ (text.toStdString(), c.bytes);
        }
        else
        {
            // Latin-1 gives one character for each byte, so "\xc1\xbf" must have length 2. A wrong
            // length ends the test here, before the loop indexes by byte position.
            ASSERT_EQ ((size_t) text.length(), c.bytes.size());
            for (size_t i = 0; i < c.bytes.size(); ++i)
                EXPECT_EQ ((juce::juce_wchar) text[(int) i], (juce::juce_wchar) (unsigned char) c.bytes[i]);
        }
    }
}

TEST (OutsideText, EveryTextEndsAtItsFirstZeroByte)
{
    // The explicit 11 counts 5 + 1 + 5 bytes; without it the string would end at "Roots" and the
    // zero byte would never be tested.
    const std::string bytes ("Roots\0Radio", 11);
    EXPECT_EQ (OutsideText::fromBytes (bytes.data(), bytes.size()), "Roots");
    // The overlong pair C0 80 is no terminator: it makes the text non-strict, so all four bytes
    // come back as Latin-1 characters.
    EXPECT_EQ (OutsideText::fromTerminated ("A\xc0\x80" "B"), juce::String::charToString (0x41) + juce::String::charToString (0xc0)
                                                              + juce::String::charToString (0x80) + "B");
    EXPECT_EQ (OutsideText::fromTerminated (nullptr), juce::String());
    EXPECT_EQ (OutsideText::fromBytes ("abc", 0), juce::String());
}

TEST (OutsideText, AStringTheFrameworkKeptIsJudgedByItsBytes)
{
    juce::StringArray kept;

    // As the framework's sized readers keep them: every byte copied, the fault still inside.
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (OutsideText::isStrict (text), c.strict) << c.what;
        kept.add (text);
    }

    juce::StringArray strict;

    for (const auto& c : cases)
        if (c.strict)
            strict.add (juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size()));

    // Array equality also compares order, so the five strict rows must survive in table order.
    EXPECT_EQ (OutsideText::strictOnly (kept), strict);
    EXPECT_TRUE (OutsideText::isStrict (juce::String()));
}

// Text in an unnamed encoding: UTF-8 when strict, Windows-1252 when every byte reads as a printable
// character of it, else UTF-8 with one U+FFFD for each malformed sequence.
TEST (OutsideText, UnnamedEncodingsReadAsUtf8ThenWindows1252ThenUtf8WithReplacements)
{
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

    // The rows expecting replacements each hold a byte that rules out Windows-1252: an undefined
    // one (81, 8F, 90, 9D) or the escape 1B. E2 9C is a valid start cut short and yields one
    // U+FFFD, whereas A0 can never follow ED, so ED A0 80 yields three, plus one for the 90 before
    // it.
    const struct { const char* what; std::string bytes; juce::String expected; } readings[] {
        { "strict UTF-8", "Caf\xc3\xa9 \xe2\x82\xac", utf8 ("Caf\xc3\xa9 \xe2\x82\xac") },
        { "curly quotes, euro, dash", "\x93" "Dub\x94 \x80" "5 \x96 \x85", utf8 ("\xe2\x80\x9c" "Dub\xe2\x80\x9d \xe2\x82\xac" "5 \xe2\x80\x93 \xe2\x80\xa6") },
        { "overlong NUL as two characters", "A\xc0\x80" "B", utf8 ("A\xc3\x80\xe2\x82\xac" "B") },
        { "Latin-1 letters", "Caf\xe9 \xdc" "ber", utf8 ("Caf\xc3\xa9 \xc3\x9c" "ber") },
        { "undefined 0x81: replacements", "A\xc0\x81" "B", utf8 ("A\xef\xbf\xbd\xef\xbf\xbd" "B") },
        { "escape: replacements", "\x1b[1mCaf\xe9", utf8 ("\x1b[1mCaf\xef\xbf\xbd") },
        { "a sequence cut short is one", "\x9d" "A\xe2\x9c" "B", utf8 ("\xef\xbf\xbd" "A\xef\xbf\xbd" "B") },
        { "good UTF-8 beside the bad", "\x8f\xc3\xa9", utf8 ("\xef\xbf\xbd\xc3\xa9") },
        { "surrogate: one for each byte", "\x90\xed\xa0\x80", utf8 ("\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd") },
    };

    for (const auto& k : readings)
    {
        SCOPED_TRACE (k.what);
        const auto text = OutsideText::fromUnnamedEncoding (k.bytes.data(), k.bytes.size());
        EXPECT_EQ (text, k.expected);
        EXPECT_TRUE (OutsideText::isStrict (text));
    }
}

TEST (OutsideText, ControlCharactersAreTakenOutAndLineBreaksBecomeSpaces)
{
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };

    // CR and LF each become a space, hence two after "Artist". Only the escape byte of a colour
    // code goes, leaving "[31m". U+0085 and U+009F are dropped, but U+00A0, just above that
    // control range, stays.
    const struct { juce::String text, expected; } cases[] {
        { "Plain title", "Plain title" },
        { utf8 ("\x1b[31mRed\x1b[0m"), "[31mRed[0m" },
        { "Artist\r\nSong\tDub", "Artist  Song Dub" },
        { utf8 ("A\x7f" "B\xc2\x85" "C\xc2\x9f" "D\x01"), "ABCD" },
        { utf8 ("Caf\xc3\xa9 \xe2\x82\xac \xc2\xa0"), utf8 ("Caf\xc3\xa9 \xe2\x82\xac \xc2\xa0") },
    };

    for (const auto& k : cases)
        EXPECT_EQ (OutsideText::withoutControls (k.text), k.expected) << k.text;
}
