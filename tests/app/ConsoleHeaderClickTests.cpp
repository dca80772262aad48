#include "app/MainWindow.h"

#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"
#include "app/AudioSettingsWindow.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/PanelTestSupport.h"

#include "AppTestSupport.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "platform/DesktopWindowManager.h"
#include "support/MessageThreadTest.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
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

        // The keys a step types go where the manager's focus is: after a window of the console's
        // own has gone, the manager may give the console its focus back only after this click.
        if (! pumpUntil ([this] { auto* peer = window->getPeer(); return peer != nullptr && peer->isFocused(); }))
            return ::testing::AssertionFailure() << "the console never had the keyboard back";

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

    /** MASTER's click opened the master drawer; a second click, as soon as it opens, closes it again. */
    ::testing::AssertionResult opensTheMasterDrawer()
    {
        auto& console = *window->mainComponent;
        const auto open = [&console] { return console.audioMenus.masterDrawer != nullptr && console.audioMenus.masterDrawer->isOpen; };

        if (! clickAt (onScreen (console.masterButton)) || ! pumpUntil (open))
            return ::testing::AssertionFailure() << "MASTER opened no drawer";

        // The drawer leaves the header uncovered: MASTER closes it wherever its slide has got to.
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

    /** The centre of a component of any of the program's windows, where the X server shows it. */
    juce::Point<int> onScreenAnywhere (juce::Component& c)
    {
        auto* top = c.getTopLevelComponent();
        return manager->screenArea (top->getPeer()->getNativeHandle()).getPosition()
               + top->getLocalArea (&c, c.getLocalBounds()).getCentre();
    }

    /** A modal box of that type is up, where the X server shows it, and its window has the
        keyboard: as a performer sees it. On a loaded machine the manager may still be placing it
        when it takes the keyboard, and a click aimed at where it was would land elsewhere. */
    template <typename Box>
    Box* focusedModal()
    {
        Box* box = nullptr;
        const auto up = pumpUntil ([this, &box] {
            box = dynamic_cast<Box*> (juce::Component::getCurrentlyModalComponent());
            auto* peer = box != nullptr ? box->getPeer() : nullptr;
            return peer != nullptr && peer->isFocused() && manager->screenArea (peer->getNativeHandle()) == box->getScreenBounds();
        });
        return up ? box : nullptr;
    }

    /** A real click on the box's button of that caption. */
    bool clickButtonOf (juce::Component& box, const juce::String& caption)
    {
        auto* button = PanelTest::find<juce::TextButton> (box, [&caption] (juce::TextButton& b) { return b.getButtonText() == caption; });
        return button != nullptr && clickAt (onScreenAnywhere (*button));
    }

    /** An item of an open menu chosen with the keyboard: the keys, then Return. */
    static void chooseWithKeys (std::initializer_list<const char*> keys)
    {
        for (auto* key : keys)
            pressKey (key);

        pressKey ("Return");
    }

    /** A spot of the console with nothing on it that takes a press: left of every drawer, on the deck strip. */
    juce::Point<int> emptyConsoleSpot()
    {
        auto& console = *window->mainComponent;
        return manager->screenArea (handle()).getPosition()
               + window->getLocalPoint (&console, juce::Point<int> (60, console.getHeight() / 2));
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

// Each pop-up of the console shown and put away in each way a performer would, and then every
// menu button of the header must answer its first click. Two faults stood here: an Escape or a
// click that came while the framework waited for a reply of the server lay unread in the X
// library's queue (platform/XEventQueueWatch), and an open drawer lay over the header's right
// part, MASTER and SESSION among it, and took their clicks.
TEST_F (ConsoleHeaderClicksJack, EveryMenuButtonAnswersAfterEachPopUpOfTheConsole)
{
    startFullConsole();
    auto& console = *window->mainComponent;
    expectTheHeaderAnswers ("the welcome screen");

    struct Step
    {
        const char* name;
        std::function<void()> run;
    };

    const auto sessionMenuThen = [&] (std::initializer_list<const char*> keys) {
        ASSERT_TRUE (opensItsMenu (console.sessionButton));
        chooseWithKeys (keys);
    };
    // SETTINGS' first item is its Audio menu, which opens on Right with its first item chosen.
    const auto audioMenuThen = [&] (std::initializer_list<const char*> keys) {
        ASSERT_TRUE (opensItsMenu (console.settingsButton));
        pressKey ("Down");
        pressKey ("Right");
        chooseWithKeys (keys);
    };
    const auto resetQuestion = [&] {
        sessionMenuThen ({ "Up" });   // the last item
        return focusedModal<juce::AlertWindow>();
    };
    const auto chooser = [&] { return focusedModal<juce::FileChooserDialogBox>(); };
    const auto drawerIsOpen = [] (juce::Component* drawer, bool open) {
        auto* d = dynamic_cast<SlidingDrawer*> (drawer);
        return d != nullptr && d->isOpen == open && ! d->isSliding();
    };
    const auto settles = [&] (std::function<juce::Component*()> drawer, bool open) {
        return pumpUntil ([&] { return drawerIsOpen (drawer(), open); });
    };
    const auto master = [&]() -> juce::Component* { return console.audioMenus.masterDrawer.get(); };
    const auto input = [&]() -> juce::Component* { return console.audioMenus.inputDrawer.get(); };
    const auto playlist = [&]() -> juce::Component* { return console.playlistDrawer.get(); };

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
        { "SETTINGS' Audio menu closed by a click on the console", [&] {
              ASSERT_TRUE (opensItsMenu (console.settingsButton));
              pressKey ("Down");
              pressKey ("Right");
              clickAt (emptyConsoleSpot());
          } },
        { "SESSION's Reset to Defaults, its question cancelled by Escape", [&] {
              ASSERT_NE (resetQuestion(), nullptr);
              pressKey ("Escape");
          } },
        { "SESSION's Reset to Defaults, its question answered Cancel", [&] {
              auto* question = resetQuestion();
              ASSERT_NE (question, nullptr);
              ASSERT_TRUE (clickButtonOf (*question, "Cancel"));
          } },
        { "SESSION's Reset to Defaults, its question answered Reset Everything", [&] {
              auto* question = resetQuestion();
              ASSERT_NE (question, nullptr);
              ASSERT_TRUE (clickButtonOf (*question, "Reset Everything"));
          } },
        { "SESSION's Save Session chooser cancelled by Escape", [&] {
              sessionMenuThen ({ "Down" });
              ASSERT_NE (chooser(), nullptr);
              pressKey ("Escape");
          } },
        { "SESSION's Load Session chooser cancelled by its Cancel", [&] {
              sessionMenuThen ({ "Down", "Down" });
              auto* box = chooser();
              ASSERT_NE (box, nullptr);
              ASSERT_TRUE (clickButtonOf (*box, "Cancel"));
          } },
        { "SESSION's Save Session chooser answered with a name", [&] {
              // A repeated run's session and its side file: the question to replace them would be another pop-up.
              for (auto& earlier : MainComponent::getSessionsFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*header-sweep*"))
                  earlier.deleteRecursively();
              sessionMenuThen ({ "Down" });
              ASSERT_NE (chooser(), nullptr);
              ASSERT_TRUE (WindowManager::typeOnKeyboard ("header-sweep"));
              ASSERT_TRUE (pumpUntil ([] {
                  return MainComponent::getSessionsFolder().findChildFiles (juce::File::findFiles, false, "*header-sweep*.zbx").size() == 1;
              }));
          } },
        { "a deck's chooser cancelled by Escape", [&] {
              clickAt (onScreen (console.deck1Panel->loadButton));
              ASSERT_NE (chooser(), nullptr);
              pressKey ("Escape");
          } },
        { "a deck's chooser cancelled by its Cancel", [&] {
              clickAt (onScreen (console.deck1Panel->loadButton));
              auto* box = chooser();
              ASSERT_NE (box, nullptr);
              ASSERT_TRUE (clickButtonOf (*box, "Cancel"));
          } },
        { "the cue device list from SETTINGS closed by Escape", [&] {
              // The list shows once SETTINGS' menus have gone.
              // Held by safe pointers: the list's window may be made where a menu's was freed.
              std::vector<juce::Component::SafePointer<juce::Component>> settingsMenus;
              const auto noteMenus = [&] {
                  auto& desktop = juce::Desktop::getInstance();
                  for (int i = 0; i < desktop.getNumComponents(); ++i)
                      if (auto* c = desktop.getComponent (i); c->getName() == "menu")
                          settingsMenus.emplace_back (c);
              };
              const auto isASettingsMenu = [&] (juce::Component* c) {
                  return std::any_of (settingsMenus.begin(), settingsMenus.end(), [c] (auto& menu) { return menu.getComponent() == c; });
              };
              ASSERT_TRUE (opensItsMenu (console.settingsButton));
              pressKey ("Down");
              pressKey ("Right");
              pressKey ("Down");
              pressKey ("Down");
              noteMenus();
              pressKey ("Return");
              ASSERT_TRUE (pumpUntil ([&] { auto* m = shownMenu(); return m != nullptr && ! isASettingsMenu (m); }))
                  << "the cue device list";
              waitOutDelayedCallsDueWithin (100);
              pressKey ("Escape");
          } },
        { "the audio settings window from SETTINGS closed by its close button", [&] {
              audioMenuThen ({});
              ASSERT_TRUE (pumpUntil ([&] { auto* w = console.audioMenus.audioSettingsWindow.get();
                                            return w != nullptr && w->isShowing() && w->getPeer() != nullptr && w->getPeer()->isFocused(); }));
              auto& settingsWindow = *console.audioMenus.audioSettingsWindow;
              ASSERT_NE (settingsWindow.getCloseButton(), nullptr);
              ASSERT_TRUE (clickAt (onScreenAnywhere (*settingsWindow.getCloseButton())));
              ASSERT_TRUE (pumpUntil ([&] { return ! settingsWindow.isShowing(); }));
          } },
        { "the vinyl delay knobs closed by Escape", [&] {
              console.audioMenus.showVinylDelaySettings();
              ASSERT_NE (focusedModal<juce::CallOutBox>(), nullptr);
              pressKey ("Escape");
          } },
        { "the vinyl delay knobs closed by a click elsewhere", [&] {
              console.audioMenus.showVinylDelaySettings();
              ASSERT_NE (focusedModal<juce::CallOutBox>(), nullptr);
              clickAt (emptyConsoleSpot());
          } },
        { "the master drawer closed by a click elsewhere", [&] {
              clickAt (onScreen (console.masterButton));
              ASSERT_TRUE (settles (master, true));
              clickAt (emptyConsoleSpot());
              ASSERT_TRUE (settles (master, false));
          } },
        { "the mic drawer closed by MIC and the line drawer by a click elsewhere", [&] {
              clickAt (onScreen (console.micButton));
              ASSERT_TRUE (settles (input, true));
              clickAt (onScreen (console.micButton));
              ASSERT_TRUE (settles (input, false));
              clickAt (onScreen (console.lineButton));
              ASSERT_TRUE (settles (input, true));
              clickAt (emptyConsoleSpot());
              ASSERT_TRUE (settles (input, false));
          } },
        { "the playlist drawer closed by PLAYLIST and by a click elsewhere", [&] {
              clickAt (onScreen (console.playlistButton));
              ASSERT_TRUE (settles (playlist, true));
              clickAt (onScreen (console.playlistButton));
              ASSERT_TRUE (settles (playlist, false));
              clickAt (onScreen (console.playlistButton));
              ASSERT_TRUE (settles (playlist, true));
              clickAt (emptyHeaderSpot());
              ASSERT_TRUE (settles (playlist, false));
          } },
        { "1 DECK and 2 DECKS", [&] {
              clickAt (onScreen (console.oneDeckButton));
              ASSERT_TRUE (pumpUntil ([&] { return console.singleDeckMode; }));
              clickAt (onScreen (console.twoDecksButton));
              ASSERT_TRUE (pumpUntil ([&] { return ! console.singleDeckMode; }));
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
