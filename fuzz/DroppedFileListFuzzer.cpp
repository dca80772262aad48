// Any bytes as the answer of another program to the console's request for a dragged list of
// files, given in any type: what the console's X layer hands on is strict UTF-8, and every name
// the framework then makes of it, by its own rewriting and decoding of each line, is strict
// UTF-8 too.
#include "platform/OutsideText.h"
#include "platform/StrictWindowText.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
    bool strictBytes (const std::string& bytes)
    {
        return OutsideText::isStrictUtf8 (bytes.data(), bytes.size());
    }

    /** The files the framework takes out of a list it asked for, as its drop handler does. */
    juce::StringArray droppedFiles (const std::string& handedOn)
    {
        juce::StringArray lines, files;
        lines.addLines (juce::String::fromUTF8 (handedOn.data(), (int) handedOn.size()));

        for (const auto& line : lines)
            files.add (juce::URL::removeEscapeChars (line.replace ("+", "%2B").replace ("file://", juce::String(), true)));

        return files;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    static const char* const types[] { "text/uri-list", "UTF8_STRING", "STRING", "text/plain" };
    const std::string type = types[data[0] % 4];
    const std::string list (reinterpret_cast<const char*> (data + 1), size - 1);

    const auto handedOn = StrictWindowText::strictText (list.data(), list.size(), type, true);

    if (! strictBytes (handedOn))
        __builtin_trap();

    for (const auto& file : droppedFiles (handedOn))
        if (! OutsideText::isStrict (file))
            __builtin_trap();

    return 0;
}
