#include "platform/radio/IcyText.h"

#include "platform/OutsideText.h"

#include <cstring>

namespace IcyText
{
    juce::String fromServerBytes (const char* bytes)
    {
        return bytes == nullptr ? juce::String() : OutsideText::fromUnnamedEncoding (bytes, std::strlen (bytes));
    }

    juce::String stationName (const juce::StringArray& headerLines)
    {
        juce::String name;

        for (const auto& line : headerLines)
            if (line.startsWithIgnoreCase ("icy-name:"))
                name = line.substring (9);

        // A control character would move or colour what the display draws after it.
        return OutsideText::withoutControls (name).trim();
    }

    juce::String streamTitle (const juce::String& metadataAsSent)
    {
        static const juce::String marker ("StreamTitle='");

        // Taken out before the title is looked for, so that no end of a title is made by it.
        const auto metadata = OutsideText::withoutControls (metadataAsSent);

        const auto start = metadata.indexOf (marker);
        if (start < 0)
            return {};

        const auto titleStart = start + marker.length();
        const auto titleEnd = metadata.indexOf (titleStart, "';");
        if (titleEnd < titleStart)
            return {};

        return metadata.substring (titleStart, titleEnd).trim();
    }
}
