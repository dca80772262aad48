/*
 * Picks the station name and the current title out of what a stream server sends; an absent field
 * gives an empty string.
 */
#include "platform/IcyText.h"

#include "platform/OutsideText.h"

namespace IcyText
{
    juce::String fromServerBytes (const char* bytes)
    {
        return OutsideText::fromTerminated (bytes);
    }

    juce::String stationName (const juce::StringArray& headerLines)
    {
        juce::String name;

        // With several icy-name lines the last one wins; 9 is the length of the prefix.
        for (const auto& line : headerLines)
            if (line.startsWithIgnoreCase ("icy-name:"))
                name = line.substring (9).trim();

        return name;
    }

    juce::String streamTitle (const juce::String& metadata)
    {
        static const juce::String marker ("StreamTitle='");

        const auto start = metadata.indexOf (marker);
        if (start < 0)
            return {};

        const auto titleStart = start + marker.length();
        // The quote counts as the end only before a semicolon, so the apostrophe in
        // StreamTitle='Don't Go'; stays in the title.
        const auto titleEnd = metadata.indexOf (titleStart, "';");
        if (titleEnd < titleStart)
            return {};

        return metadata.substring (titleStart, titleEnd).trim();
    }
}
