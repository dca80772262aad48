// Any bytes as a server's header lines, then (after the first NUL) as its metadata: the texts come
// out trimmed, a title never holds the "';" that ends it, and nothing crashes on invalid UTF-8.
#include "platform/IcyText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string input (reinterpret_cast<const char*> (data), size);
    const auto split = input.find ('\0');
    const auto headers = input.substr (0, split);
    const auto metadata = split == std::string::npos ? std::string() : input.substr (split + 1);

    auto lines = juce::StringArray::fromLines (IcyText::fromServerBytes (headers.c_str()));
    lines.removeEmptyStrings();
    const auto name = IcyText::stationName (lines);

    const auto title = IcyText::streamTitle (IcyText::fromServerBytes (metadata.c_str()));

    for (const auto& text : { name, title })
        if (text != text.trim())
            __builtin_trap();

    if (title.contains ("';"))
        __builtin_trap();

    return 0;
}
