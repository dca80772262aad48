// Any bytes as a server's header lines, then (after the first NUL) as its metadata: the texts come
// out trimmed, a title never holds the "';" that ends it, a name or title never holds a control
// character, and nothing crashes on invalid UTF-8.
//
// The text made from each part is checked against the bytes themselves: it is those bytes when
// they are strict UTF-8; else, when every byte reads as a printable Windows-1252 character, one
// character per byte; else the bytes' UTF-8 with replacement characters where bytes were dropped.
// The framework's walk over it ends exactly at its terminator. A decoder that let a malformed
// sequence through fails here even where its damage lands in memory that the address checker
// does not watch.
#include "FuzzWalkableText.h"
#include "platform/radio/IcyText.h"
#include "platform/OutsideText.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
    bool isControl (juce::juce_wchar c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

    bool readsAsWindows1252 (const std::string& bytes)
    {
        for (const auto byte : bytes)
        {
            const auto value = (unsigned char) byte;
            if (value < 0x20 || value == 0x7f || value == 0x81 || value == 0x8d || value == 0x8f
                || value == 0x90 || value == 0x9d)
                return false;
        }
        return true;
    }

    bool isWindows1252Reading (const juce::String& text, const std::string& bytes)
    {
        if ((size_t) text.length() != bytes.size())
            return false;

        auto p = text.getCharPointer();
        for (const auto byte : bytes)
        {
            const auto value = (unsigned char) byte;
            const auto c = p.getAndAdvance();
            if (value >= 0x80 && value < 0xa0 ? c < 0x100 : c != (juce::juce_wchar) value)
                return false;
        }

        return true;
    }

    // What is left once the replacement characters are taken out must be the bytes with some
    // taken out, in their order.
    bool isReplacedReading (const juce::String& text, const std::string& bytes)
    {
        const auto kept = text.removeCharacters (juce::String::charToString (0xfffd)).toStdString();
        size_t at = 0;
        for (const auto byte : bytes)
            if (at < kept.size() && kept[at] == byte)
                ++at;
        return at == kept.size() && text.containsChar (0xfffd);
    }

    void checkMadeFrom (const juce::String& text, const std::string& bytes)
    {
        FuzzWalkableText::check (text);

        if (! OutsideText::isStrict (text))
            __builtin_trap();

        const auto made = std::string (text.toRawUTF8());
        if (OutsideText::isStrictUtf8 (bytes.data(), bytes.size()))
        {
            if (made != bytes)
                __builtin_trap();
        }
        else if (readsAsWindows1252 (bytes) ? ! isWindows1252Reading (text, bytes) : ! isReplacedReading (text, bytes))
        {
            __builtin_trap();
        }
    }

    void checkShown (const juce::String& text)
    {
        if (text != text.trim())
            __builtin_trap();

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (isControl (*p))
                __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string input (reinterpret_cast<const char*> (data), size);
    const auto split = input.find ('\0');
    const auto headers = input.substr (0, split);
    const auto metadata = split == std::string::npos ? std::string() : input.substr (split + 1);

    // The metadata part ends at its own first NUL, as a padded block does.
    const auto metadataText = metadata.substr (0, metadata.find ('\0'));

    const auto headerText = IcyText::fromServerBytes (headers.c_str());
    const auto metadataMade = IcyText::fromServerBytes (metadata.c_str());
    checkMadeFrom (headerText, headers);
    checkMadeFrom (metadataMade, metadataText);

    auto lines = juce::StringArray::fromLines (headerText);
    lines.removeEmptyStrings();
    const auto name = IcyText::stationName (lines);

    const auto title = IcyText::streamTitle (metadataMade);

    for (const auto& text : { name, title })
        checkShown (text);

    if (title.contains ("';"))
        __builtin_trap();

    return 0;
}
