#include "platform/AppFolders.h"
#include "platform/MillisecondClock.h"
#include "support/MalformedNames.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST (AppFolders, LiveInsideTheUsersHome)
{
    const auto home = TestEnvironment::home();
    EXPECT_EQ (AppFolders::appData(), home.getChildFile (".config/Zembrax"));
    EXPECT_EQ (AppFolders::documents().getFileName(), "Zembrax");
    EXPECT_TRUE (AppFolders::documents().isAChildOf (home));
    EXPECT_EQ (AppFolders::presets(), AppFolders::appData().getChildFile ("Presets"));
    EXPECT_EQ (AppFolders::sessions(), AppFolders::documents().getChildFile ("Sessions"));
    EXPECT_EQ (AppFolders::recordings(), AppFolders::documents().getChildFile ("Recordings"));
}

TEST (AppFolders, UserFoldersNamedByBytesThatAreNotUtf8FallBackToTheirUsualPlaces)
{
    // The framework reads the user's folders from the list xdg-user-dirs writes, in the
    // locale's encoding: Latin-1 on an older system. No such name can be a juce::File.
    const auto home = TestEnvironment::home();
    const std::string music = "Musique-\xe9t\xe9";
    ASSERT_EQ (::mkdir ((home.getFullPathName().toStdString() + "/" + music).c_str(), 0755), 0);
    std::string list = "XDG_MUSIC_DIR=\"$HOME/" + music + "\"\n";

    for (const auto& bad : MalformedNames::all())
        list += "XDG_DOCUMENTS_DIR=\"$HOME/" + bad.bytes + "\"\nXDG_DESKTOP_DIR=$HOME/" + bad.bytes + "\n";

    const auto config = home.getChildFile (".config/user-dirs.dirs");
    ASSERT_TRUE (config.getParentDirectory().createDirectory());
    ASSERT_TRUE (config.replaceWithData (list.data(), list.size()));

    EXPECT_EQ (AppFolders::music(), home.getChildFile ("Music"));
    EXPECT_EQ (AppFolders::documents(), home.getChildFile ("Documents/Zembrax"));
    EXPECT_EQ (AppFolders::desktop(), home.getChildFile ("Desktop"));
}

namespace
{
    std::uint32_t fixedTime() { return 123456u; }
}

TEST (MillisecondClock, CanBeReplacedAndRestored)
{
    MillisecondClock::setSource (fixedTime);
    EXPECT_EQ (MillisecondClock::now(), 123456u);
    EXPECT_EQ (MillisecondClock::nowHiRes(), 123456.0);

    MillisecondClock::setSource (nullptr);
    const auto before = juce::Time::getMillisecondCounter();
    const auto now = MillisecondClock::now();
    EXPECT_GE (now, before);
    EXPECT_LE (now, juce::Time::getMillisecondCounter());
}
