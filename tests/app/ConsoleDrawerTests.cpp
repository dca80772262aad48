#include "app/MainComponent.h"
#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"

#include "AppTestSupport.h"
#include "lookandfeel/LearnHighlight.h"
#include "panels/deck/PlayerPanel.h"
#include "persistence/SamplePadFile.h"
#include "persistence/SettingsFile.h"
#include "playlist/PlaylistPanel.h"
#include "support/MessageThreadTest.h"

#include <gtest/gtest.h>

namespace
{
    const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    /** A press and release at a point of the target, through its window. */
    /** The time of the next event: never that of the one before, as no two presses of a real
        mouse come in the same millisecond. */
    juce::int64 nextEventTime()
    {
        static juce::int64 last = 0;
        last = juce::jmax (last + 1, juce::Time::currentTimeMillis());
        return last;
    }

    void clickAt (juce::Component& target, juce::Point<int> local)
    {
        AppTest::mouseEvent (target, local, {}, nextEventTime());
        AppTest::mouseEvent (target, local, leftButton, nextEventTime());
        AppTest::mouseEvent (target, local, {}, nextEventTime());
    }

    void click (juce::Component& target)   { clickAt (target, target.getLocalBounds().getCentre()); }

    /** A press as the desktop's listeners receive it, on the given component. */
    juce::MouseEvent pressOn (juce::Component& target, juce::Point<int> local, juce::Time time = juce::Time::getCurrentTime())
    {
        const auto p = local.toFloat();
        return { juce::Desktop::getInstance().getMainMouseSource(), p, leftButton, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &target, &target, time, p, time, 1, false };
    }

    bool takesClicks (const juce::Component& c)
    {
        bool self = false, children = false;
        c.getInterceptsMouseClicks (self, children);
        return self && children;
    }
}

/** A real console on the desktop, past the start-up time in which it ignores clicks. */
class ConsoleDrawerTest : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        SettingsFile::defaultLocation().deleteFile();
        console = std::make_unique<MainComponent>();
        console->openWebPage = [] (const juce::URL&) {};
        console->setSize (1440, 800);
        console->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        console->setTopLeftPosition (0, 0);
        console->setVisible (true);
        ASSERT_TRUE (pumpUntil ([&] { return takesClicks (*console); }, 20000));
    }

    void TearDown() override
    {
        console.reset();
        midiLearnActive = false;
        keyAssignActive = false;
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
        SamplePadFile::getSamplePadsFile().deleteFile();
    }

    PlaylistDrawer& drawer() { return *console->playlistDrawer; }

    void openPlaylistDrawerFully()
    {
        click (console->playlistButton);
        ASSERT_NE (console->playlistDrawer, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return ! drawer().isSliding(); }, 20000));
        ASSERT_TRUE (drawer().isOpen);
    }

    bool panelBackInConsole() { return console->playlistPanel->getParentComponent() == console.get(); }

    std::unique_ptr<MainComponent> console;
    // Left of every drawer, on the deck strip.
    const juce::Point<int> farLeft { 60, 300 };
};

//==================================================================================================
TEST_F (ConsoleDrawerTest, PlaylistDuringTheSlideInClosesItAndTheButtonFollows)
{
    auto& c = *console;
    click (c.playlistButton);
    ASSERT_NE (c.playlistDrawer, nullptr);
    EXPECT_TRUE (drawer().isOpen && drawer().isSliding());
    EXPECT_TRUE (c.playlistDrawerOpen && c.playlistButton.getToggleState());
    EXPECT_EQ (c.playlistPanel->getParentComponent(), &drawer());
    EXPECT_TRUE (c.playlistPanel->isInDrawer());
    EXPECT_EQ (c.playlistArrowButton.getButtonText(), "v");

    click (c.playlistButton);
    EXPECT_FALSE (drawer().isOpen);
    EXPECT_FALSE (c.playlistButton.getToggleState());
    EXPECT_TRUE (c.playlistDrawerOpen) << "the console forgets the drawer only once it has slid out";

    ASSERT_TRUE (pumpUntil ([&] { return panelBackInConsole(); }, 20000));
    EXPECT_FALSE (c.playlistDrawerOpen || c.playlistPanel->isInDrawer());
    EXPECT_TRUE (c.playlistPanel->isVisible());
    EXPECT_EQ (c.playlistArrowButton.getButtonText(), "^");
    EXPECT_EQ (drawer().getContent(), nullptr);
}

TEST_F (ConsoleDrawerTest, OnlyAPressElsewhereClosesThePlaylistDrawer)
{
    auto& c = *console;
    openPlaylistDrawerFully();
    PanelTest::saveScreenshot (c.createComponentSnapshot (c.getLocalBounds()), "console-playlist-drawer.png");

    auto* listener = c.playlistDismissListener.get();
    ASSERT_NE (listener, nullptr);

    clickAt (drawer(), drawer().getLocalBounds().getCentre());
    EXPECT_TRUE (drawer().isOpen) << "a press inside";

    listener->mouseDown (pressOn (c.playlistButton, c.playlistButton.getLocalBounds().getCentre()));
    listener->mouseDown (pressOn (c.playlistArrowButton, c.playlistArrowButton.getLocalBounds().getCentre()));
    EXPECT_TRUE (drawer().isOpen) << "PLAYLIST and the arrow act on their own";

    c.midiLearnButton.setToggleState (true, juce::dontSendNotification);
    c.setMidiLearnMode();
    clickAt (c, farLeft);
    EXPECT_TRUE (drawer().isOpen) << "in MIDI LEARN";
    c.midiLearnButton.setToggleState (false, juce::dontSendNotification);
    c.setMidiLearnMode();

    // A pop-up of the program's own (a list, a menu, a chooser) is a window of its own.
    AppTest::Console popUp (200, 120);
    click (popUp);
    EXPECT_TRUE (drawer().isOpen) << "a press in a pop-up";

    clickAt (c, farLeft);
    EXPECT_FALSE (drawer().isOpen);
    EXPECT_FALSE (c.playlistButton.getToggleState());
    ASSERT_TRUE (pumpUntil ([&] { return panelBackInConsole(); }, 20000));

    // The arrow opens it again and closes it.
    c.playlistArrowButton.onClick();
    EXPECT_TRUE (drawer().isOpen && c.playlistDrawerOpen);
    c.playlistArrowButton.onClick();
    EXPECT_FALSE (drawer().isOpen);
    ASSERT_TRUE (pumpUntil ([&] { return panelBackInConsole(); }, 20000));
}

TEST_F (ConsoleDrawerTest, ThePressThatOpensASettingsDrawerLeavesItAndTheClosingPressDoesNotReopen)
{
    auto& c = *console;
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    click (c.micButton);
    auto* mic = c.audioMenus.inputDrawer.get();
    ASSERT_NE (mic, nullptr);
    EXPECT_TRUE (mic->isOpen && c.micButton.getToggleState() && c.extInButton.getToggleState());
    ASSERT_NE (c.drawerDismissListener, nullptr) << "the first toggle installs the listener";
    EXPECT_EQ (mic->getY(), MainComponent::headerHeight) << "the header stays within reach";

    // The desktop's listeners hear of a press after the button it landed on.
    const auto opening = mouse.getLastMouseDownTime();
    c.drawerDismissListener->mouseDown (pressOn (c, farLeft, opening));
    EXPECT_TRUE (mic->isOpen) << "the press that opened it";

    const auto later = juce::Time (nextEventTime());
    {
        // A modal box blocks the console; its presses still reach the listener and count as inside.
        AppTest::Console box (200, 120);
        box.enterModalState();
        c.drawerDismissListener->mouseDown (pressOn (c, farLeft, later));
        EXPECT_TRUE (mic->isOpen) << "while a modal box is up";
        box.exitModalState (0);
    }
    drainMessages();

    // However soon it comes, the next press outside closes it; the same press on MIC's own
    // toggle (were it heard there after the listener) does not open it again.
    const auto now = nextEventTime();
    AppTest::mouseEvent (c, farLeft, leftButton, now);
    EXPECT_FALSE (mic->isOpen);
    c.micButton.setToggleState (! c.micButton.getToggleState(), juce::dontSendNotification);
    c.micButton.onClick();
    AppTest::mouseEvent (c, farLeft, {}, now);
    EXPECT_FALSE (mic->isOpen);
    EXPECT_FALSE (c.micButton.getToggleState() || c.extInButton.getToggleState());

    click (c.micButton);
    EXPECT_TRUE (mic->isOpen) << "the next press opens it, at once";

    // MASTER's press opens its drawer and closes MIC's from outside; MIC's next press, however
    // soon, is its own.
    click (c.masterButton);
    EXPECT_TRUE (c.audioMenus.masterDrawer->isOpen);
    EXPECT_FALSE (mic->isOpen);
    click (c.micButton);
    EXPECT_TRUE (mic->isOpen);
    EXPECT_FALSE (c.audioMenus.masterDrawer->isOpen);
    click (c.micButton);
    EXPECT_FALSE (mic->isOpen) << "a second press at once closes it";
}

TEST_F (ConsoleDrawerTest, MasterFollowsItsDrawer)
{
    auto& c = *console;
    click (c.masterButton);
    ASSERT_NE (c.audioMenus.masterDrawer, nullptr);
    EXPECT_TRUE (c.audioMenus.masterDrawer->isOpen && c.masterButton.getToggleState());
    click (c.masterButton);
    EXPECT_FALSE (c.audioMenus.masterDrawer->isOpen || c.masterButton.getToggleState());
}

//==================================================================================================
TEST_F (ConsoleDrawerTest, TheLearnButtonsSwitchTheModes)
{
    auto& c = *console;
    click (c.midiLearnButton);
    EXPECT_TRUE (c.midiLearnMode && midiLearnActive && c.midiLearnButton.getToggleState());

    click (c.keyAssignButton);
    EXPECT_TRUE (c.keyAssignMode && keyAssignActive);
    EXPECT_FALSE (c.midiLearnMode || midiLearnActive || c.midiLearnButton.getToggleState());
    EXPECT_FALSE (c.midiLearnButton.isColourSpecified (juce::TextButton::buttonColourId));

    click (c.midiLearnButton);
    EXPECT_TRUE (c.midiLearnMode);
    EXPECT_FALSE (c.keyAssignMode || keyAssignActive || c.keyAssignButton.getToggleState());
    EXPECT_FALSE (c.keyAssignButton.isColourSpecified (juce::TextButton::buttonColourId));

    click (c.midiLearnButton);
    EXPECT_FALSE (c.midiLearnMode || c.keyAssignMode || midiLearnActive);

    // With both modes off nothing listens: a press on a control arms nothing.
    click (*c.deck1Panel->delaySendKnob);
    EXPECT_EQ (armedLearnComponent.getComponent(), nullptr);
    EXPECT_TRUE (c.midiMapper.learnTargetId.isEmpty());
}
