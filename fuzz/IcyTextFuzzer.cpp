// Any bytes as a server's header lines, then (after the first NUL) as its metadata: the texts come
// out trimmed, a title never holds the "';" that ends it, and nothing crashes on invalid UTF-8.
//
// The text made from each part is checked against the bytes themselves: it is those bytes when
// they read as UTF-8, else one character per byte, and the framework's walk over it ends exactly
// at its terminator. A decoder that let a malformed sequence through fails here even where its
// damage lands in memory that the address checker does not watch.
#include "FuzzWalkableText.h"
#include "platform/IcyText.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
    bool isLatin1Reading (const juce::String& text, const std::string& bytes)
    {
        if ((size_t) text.length() != bytes.size())
            return false;

        auto p = text.getCharPointer();
        for (const auto byte : bytes)
            if (p.getAndAdvance() != (juce::juce_wchar) (unsigned char) byte)
                return false;

        return true;
    }

    void checkMadeFrom (const juce::String& text, const std::string& bytes)
    {
        FuzzWalkableText::check (text);

        if (std::string (text.toRawUTF8()) != bytes && ! isLatin1Reading (text, bytes))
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
        if (text != text.trim())
            __builtin_trap();

    if (title.contains ("';"))
        __builtin_trap();

    return 0;
}
