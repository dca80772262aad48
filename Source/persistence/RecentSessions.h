#pragma once

#include <juce_core/juce_core.h>

/** "recent_sessions.txt": the sessions saved or loaded last, newest first, one full path a line.
    Entries whose files have gone are dropped when the list is read, so they leave the file at the
    next save or load. */
namespace RecentSessions
{
    inline constexpr int maximumEntries = 8;

    /** The file in the documents' "Zembrax" folder. */
    juce::File defaultLocation();

    /** The kept entries: lines that name existing files, each once, at most eight. A missing or
        unreadable list is empty. */
    juce::StringArray read (const juce::File& list);

    /** The entries once a path has gone to the top. */
    juce::StringArray withPathOnTop (const juce::StringArray& entries, const juce::String& path);

    /** Puts the path at the top of the list and writes it through a temporary file ("\r\n"
        between the lines, none after the last, no byte-order mark); false when that failed,
        the old list then being kept. */
    bool add (const juce::File& list, const juce::String& path);
}
