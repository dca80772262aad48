#pragma once

#include <juce_core/juce_core.h>

/** The texts a radio server sends: its "icy-..." header lines and its in-stream metadata. Servers
    send them in UTF-8 or Windows-1252 without saying which, and any bytes at all may arrive. */
namespace IcyText
{
    /** NUL-terminated bytes from a server as text: UTF-8 when they are strict UTF-8, else
        Windows-1252 when that reads without control characters, else UTF-8 with U+FFFD for each
        malformed sequence. */
    juce::String fromServerBytes (const char* bytes);

    /** The trimmed value of the last "icy-name:" line (the header name in any case), without its
        control characters; empty when none. */
    juce::String stationName (const juce::StringArray& headerLines);

    /** The trimmed title between "StreamTitle='" and the next "';", without its control
        characters; empty when there is none. */
    juce::String streamTitle (const juce::String& metadata);
}
