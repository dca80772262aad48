#include "app/MainWindow.h"

#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/PanelTestSupport.h"

#include "AppTestSupport.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "platform/DesktopWindowManager.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace
{
    /** A pop-up menu's window, showing on the desktop, or nullptr. */
    juce::Component* shownMenu()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->getName() == "menu" && c->isShowing())
                return c;

        return nullptr;
    }

    bool runTool (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        return process.start (command, 0) && process.waitForProcessToFinish (10000) && process.getExitCode() == 0;
    }

    /** A left click of the real mouse at that point of the screen. The move is not waited for:
        the server takes the move and the click in order, and a wait for a move to where the mouse
        already is would never end. */
    bool clickAt (juce::Point<int> onScreen)
    {
        return runTool ({ "xdotool", "mousemove", juce::String (onScreen.x), juce::String (onScreen.y), "click", "1" });
    }

    /** A key pressed and let go on the keyboard, by its X name: it goes where the manager's focus is. */
    bool pressKey (const juce::String& name) { return runTool ({ "xdotool", "key", name }); }

}

/** The console under openbox, driven by the real mouse and keyboard through the X server. */
class ConsoleHeaderClicksJack : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        if (! WindowManager::isInstalled())
            GTEST_SKIP() << "openbox, wmctrl and the X utilities are not installed (scripts/setup-deps)";

        manager = std::make_unique<WindowManager>();
        ASSERT_TRUE (manager->isRunning());

        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        window = std::make_unique<MainWindow> ("Zembrax");
        window->quitApplication = [] {};
        auto& engine = window->mainComponent->engine;
        engine.settingsFile = TestEnvironment::makeTempFolder ("header").getChildFile ("Zembrax").getChildFile ("settings.xml");
        engine.settingsFile.getParentDirectory().createDirectory();
        engine.settingsFile.replaceWithText ("<?xml version=\"1.0\"?>\n<ZembraxSettings audioOutputDevice=\"system\"/>");
        engine.deviceManager.getAvailableDeviceTypes();
        engine.deviceManager.setCurrentAudioDeviceType ("JACK", true);
        engine.deviceManager.closeAudioDevice();
    }

    void TearDown() override
    {
        if (manager == nullptr)
            return;

        juce::PopupMenu::dismissAllActiveMenus();
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
        manager.reset();
    }

    void* handle() const { return window->getPeer() != nullptr ? window->getPeer()->getNativeHandle() : nullptr; }

    juce::Point<int> onScreen (juce::Component& c)
    {
        return manager->screenArea (handle()).getPosition() + window->getLocalArea (&c, c.getLocalBounds()).getCentre();
    }

    /** The full console chosen with a real click, its start-up over and clicks taken. */
    void startFullConsole()
    {
        ASSERT_TRUE (pumpUntil ([this] { return handle() != nullptr && DesktopWindowManager::manages (handle()); }));
        ASSERT_TRUE (clickAt (onScreen (window->welcomeScreen->fullButton)));
        ASSERT_TRUE (pumpUntil ([this] { return window->welcomeScreen == nullptr; }));
        ASSERT_TRUE (pumpUntil ([this] {
            bool self = false, children = false;
            window->mainComponent->getInterceptsMouseClicks (self, children);
            return self && children;
        }));
    }

    /** A click of the real mouse on one of the header's menu buttons opened its menu and the
        menu stays: the framework closes a menu on its first check when it finds the console
        without the keyboard focus, and that check runs on a timer that comes due within 100 ms. */
    ::testing::AssertionResult opensItsMenu (juce::TextButton& button)
    {
        if (! clickAt (onScreen (button)))
            return ::testing::AssertionFailure() << "xdotool";

        if (! pumpUntil ([] { return shownMenu() != nullptr; }))
            return ::testing::AssertionFailure() << button.getButtonText() << " opened no menu";

        waitOutDelayedCallsDueWithin (100);

        if (shownMenu() == nullptr)
            return ::testing::AssertionFailure() << button.getButtonText() << "'s menu closed itself";

        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult menuGone()
    {
        if (pumpUntil ([] { return shownMenu() == nullptr && juce::Component::getCurrentlyModalComponent() == nullptr; }))
            return ::testing::AssertionSuccess();

        auto* modal = juce::Component::getCurrentlyModalComponent();
        return ::testing::AssertionFailure() << (shownMenu() != nullptr ? "a menu stays" : "")
               << (modal != nullptr ? " a modal box stays: " + modal->getName() + " " + typeid (*modal).name() : juce::String());
    }

    /** MASTER's click opened the master drawer; a second click closes it again. */
    ::testing::AssertionResult opensTheMasterDrawer()
    {
        auto& console = *window->mainComponent;
        const auto open = [&console] { return console.audioMenus.masterDrawer != nullptr && console.audioMenus.masterDrawer->isOpen; };

        if (! clickAt (onScreen (console.masterButton)) || ! pumpUntil (open))
            return ::testing::AssertionFailure() << "MASTER opened no drawer";

        if (! pumpUntil ([&console] { return ! console.audioMenus.masterDrawer->isSliding(); }))
            return ::testing::AssertionFailure() << "the master drawer never stopped";

        if (! clickAt (onScreen (console.masterButton))
            || ! pumpUntil ([&] { return ! open() && ! console.audioMenus.masterDrawer->isSliding(); }))
            return ::testing::AssertionFailure() << "MASTER did not close its drawer";

        return ::testing::AssertionSuccess();
    }

    /** Every menu button of the header answers its click. */
    void expectTheHeaderAnswers (const juce::String& after)
    {
        SCOPED_TRACE ("after " + after);
        auto& console = *window->mainComponent;

        for (auto* button : { &console.sessionButton, &console.settingsButton })
        {
            EXPECT_TRUE (opensItsMenu (*button));
            pressKey ("Escape");
            ASSERT_TRUE (menuGone());
        }

        EXPECT_TRUE (opensTheMasterDrawer());
    }

    /** A spot of the header with nothing on it: its top edge, midway along. */
    juce::Point<int> emptyHeaderSpot()
    {
        auto& console = *window->mainComponent;
        return manager->screenArea (handle()).getPosition()
               + window->getLocalPoint (&console, juce::Point<int> (console.getWidth() / 2, 2));
    }

    std::unique_ptr<WindowManager> manager;
    VavidAvizizaLookAndFeel lookAndFeel;
    std::unique_ptr<MainWindow> window;
};

// Not run yet. An Escape or a click that came while the framework waited for a reply of the
// server was read into the X library's queue with the reply, where the framework's watch on the
// socket never saw it; the console's watch of that queue (platform/XEventQueueWatch) now has it
// read, and SESSION's and SETTINGS' menus after the welcome screen close on Escape. What stops the
// sweep now: MASTER's second click leaves its drawer open ("MASTER did not close its drawer"), and
// the drawer left open takes the header's next clicks. Enabled once that is mended.
TEST_F (ConsoleHeaderClicksJack, DISABLED_EveryMenuButtonAnswersAfterEachPopUpOfTheConsole)
{
    startFullConsole();
    auto& console = *window->mainComponent;
    expectTheHeaderAnswers ("the welcome screen");

    struct Step
    {
        const char* name;
        std::function<void()> run;
    };

    const std::vector<Step> steps {
        { "SESSION's menu closed by Escape", [&] {
              ASSERT_TRUE (opensItsMenu (console.sessionButton));
              pressKey ("Escape");
          } },
        { "SESSION's menu closed by a click elsewhere", [&] {
              ASSERT_TRUE (opensItsMenu (console.sessionButton));
              clickAt (emptyHeaderSpot());
          } },
        { "SETTINGS' menu closed by Escape", [&] {
              ASSERT_TRUE (opensItsMenu (console.settingsButton));
              pressKey ("Escape");
          } },
        { "SETTINGS' menu closed by a click elsewhere", [&] {
              ASSERT_TRUE (opensItsMenu (console.settingsButton));
              clickAt (emptyHeaderSpot());
          } },
        { "SESSION's Reset to Defaults, its question cancelled by Escape", [&] {
              ASSERT_TRUE (opensItsMenu (console.sessionButton));
              pressKey ("Up");   // the last item
              pressKey ("Return");
              ASSERT_TRUE (pumpUntil ([] { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }));
              pressKey ("Escape");
          } },
        { "a deck's chooser cancelled by Escape", [&] {
              clickAt (onScreen (console.deck1Panel->loadButton));
              ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
              pressKey ("Escape");
          } },
        { "the playlist drawer opened and closed", [&] {
              clickAt (onScreen (console.playlistButton));
              ASSERT_TRUE (pumpUntil ([&] { return console.playlistDrawer != nullptr && console.playlistDrawer->isOpen
                                                   && ! console.playlistDrawer->isSliding(); }));
              clickAt (onScreen (console.playlistButton));
              ASSERT_TRUE (pumpUntil ([&] { return ! console.playlistDrawer->isOpen && ! console.playlistDrawer->isSliding(); }));
          } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.run();
        ASSERT_TRUE (menuGone());
        expectTheHeaderAnswers (step.name);
    }

    PanelTest::saveScreenshot (WindowManager::grabScreen(), "console_header_clicks_after_the_sweep.png");
}
