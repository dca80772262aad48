#include "persistence/RecentSessions.h"

#include "support/MalformedNames.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

TEST (RecentSessions, LinesThatAreNotUtf8NameNoSessionAndSpoilNoOtherLine)
{
    const auto folder = TestEnvironment::makeTempFolder ("recent");
    const auto first = folder.getChildFile ("first.zbx");
    const auto cafe = folder.getChildFile (juce::String::fromUTF8 ("Caf\xc3\xa9.zbx"));
    ASSERT_TRUE (first.replaceWithText ("x"));
    ASSERT_TRUE (cafe.replaceWithText ("x"));

    // Each bad line names a real session file by its bytes: a name the console cannot hold.
    std::string list = "\xef\xbb\xbf" + first.getFullPathName().toStdString() + "\r\n";

    for (const auto& bad : MalformedNames::all())
    {
        const auto path = folder.getFullPathName().toStdString() + "/" + bad.bytes;
        const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE (descriptor, 0) << bad.what;
        ::close (descriptor);
        list += path + "\n";
    }

    list += cafe.getFullPathName().toStdString() + "\n";

    // The file ends inside a character, as a list cut short by a full disk would.
    list += folder.getFullPathName().toStdString() + "/last\xe2\x9c";

    const auto listFile = folder.getChildFile ("recent_sessions.txt");
    ASSERT_TRUE (listFile.replaceWithData (list.data(), list.size()));

    EXPECT_EQ (RecentSessions::read (listFile), juce::StringArray (first.getFullPathName(), cafe.getFullPathName()));

    // Adding a session writes back only what was read.
    ASSERT_TRUE (RecentSessions::add (listFile, cafe.getFullPathName()));
    EXPECT_EQ (RecentSessions::read (listFile), juce::StringArray (cafe.getFullPathName(), first.getFullPathName()));
    EXPECT_EQ (listFile.loadFileAsString(), cafe.getFullPathName() + "\r\n" + first.getFullPathName());
}
