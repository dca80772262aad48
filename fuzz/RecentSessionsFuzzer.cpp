// Any bytes as "recent_sessions.txt": no crash, at most eight entries, each an existing file and
// none twice; and adding a session to that list keeps those promises.
#include "persistence/RecentSessions.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace
{
    bool isSound (const juce::StringArray& entries)
    {
        if (entries.size() > RecentSessions::maximumEntries)
            return false;

        // The search for entry i starts at i + 1: starting at 0 would find the entry itself, and
        // earlier pairs were compared in earlier rounds. The comparison is case-sensitive.
        for (int i = 0; i < entries.size(); ++i)
            if (! juce::File (entries[i]).existsAsFile() || entries.indexOf (entries[i], false, i + 1) >= 0)
                return false;

        return true;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The process id in the name keeps fuzzer processes running side by side out of each other's
    // list.
    static const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                   .getChildFile ("recent-" + juce::String ((int) ::getpid()));
    static const auto session = [] { folder.createDirectory(); auto f = folder.getChildFile ("a.zbx"); f.replaceWithText ("x"); return f; }();
    const auto list = folder.getChildFile ("recent_sessions.txt");

    list.deleteFile();
    // Creating the file first means an input of size 0 still gives an existing, empty list. A
    // failed write ends the run without a trap, since it says nothing about the reader.
    if (! list.create() || (size > 0 && ! list.appendData (data, size)))
        return 0;

    if (! isSound (RecentSessions::read (list)))
        __builtin_trap();

    // A refused add is accepted as it is; only a reported success must put the session first.
    if (RecentSessions::add (list, session.getFullPathName()))
    {
        const auto after = RecentSessions::read (list);
        if (! isSound (after) || after[0] != session.getFullPathName())
            __builtin_trap();
    }

    return 0;
}
