#include "persistence/RecentSessions.h"

#include "persistence/XmlFile.h"
#include "platform/AppFolders.h"
#include "platform/RegularFiles.h"

namespace RecentSessions
{
    namespace
    {
        /** A list is a few lines of paths; anything much larger was never written by us. */
        constexpr juce::int64 maximumListBytes = 1024 * 1024;

        bool isExistingFile (const juce::String& path)
        {
            return juce::File::isAbsolutePath (path) && RegularFiles::isRegular (juce::File (path));
        }
    }

    juce::File defaultLocation()
    {
        return AppFolders::documents().getChildFile ("recent_sessions.txt");
    }

    juce::StringArray read (const juce::File& list)
    {
        juce::StringArray kept;

        juce::MemoryBlock bytes;

        if (RegularFiles::readWhole (list, maximumListBytes, bytes) != RegularFiles::ReadFailure::none)
            return kept;

        juce::StringArray lines;
        lines.addLines (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()));

        for (const auto& line : lines)
        {
            if (kept.size() >= maximumEntries)
                break;

            if (line.isNotEmpty() && ! kept.contains (line) && isExistingFile (line))
                kept.add (line);
        }

        return kept;
    }

    juce::StringArray withPathOnTop (const juce::StringArray& entries, const juce::String& path)
    {
        auto result = entries;
        result.removeString (path);   // exact text, every occurrence
        result.insert (0, path);

        while (result.size() > maximumEntries)
            result.remove (result.size() - 1);

        return result;
    }

    bool add (const juce::File& list, const juce::String& path)
    {
        // A line break inside the path would split it into two entries.
        if (path.isEmpty() || path.containsAnyOf ("\r\n") || ! list.getParentDirectory().createDirectory())
            return false;

        const auto entries = withPathOnTop (read (list), path);
        return XmlFile::replaceWithText (list, entries.joinIntoString ("\r\n"));
    }
}
