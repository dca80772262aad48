#include "platform/AppFolders.h"
#include "platform/MillisecondClock.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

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
