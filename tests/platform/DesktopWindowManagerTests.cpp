#include "platform/DesktopWindowManager.h"

#include "support/MessageThreadTest.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

namespace
{
class DesktopWindowManagerTest : public MessageThreadTest
{
};
}

TEST_F (DesktopWindowManagerTest, AManagerThatHasGoneIsNotTakenForOneAtWork)
{
    if (! WindowManager::isInstalled())
        GTEST_SKIP() << "openbox, wmctrl and the X utilities are not installed (scripts/setup-deps)";

    {
        WindowManager manager;
        ASSERT_TRUE (manager.isRunning());
        EXPECT_TRUE (DesktopWindowManager::isRunning());
    }

    // openbox, stopped, can leave the root's mark naming its window behind; a console that took
    // it for a manager would wait for a maximise nobody carries out.
    EXPECT_TRUE (pumpUntil ([] { return ! DesktopWindowManager::isRunning(); }));
}
