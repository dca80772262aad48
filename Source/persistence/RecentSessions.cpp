#include "persistence/RecentSessions.h"

#include "persistence/XmlFile.h"
#include "platform/AppFolders.h"
#include "platform/OutsideText.h"
#include "platform/RegularFiles.h"

#include <cstring>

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

        /** The list's lines, each read as text on its own: a line another program spoilt (saved
            as Latin-1, cut short inside a character) reads as Latin-1 without changing how the
            others read. */
        juce::StringArray linesOf (const juce::MemoryBlock& bytes)
        {
            juce::StringArray lines;
            const auto* start = static_cast<const char*> (bytes.getData());
            const auto* const end = start + bytes.getSize();

            // An editor may have put a byte order mark before the first path.
            if (bytes.getSize() >= 3 && std::memcmp (start, "\xef\xbb\xbf", 3) == 0)
                start += 3;

            while (start < end)
            {
                const auto* lineEnd = start;

                while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
                    ++lineEnd;

                lines.add (OutsideText::fromBytes (start, (size_t) (lineEnd - start)));
                start = lineEnd + 1;
            }

            return lines;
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

        for (const auto& line : linesOf (bytes))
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
