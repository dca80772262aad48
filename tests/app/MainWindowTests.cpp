#include "app/MainWindow.h"

#include "app/FileChooserLauncher.h"
#include "app/PlaylistDrawer.h"
#include "app/ZembraxApplication.h"

#include "AppTestSupport.h"
#include "compact/CompactPlayerComponent.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/mixer/CrossoverPanel.h"
#include "playlist/PlaylistPanel.h"
#include "platform/DesktopWindowManager.h"
#include "platform/KeyboardKeys.h"
#include "lookandfeel/VavidAvizizaLookAndFeel.h"
#include "support/MessageThreadTest.h"
#include "support/ServerAutoRepeat.h"
#include "support/TestWav.h"
#include "support/TestEnvironment.h"
#include "support/WindowManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace
{
    juce::Image windowImage (MainWindow& window)
    {
        return window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    }

    /** The console as it draws itself, in the window's coordinates. */
    juce::Image consoleImage (MainWindow& window)
    {
        juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
        juce::Graphics g (image);
        auto& console = *window.mainComponent;
        const auto origin = window.getLocalPoint (&console, juce::Point<int>());
        g.drawImageAt (console.createComponentSnapshot (console.getLocalBounds(), true, 1.0f), origin.x, origin.y);
        return image;
    }

    int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int most = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                most = std::max ({ most, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                   std::abs (p.getBlue() - q.getBlue()) });
            }
        return most;
    }

    float brightest (const juce::Image& image, juce::Rectangle<int> area)
    {
        float most = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                most = juce::jmax (most, image.getPixelAt (x, y).getBrightness());
        return most;
    }

    /** The logo's name, drawn in amber at 1440 x 800. */
    const juce::Rectangle<int> logoName (600, 240, 230, 35);

    /** The image the framework fades out in the welcome screen's place, while it lasts. */
    juce::Component* fadingImage (MainWindow& window)
    {
        for (auto* child : window.getChildren())
            if (child != window.getContentComponent() && child != window.welcomeScreen.get()
                && dynamic_cast<juce::ResizableBorderComponent*> (child) == nullptr)
                return child;
        return nullptr;
    }

    /** Children of the window other than its content and its resizing border: the fade's image
        and the welcome screen. */
    int extraChildren (MainWindow& window)
    {
        int count = 0;
        for (auto* child : window.getChildren())
            if (child != window.getContentComponent() && dynamic_cast<juce::ResizableBorderComponent*> (child) == nullptr)
                ++count;
        return count;
    }
}

TEST (MainWindowSize, DefaultSizeIsNinetyPercentOfTheUserAreaUpTo1440By800)
{
    struct Case { std::optional<juce::Rectangle<int>> area; MainWindow::Size size; };
    const Case cases[] = {
        { juce::Rectangle<int> (0, 0, 1920, 1040), { 1440, 800 } },
        { juce::Rectangle<int> (0, 0, 1366, 728), { 1229, 655 } },
        { juce::Rectangle<int> (0, 0, 1000, 700), { 900, 630 } },
        { juce::Rectangle<int> (1920, 40, 1000, 700), { 900, 630 } },
        { juce::Rectangle<int> (0, 0, 3840, 2160), { 1440, 800 } },
        { std::nullopt, { 1280, 720 } },
    };

    for (const auto& c : cases)
    {
        const auto size = MainWindow::defaultSizeFor (c.area);
        EXPECT_EQ (size.width, c.size.width) << (c.area ? c.area->toString() : "no display");
        EXPECT_EQ (size.height, c.size.height) << (c.area ? c.area->toString() : "no display");
    }
}

TEST (MainWindowSize, CompactHeightFollowsTheRowsThePlayerShows)
{
    EXPECT_EQ (MainWindow::compactHeightFor (false, true, true), 278) << "no compact player yet";
    EXPECT_EQ (MainWindow::compactHeightFor (true, false, false), 278);
    EXPECT_EQ (MainWindow::compactHeightFor (true, true, false), 395);
    EXPECT_EQ (MainWindow::compactHeightFor (true, false, true), 518);
    EXPECT_EQ (MainWindow::compactHeightFor (true, true, true), 635);
}

//==================================================================================================
/** The main window with quitting recorded instead of carried out. */
class MainWindowTestBase : public MessageThreadTest
{
protected:
    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        window = std::make_unique<MainWindow> ("Zembrax");
        constructedAt = juce::Time::getMillisecondCounter();
        window->quitApplication = [this] { ++quits; };
    }

    void TearDown() override
    {
        window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

        // The console's delayed steps free themselves only when they fire.
        EXPECT_TRUE (pumpUntil ([] { return MainComponent::getPendingSteps() == 0; }));
    }

    juce::AudioIODevice* device() { return window->mainComponent->engine.deviceManager.getCurrentAudioDevice(); }

    VavidAvizizaLookAndFeel lookAndFeel;
    std::unique_ptr<MainWindow> window;
    juce::uint32 constructedAt = 0;   ///< the welcome screen's fade began before this
    int quits = 0;
};

using MainWindowTest = MainWindowTestBase;

TEST_F (MainWindowTest, OpensCentredAtTheDefaultSizeWithTheWelcomeScreenFadingInOverTheBackdrop)
{
    EXPECT_EQ (window->getName(), "Zembrax");
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getWidth(), 1440);
    EXPECT_EQ (window->getHeight(), 800);
    EXPECT_EQ (window->getBounds().getCentre(), juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre());

    auto* limits = window->getConstrainer();
    EXPECT_EQ (limits->getMinimumWidth(), 1440);
    EXPECT_EQ (limits->getMinimumHeight(), 800);
    EXPECT_EQ (limits->getMaximumWidth(), 3840);
    EXPECT_EQ (limits->getMaximumHeight(), 2160);

    EXPECT_EQ (window->getContentComponent(), window->backdrop.get());
    EXPECT_EQ (window->welcomeScreen->getParentComponent(), window->backdrop.get());
    EXPECT_EQ (window->mainComponent->getBounds(), juce::Rectangle<int> (0, 0, 1440, 800)) << "laid out before the choice";
    EXPECT_FALSE (window->mainComponent->isShowing());
    EXPECT_EQ (device(), nullptr);

    // The fade counts its time from the window's construction: only a test that gets here soon
    // after it can see the fade take its time.
    EXPECT_LT (window->welcomeScreen->getAlpha(), 0.2f);
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (pumpUntil ([this] { return window->welcomeScreen->getAlpha() >= 1.0f; }));
    if (start - constructedAt < 100)
        EXPECT_GE (juce::Time::getMillisecondCounter() - start, 500u) << "fades in over 800 ms";
}

TEST_F (MainWindowTest, ACloseRequestBeforeTheChoiceQuitsAtOnceWithoutOpeningTheDevice)
{
    window->closeButtonPressed();
    EXPECT_EQ (quits, 1);
    window->userTriedToCloseWindow();
    EXPECT_EQ (quits, 2);
    pumpFor (50);
    EXPECT_EQ (device(), nullptr);
}

//==================================================================================================
/** The choice opens the device: these run against the JACK dummy server, "system" named in settings.xml. */
class MainWindowJack : public MainWindowTestBase
{
protected:
    void SetUp() override
    {
        MainWindowTestBase::SetUp();
        auto& engine = window->mainComponent->engine;
        engine.settingsFile = TestEnvironment::makeTempFolder ("window").getChildFile ("Zembrax").getChildFile ("settings.xml");
        engine.settingsFile.getParentDirectory().createDirectory();
        engine.settingsFile.replaceWithText ("<?xml version=\"1.0\"?>\n<ZembraxSettings audioOutputDevice=\"system\"/>");
        engine.deviceManager.getAvailableDeviceTypes();
        engine.deviceManager.setCurrentAudioDeviceType ("JACK", true);
        engine.deviceManager.closeAudioDevice();
    }

    void clickFull()    { ASSERT_TRUE (PanelTest::clickThroughWindow (window->welcomeScreen->fullButton)); }
    void clickCompact() { ASSERT_TRUE (PanelTest::clickThroughWindow (window->welcomeScreen->compactButton)); }

    bool welcomeGone() { return pumpUntil ([this] { return window->welcomeScreen == nullptr; }); }
};

TEST_F (MainWindowJack, FullChoiceShowsTheConsoleOpensTheDeviceAfterThePostedStepAndFadesTheScreenOut)
{
    ASSERT_TRUE (pumpUntil ([this] { return window->welcomeScreen->getAlpha() >= 1.0f; }));
    // The console's first paint fills its caches (glyphs, images) and is by far its slowest: done
    // here, it cannot swallow the fade that the capture below has to catch.
    consoleImage (*window);
    const auto clicked = juce::Time::getMillisecondCounter();
    clickFull();

    EXPECT_EQ (window->getContentComponent(), window->mainComponent.get());
    EXPECT_EQ (window->backdrop, nullptr);
    EXPECT_EQ (device(), nullptr) << "the device opens only after the posted step";
    ASSERT_NE (window->welcomeScreen, nullptr);
    EXPECT_FALSE (window->welcomeScreen->isVisible());
    EXPECT_EQ (window->welcomeScreen->getParentComponent(), window.get());
    EXPECT_GT (window->getIndexOfChildComponent (window->welcomeScreen.get()),
               window->getIndexOfChildComponent (window->mainComponent.get())) << "in front of the console";

    // A black spot of the screen, away from its logo and text, over a lit part of the console.
    // The capture is judged by the image's alpha at that moment rather than by the time since
    // the click: one paint of the whole console can take a good part of the fade under load.
    const juce::Point<int> spot (100, 400);
    juce::Component::SafePointer<juce::Component> image (fadingImage (*window));
    ASSERT_NE (image, nullptr);
    pumpUntil ([&] { return image == nullptr || image->getAlpha() < 0.9f; });

    // The fade counts its time from its first step, and the 650 ms removal cuts it short: on a
    // loaded machine a slow first paint can leave nothing half-way to look at.
    if (image == nullptr)
    {
        std::cout << "the fade was cut short before its first step; its half-way look is not judged" << std::endl;
    }
    else
    {
        const auto alpha = image->getAlpha();
        const auto midFade = windowImage (*window);
        const auto console = consoleImage (*window);
        PanelTest::saveScreenshot (midFade, "welcome_fade_out_300ms.png");

        const auto consoleAtSpot = console.getPixelAt (spot.x, spot.y).getBrightness();
        ASSERT_GT (consoleAtSpot, 0.05f) << "the spot must show something of the console";
        EXPECT_NEAR (midFade.getPixelAt (spot.x, spot.y).getBrightness(), (1.0f - alpha) * consoleAtSpot,
                     0.1f * consoleAtSpot + 0.02f) << "the console shows through as much as the image has faded";
        EXPECT_GT (brightest (midFade, logoName), brightest (console, logoName) + 0.25f * alpha)
            << "the logo is still seen over the console";
    }

    ASSERT_TRUE (welcomeGone());
    EXPECT_GE (juce::Time::getMillisecondCounter() - clicked, 650u) << "deleted 650 ms after the choice";
    EXPECT_EQ (extraChildren (*window), 0) << "nothing of the fade remains";
    const auto after = windowImage (*window);
    const auto consoleAfter = consoleImage (*window);
    EXPECT_LE (largestDifference (after, consoleAfter, logoName), 2) << "the window shows the console alone";
    EXPECT_LE (largestDifference (after, consoleAfter, { spot.x, spot.y, 1, 1 }), 2);
    // Parallel tests share one X server, so another test's window may hold the input focus at
    // that moment, and then no component of this window can have it. While this window has it,
    // the console must be the one.
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    pumpUntil ([&] { return window->mainComponent->hasKeyboardFocus (false) || ! peer->isFocused(); });
    if (peer->isFocused())
        EXPECT_TRUE (window->mainComponent->hasKeyboardFocus (false));

    // Whenever the window itself takes the focus back, it hands it to the console.
    window->focusGained (juce::Component::focusChangedDirectly);
    if (peer->isFocused())
        EXPECT_TRUE (window->mainComponent->hasKeyboardFocus (false));

    ASSERT_TRUE (pumpUntil ([this] { return device() != nullptr; }));
    EXPECT_EQ (device()->getName(), "system");

    // Closing the console asks first: the window's quit runs only on the answer.
    std::vector<juce::String> questions;
    std::function<void (int)> answer;
    window->mainComponent->showAlert = [&] (const juce::MessageBoxOptions& options, std::function<void (int)> a)
    {
        questions.push_back (options.getTitle());
        answer = std::move (a);
    };
    window->requestClose();
    window->closeButtonPressed();
    EXPECT_EQ (questions, std::vector<juce::String> { "Quit Zembrax" }) << "two closes, one question";
    EXPECT_EQ (quits, 0);
    ASSERT_TRUE (answer != nullptr);
    answer (2);   // "Don't Save"
    EXPECT_EQ (quits, 1);
}

TEST_F (MainWindowJack, QuittingDuringTheFadeLeavesNoImageBehindAndNoDelayedStepRuns)
{
    ASSERT_TRUE (pumpUntil ([this] { return window->welcomeScreen->getAlpha() >= 1.0f; })) << "something to fade";
    clickFull();
    // No pumping: a slow paint of the whole console under load could outlast the fade.
    EXPECT_EQ (extraChildren (*window), 2) << "the screen and its fading image";
    EXPECT_TRUE (juce::Desktop::getInstance().getAnimator().isAnimating());

    window->requestClose();
    EXPECT_EQ (quits, 1) << "the welcome screen still exists: quit at once";
    window.reset();
    EXPECT_FALSE (juce::Desktop::getInstance().getAnimator().isAnimating());
    // The 650 ms step finds the window gone.
    ASSERT_TRUE (waitOutDelayedCallsDueWithin (MainWindow::welcomeLifetimeAfterChoiceMs));
}

TEST_F (MainWindowJack, APostedStepFindsTheWindowGoneAndDoesNothing)
{
    clickCompact();
    window.reset(); // before the posted step and the 650 ms call
    ASSERT_TRUE (waitOutDelayedCallsDueWithin (MainWindow::welcomeLifetimeAfterChoiceMs));
}

TEST_F (MainWindowJack, CompactChoiceShrinksAtOnceAndLeavingGivesTheDefaultSizeAtThatPosition)
{
    const auto position = window->getPosition();
    clickCompact();
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (position.x, position.y, 470, 278));
    EXPECT_EQ (window->mainComponent->getBounds(), juce::Rectangle<int> (0, 0, 470, 278));
    EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 470);
    EXPECT_EQ (window->getConstrainer()->getMinimumHeight(), 278);

    ASSERT_TRUE (pumpUntil ([this] { return window->mainComponent->compactMode; }));
    EXPECT_EQ (window->getName(), "Zembrax") << "a window without a title is an unnamed window to the window manager";
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getHeight(), 278);
    ASSERT_TRUE (welcomeGone());
    PanelTest::saveScreenshot (windowImage (*window), "main_window_compact.png");

    window->setTopLeftPosition (300, 200);
    window->mainComponent->setCompactPlayerMode (false);
    EXPECT_EQ (window->getName(), "Zembrax");
    EXPECT_FALSE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (position.x, position.y, 1440, 800))
        << "the default size where the compact window was when compact mode began";
    EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 1440);
}

TEST_F (MainWindowJack, CompactRoundTripRestoresTheFullBoundsAndANewResizeIsStoredNextTime)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    const auto full = window->getBounds();
    ASSERT_EQ (full.getWidth(), 1440);

    auto& console = *window->mainComponent;
    console.setCompactPlayerMode (true);
    EXPECT_EQ (window->getBounds(), full.withSize (470, 278));
    console.setCompactPlayerMode (false);
    EXPECT_EQ (window->getBounds(), full);

    const juce::Rectangle<int> resized (100, 60, 1600, 900);
    window->setBounds (resized);
    console.setCompactPlayerMode (true);
    EXPECT_EQ (window->savedBounds, resized);
    console.setCompactPlayerMode (false);
    EXPECT_EQ (window->getBounds(), resized);
}

TEST_F (MainWindowJack, TopShowsWhetherTheCompactWindowIsOnTopEachTimeCompactModeBegins)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    auto& console = *window->mainComponent;

    console.setCompactPlayerMode (true);
    auto& top = console.compactPlayer->topButton;
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (top.getToggleState());

    PanelTest::click (top);
    EXPECT_FALSE (window->isAlwaysOnTop());
    EXPECT_FALSE (top.getToggleState());

    // The window goes on top again with the next compact mode; TOP says so, and one press
    // takes it off again.
    console.setCompactPlayerMode (false);
    console.setCompactPlayerMode (true);
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (top.getToggleState());
    PanelTest::click (top);
    EXPECT_FALSE (window->isAlwaysOnTop());
    console.setCompactPlayerMode (false);
}

TEST_F (MainWindowJack, CompactWindowTakesTheHeightOfTheRowsTheCompactPlayerShows)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    const auto full = window->getBounds();

    // The first switch makes the compact player; its rows are then set as its own switches set them.
    auto& console = *window->mainComponent;
    console.setCompactPlayerMode (true);
    ASSERT_NE (console.compactPlayer, nullptr);
    console.setCompactPlayerMode (false);

    struct Case { bool crossoverAndPads, playlist; int height; };
    for (const auto& c : { Case { false, false, 278 }, Case { true, false, 395 }, Case { false, true, 518 },
                           Case { true, true, 635 } })
    {
        console.compactPlayer->showCrossoverAndPads = c.crossoverAndPads;
        console.compactPlayer->showPlaylist = c.playlist;
        console.setCompactPlayerMode (true);
        EXPECT_EQ (window->getBounds(), full.withSize (470, c.height)) << c.height;
        EXPECT_EQ (console.compactPlayer->getBounds(), juce::Rectangle<int> (0, 0, 470, c.height))
            << "the player fills the compact window";

        if (c.height == 395)
            PanelTest::saveScreenshot (windowImage (*window), "main_window_compact_player_395.png");

        console.setCompactPlayerMode (false);
        EXPECT_EQ (window->getBounds(), full);
    }
}

//==================================================================================================
/** A full console with the window's state checked on the way into compact mode and back. */
class MainWindowCompactReturn : public MainWindowJack
{
protected:
    void SetUp() override
    {
        MainWindowJack::SetUp();
        clickFull();
        ASSERT_TRUE (welcomeGone());
    }

    juce::Rectangle<int> userArea() const
    {
        return juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds())->userArea;
    }

    void throughCompactMode()
    {
        window->mainComponent->setCompactPlayerMode (true);
        EXPECT_EQ (window->getWidth(), MainWindow::compactWidth);
        EXPECT_FALSE (window->isFullScreen()) << "the compact window is never maximised";
        EXPECT_TRUE (userArea().contains (window->getBounds())) << window->getBounds().toString();
        window->mainComponent->setCompactPlayerMode (false);
    }
};

TEST_F (MainWindowCompactReturn, AMaximisedWindowComesBackMaximisedWithItsBounds)
{
    window->setFullScreen (true);
    ASSERT_TRUE (window->isFullScreen());
    const auto before = window->getBounds();

    throughCompactMode();
    EXPECT_TRUE (window->isFullScreen());
    EXPECT_EQ (window->getBounds(), before);
    PanelTest::saveScreenshot (windowImage (*window), "main_window_back_from_compact_maximised.png");

    // Let go of afterwards, it is a plain window again, and stays one through compact mode.
    window->setFullScreen (false);
    const auto plain = window->getBounds();
    throughCompactMode();
    EXPECT_FALSE (window->isFullScreen());
    EXPECT_EQ (window->getBounds(), plain);
}

TEST_F (MainWindowCompactReturn, AWindowFillingTheScreenCountsAsMaximisedAndComesBackWhole)
{
    // A window manager's maximise reaches the window only as bounds that fill the user area.
    window->setBounds (userArea());
    throughCompactMode();
    EXPECT_TRUE (window->isFullScreen());
    EXPECT_EQ (window->getBounds(), userArea());
    auto& console = *window->mainComponent;
    const auto crossoverBottom = console.getLocalArea (console.crossoverPanel.get(), console.crossoverPanel->getLocalBounds())
                                     .getBottom();
    EXPECT_LE (window->getLocalArea (&console, console.getLocalBounds()).getY() + crossoverBottom, window->getHeight())
        << "the crossover row at the bottom is inside the window";
}

TEST_F (MainWindowCompactReturn, AWindowPartlyOffTheScreenComesBackInside)
{
    const auto area = userArea();
    const struct { const char* name; juce::Rectangle<int> bounds; } cases[] {
        { "past the bottom right", { area.getRight() - 400, area.getBottom() - 200, 1440, 800 } },
        { "above the top left", { area.getX() - 300, area.getY() - 150, 1440, 800 } },
        { "larger than the screen", { area.getX(), area.getY(), area.getWidth() + 200, area.getHeight() + 100 } },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        window->setFullScreen (false);
        window->setBounds (k.bounds);
        throughCompactMode();
        EXPECT_TRUE (area.contains (window->getBounds())) << window->getBounds().toString();
        EXPECT_EQ (window->getWidth(), juce::jmin (k.bounds.getWidth(), area.getWidth()));
        EXPECT_EQ (window->getHeight(), juce::jmin (k.bounds.getHeight(), area.getHeight()));
    }

    // A compact player that grows its rows near the bottom of the screen stays on it too.
    window->setFullScreen (false);
    window->setBounds (area.getX() + 100, area.getBottom() - 300, 1440, 800);
    auto& console = *window->mainComponent;
    console.setCompactPlayerMode (true);
    console.compactPlayer->onRequestHeight (MainWindow::compactHeightFor (true, true, true));
    EXPECT_EQ (window->getHeight(), 635);
    EXPECT_TRUE (area.contains (window->getBounds())) << window->getBounds().toString();
    console.setCompactPlayerMode (false);
}

//==================================================================================================
/** Closing while the console plays: every road comes to the quit question. */
class MainWindowCloseWhilePlaying : public MainWindowJack
{
protected:
    void SetUp() override
    {
        MainWindowJack::SetUp();
        track = TestWav::write (TestEnvironment::makeTempFolder ("close").getChildFile ("deck2.wav"),
                                { TestWav::Shape::sine, 440.0, 0.3f, 0 }, 2, 20.0, 44100.0);
        window->mainComponent->showAlert = [this] (const juce::MessageBoxOptions& options, std::function<void (int)> a)
        {
            questions.push_back (options.getTitle());
            answer = std::move (a);
        };
    }

    void TearDown() override
    {
        window->mainComponent->engine.deck2Player.stopWithFade();
        MainWindowJack::TearDown();
    }

    void playDeck2()
    {
        auto& player = window->mainComponent->engine.deck2Player;
        ASSERT_TRUE (player.loadFile (track.getFullPathName()));
        player.startPlayback();
        ASSERT_TRUE (player.isPlaying());
    }

    /** The console after its choice, the welcome screen gone, deck 2 playing. */
    void runningWithDeck2Playing()
    {
        clickFull();
        ASSERT_TRUE (welcomeGone());
        playDeck2();
    }

    void expectOneQuestionAndNoQuit (const char* road)
    {
        EXPECT_EQ (questions, std::vector<juce::String> { "Quit Zembrax" }) << road;
        EXPECT_TRUE (window->mainComponent->quitDialogOpen) << road;
        EXPECT_EQ (quits, 0) << road;
    }

    juce::File track;
    std::vector<juce::String> questions;
    std::function<void (int)> answer;
};

TEST_F (MainWindowCloseWhilePlaying, EveryRoadOfTheWindowAndTheSystemAsks)
{
    runningWithDeck2Playing();

    const struct { const char* name; std::function<void()> close; } roads[] {
        // The window manager's close reaches the window through its peer.
        { "window manager", [this] { window->getPeer()->handleUserClosingWindow(); } },
        { "close button", [this] { window->closeButtonPressed(); } },
        { "system quit", [this]
          {
              ZembraxApplication app;
              app.mainWindow = std::move (window);
              app.systemRequestedQuit();
              window = std::move (app.mainWindow);
          } },
    };

    for (const auto& road : roads)
    {
        questions.clear();
        road.close();
        expectOneQuestionAndNoQuit (road.name);

        // A second close while the question is up asks nothing more and does not quit.
        road.close();
        expectOneQuestionAndNoQuit (road.name);

        ASSERT_TRUE (answer != nullptr);
        answer (0);   // "Cancel"
        EXPECT_FALSE (window->mainComponent->quitDialogOpen);
        EXPECT_EQ (quits, 0);
        EXPECT_TRUE (window->mainComponent->engine.deck2Player.isPlaying());
    }
}

TEST_F (MainWindowCloseWhilePlaying, ACloseWhileTheWelcomeScreenFadesAsksWhenADeckPlays)
{
    clickFull();
    ASSERT_NE (window->welcomeScreen, nullptr) << "within the 650 ms after the choice";
    playDeck2();

    window->userTriedToCloseWindow();
    expectOneQuestionAndNoQuit ("during the fade");
    answer (0);
    ASSERT_TRUE (welcomeGone());
}

TEST_F (MainWindowCloseWhilePlaying, ACloseWhileCompactOrWhileADrawerSlidesAsks)
{
    runningWithDeck2Playing();
    auto& console = *window->mainComponent;

    console.setCompactPlayerMode (true);
    window->userTriedToCloseWindow();
    expectOneQuestionAndNoQuit ("compact");
    answer (0);
    console.setCompactPlayerMode (false);

    questions.clear();
    PanelTest::click (console.playlistButton);
    ASSERT_NE (console.playlistDrawer, nullptr);
    ASSERT_TRUE (console.playlistDrawer->isSliding());
    window->userTriedToCloseWindow();
    expectOneQuestionAndNoQuit ("drawer sliding");
    answer (2);   // "Don't Save"
    EXPECT_EQ (quits, 1);
}

TEST_F (MainWindowCloseWhilePlaying, AKeyTapAsTheQuestionShowsAnswersNothingAndEscapeCancels)
{
    runningWithDeck2Playing();
    window->mainComponent->showAlert = [] (const juce::MessageBoxOptions& options, std::function<void (int)> a)
    {
        juce::AlertWindow::showAsync (options, std::move (a));
    };

    window->userTriedToCloseWindow();
    juce::Component::SafePointer<juce::AlertWindow> alert (
        dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Quit Zembrax");

    // "Save" and "Don't Save" would otherwise take S and D.
    for (const auto key : { 'd', 'D', 's' })
        static_cast<juce::Component*> (alert.getComponent())->keyPressed (juce::KeyPress (key));
    pumpFor (50);
    EXPECT_EQ (quits, 0);
    ASSERT_NE (alert, nullptr) << "the question is still up";
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), alert.getComponent()) << "and no save chooser opened";

    static_cast<juce::Component*> (alert.getComponent())->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([&] { return ! window->mainComponent->quitDialogOpen && alert == nullptr; }));
    EXPECT_EQ (quits, 0);
}

//==================================================================================================
/** The console under a real window manager: its frame, its maximise and its close button. */
class MainWindowUnderWindowManagerJack : public MainWindowCloseWhilePlaying
{
protected:
    void SetUp() override
    {
        if (! WindowManager::isInstalled())
            GTEST_SKIP() << "openbox, wmctrl and the X utilities are not installed (scripts/setup-deps)";

        // Started first, so that it frames the window as a desktop does from the window's first map.
        manager = std::make_unique<WindowManager>();
        ASSERT_TRUE (manager->isRunning());
        MainWindowCloseWhilePlaying::SetUp();
    }

    void TearDown() override
    {
        if (manager == nullptr)
            return;

        MainWindowCloseWhilePlaying::TearDown();
        manager.reset();
    }

    void* handle() const { return window->getPeer() != nullptr ? window->getPeer()->getNativeHandle() : nullptr; }

    /** The window as the X server has it matches what the window itself says. */
    bool settledAt (juce::Rectangle<int> bounds)
    {
        return handle() != nullptr && window->getScreenBounds() == bounds && manager->screenArea (handle()) == bounds;
    }

    std::unique_ptr<WindowManager> manager;
};

static int distinctColours (const juce::Image& image, juce::Rectangle<int> area)
{
    std::set<juce::uint32> colours;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return (int) colours.size();
}

TEST_F (MainWindowUnderWindowManagerJack, AWindowTheManagerMaximisedComesBackFromCompactModeMaximisedAndWhole)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    ASSERT_TRUE (manager->maximise (handle()));
    ASSERT_TRUE (pumpUntil ([this] { return manager->isMaximised (handle()) && window->isMaximised(); }));
    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    ASSERT_TRUE (pumpUntil ([&] { return window->getWidth() == display.getWidth()
                                         && settledAt (window->getScreenBounds()); }));
    const auto maximised = window->getScreenBounds();

    auto& console = *window->mainComponent;

    // Twice: the second time the window was maximised on the way back, not by the manager's button.
    for (int round = 1; round <= 2; ++round)
    {
        SCOPED_TRACE (round);
        console.setCompactPlayerMode (true);
        ASSERT_TRUE (pumpUntil ([this] { return window->getWidth() == MainWindow::compactWidth
                                                && settledAt (window->getScreenBounds()); }));
        EXPECT_FALSE (manager->isMaximised (handle()));

        console.setCompactPlayerMode (false);
        ASSERT_TRUE (pumpUntil ([&] { return manager->isMaximised (handle()) && settledAt (maximised); }))
            << window->getScreenBounds().toString() << " for " << maximised.toString();
    }

    const auto crossover = console.crossoverPanel->getScreenBounds();
    EXPECT_LE (crossover.getBottom(), display.getBottom()) << "the crossover row at the bottom is on the screen";
    EXPECT_LE (window->getScreenBounds().getBottom(), display.getBottom());

    // The X server keeps no picture of a window's new area: until the console paints it at its
    // new size, the screen there is blank.
    juce::Image screen;
    EXPECT_TRUE (pumpUntil ([&] {
        screen = WindowManager::grabScreen();
        return distinctColours (screen, crossover) > 8;
    })) << "the crossover row is painted where the window now has it";
    PanelTest::saveScreenshot (screen, "main_window_under_window_manager_back_from_compact.png");
}

TEST_F (MainWindowUnderWindowManagerJack, LetGoOfAfterACompactTripAMaximisedWindowGoesBackWhereItStoodBefore)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    const juce::Rectangle<int> plain (401, 140, 1440, 800);
    window->setBounds (plain);
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (plain); })) << manager->screenArea (handle()).toString();
    auto& console = *window->mainComponent;

    const auto maximise = [&]
    {
        ASSERT_TRUE (manager->maximise (handle()));
        ASSERT_TRUE (pumpUntil ([&] { return manager->isMaximised (handle()) && window->isMaximised()
                                             && settledAt (window->getScreenBounds()); }));
    };
    const auto letGo = [&]
    {
        ASSERT_TRUE (manager->unmaximise (handle()));
        ASSERT_TRUE (pumpUntil ([&] { return ! manager->isMaximised (handle()) && settledAt (plain); }))
            << window->getScreenBounds().toString() << " on the screen at " << manager->screenArea (handle()).toString();
    };

    // Without a trip the manager itself remembers; with one, the window is a new native window.
    maximise();
    letGo();

    for (int trips = 1; trips <= 2; ++trips)
    {
        SCOPED_TRACE (trips);
        maximise();
        const auto maximised = window->getScreenBounds();

        for (int round = 0; round < trips; ++round)
        {
            console.setCompactPlayerMode (true);
            ASSERT_TRUE (pumpUntil ([this] { return window->getWidth() == MainWindow::compactWidth
                                                    && settledAt (window->getScreenBounds()); }));
            console.setCompactPlayerMode (false);
            ASSERT_TRUE (pumpUntil ([&] { return manager->isMaximised (handle()) && settledAt (maximised); }));
        }

        letGo();
    }

    PanelTest::saveScreenshot (WindowManager::grabScreen(), "main_window_let_go_of_after_compact_trip.png");
}

TEST_F (MainWindowUnderWindowManagerJack, TheManagersCloseButtonAsksWhileADeckPlays)
{
    runningWithDeck2Playing();

    ASSERT_TRUE (manager->close (handle()));
    ASSERT_TRUE (pumpUntil ([this] { return ! questions.empty(); }));
    expectOneQuestionAndNoQuit ("the window manager's close button");
    answer (0);   // "Cancel"
    EXPECT_TRUE (window->mainComponent->engine.deck2Player.isPlaying());

    questions.clear();
    ASSERT_TRUE (manager->close (handle()));
    ASSERT_TRUE (pumpUntil ([this] { return ! questions.empty(); }));
    expectOneQuestionAndNoQuit ("closed again after the first question was cancelled");
    answer (2);   // "Don't Save"
    EXPECT_EQ (quits, 1);
}

TEST_F (MainWindowUnderWindowManagerJack, AChooserTakesTheKeyboardAsItShowsAndATypedPathLoadsTheDeck)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    auto& deck = window->mainComponent->engine.deck1Player;

    window->mainComponent->deck1Panel->loadButton.triggerClick();
    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = FileChooserLauncher::findShowingDialog()) != nullptr; }));
    ASSERT_TRUE (pumpUntil ([&] { return dialog->getPeer() != nullptr && dialog->getPeer()->isFocused(); }))
        << "the manager gives the dialog's window the keyboard as it shows";

    // Typed without a click anywhere: the keys go where the manager's focus is.
    ASSERT_TRUE (WindowManager::typeOnKeyboard (track.getFullPathName()));
    EXPECT_TRUE (pumpUntil ([&] { return deck.loaded.load() && deck.filePath == track.getFullPathName(); }));
    EXPECT_TRUE (pumpUntil ([] { return FileChooserLauncher::findShowingDialog() == nullptr; }));
}

TEST_F (MainWindowUnderWindowManagerJack, ReturnIntoATypedFolderEmptiesTheNameBoxAndAReturnThatLeadsNowhereSaysWhy)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    const auto start = TestEnvironment::makeTempFolder ("typed-folder");
    const auto audio = start.getChildFile ("audio");
    ASSERT_TRUE (audio.createDirectory());
    const auto trackB = TestWav::write (audio.getChildFile ("trackB.wav"), { TestWav::Shape::sine, 440.0, 0.3f, 0 }, 2, 1.0, 44100.0);
    auto& deck = window->mainComponent->engine.deck1Player;

    window->mainComponent->deck1Panel->loadButton.triggerClick();
    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = FileChooserLauncher::findShowingDialog()) != nullptr; }));
    auto* browser = FileChooserLauncher::findBrowser (*dialog);
    auto& box = *FileChooserLauncher::findNameBox (*browser);
    ASSERT_TRUE (pumpUntil ([&] { return dialog->getPeer() != nullptr && dialog->getPeer()->isFocused(); }));
    ASSERT_TRUE (pumpUntil ([&] { return box.hasKeyboardFocus (false); }))
        << (juce::Component::getCurrentlyFocusedComponent() != nullptr ? juce::Component::getCurrentlyFocusedComponent()->getName() : "none");
    browser->setRoot (start);
    box.selectAll();

    ASSERT_TRUE (WindowManager::typeOnKeyboard ("audio"));
    ASSERT_TRUE (pumpUntil ([&] { return browser->getRoot() == audio; })) << "Return on a folder's name browses into it";
    EXPECT_TRUE (box.isEmpty()) << "and leaves no name behind for the next one to be added to";

    ASSERT_TRUE (WindowManager::typeOnKeyboard ("nothing.wav"));
    juce::AlertWindow* alert = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent())) != nullptr; }))
        << "a Return that leads nowhere says why";
    EXPECT_EQ (alert->getName(), FileChooserLauncher::nothingThereTitle);
    EXPECT_TRUE (alert->getDescription().contains ("\"nothing.wav\" in " + audio.getFullPathName())) << alert->getDescription();
    ASSERT_TRUE (pumpUntil ([&] { return alert->getPeer() != nullptr && alert->getPeer()->isFocused(); }));
    PanelTest::saveScreenshot (WindowManager::grabScreen(), "main_window_chooser_return_that_leads_nowhere.png");

    ASSERT_TRUE (WindowManager::tapKeys ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyModalComponent() == dialog && box.hasKeyboardFocus (false); }));
    EXPECT_EQ (box.getHighlightedText(), "nothing.wav") << "picked whole, to be typed over";
    EXPECT_FALSE (deck.loaded.load());

    ASSERT_TRUE (WindowManager::typeOnKeyboard ("trackB.wav"));
    EXPECT_TRUE (pumpUntil ([&] { return deck.loaded.load() && deck.filePath == trackB.getFullPathName(); }));
    EXPECT_TRUE (pumpUntil ([] { return FileChooserLauncher::findShowingDialog() == nullptr; }));
}

TEST_F (MainWindowUnderWindowManagerJack, ThePhaserRateKnobLooksTheSameWhileThePhaserIsOffHoweverItCameToBeOff)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    auto& console = *window->mainComponent;
    auto& strip = *console.deck1Panel;
    auto& knob = *strip.phaserRateKnob;
    auto& phaser = console.engine.deck1Phaser;
    ASSERT_TRUE (pumpUntil ([this] { return handle() != nullptr && DesktopWindowManager::manages (handle()); }));

    // The knob as the console draws it, its look laid over the strip's background.
    const auto knobImage = [&] { return console.createComponentSnapshot (console.getLocalArea (&knob, knob.getLocalBounds()), true, 1.0f); };
    const auto sameLook = [] (const juce::Image& a, const juce::Image& b) { return largestDifference (a, b, a.getBounds()) <= 2; };
    const auto clickPhaser = [&] (bool on)
    {
        const auto spot = manager->screenArea (handle()).getPosition()
                          + window->getLocalArea (&strip.phaserButton, strip.phaserButton.getLocalBounds()).getCentre();
        ASSERT_TRUE (WindowManager::click (spot));
        ASSERT_TRUE (pumpUntil ([&] { return phaser.isEnabled() == on && strip.phaserButton.getToggleState() == on; }));
    };

    ASSERT_FALSE (phaser.isEnabled());
    const auto atStart = knobImage();
    PanelTest::saveScreenshot (strip.createComponentSnapshot (strip.getLocalBounds()), "main_window_phaser_rate_at_start.png");

    clickPhaser (true);
    const auto on = knobImage();
    EXPECT_FALSE (sameLook (on, atStart)) << "off at the start, the knob is drawn inactive";
    PanelTest::saveScreenshot (strip.createComponentSnapshot (strip.getLocalBounds()), "main_window_phaser_rate_on.png");

    clickPhaser (false);
    EXPECT_TRUE (sameLook (knobImage(), atStart)) << "switched off by a click";

    const auto session = TestEnvironment::makeTempFolder ("phaser-look").getChildFile ("off.zbx");
    ASSERT_TRUE (console.saveSessionFile (session));
    clickPhaser (true);
    ASSERT_TRUE (console.loadSessionFile (session));
    ASSERT_FALSE (phaser.isEnabled());
    EXPECT_TRUE (sameLook (knobImage(), atStart)) << "switched off by a session";
    PanelTest::saveScreenshot (strip.createComponentSnapshot (strip.getLocalBounds()), "main_window_phaser_rate_after_session_load.png");

    clickPhaser (true);
    EXPECT_TRUE (sameLook (knobImage(), on)) << "switched on again after the session";
}

TEST_F (MainWindowUnderWindowManagerJack, APlainWindowComesBackFromCompactModeExactlyWhereItWas)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    const juce::Rectangle<int> plain (102, 130, 1440, 800);
    window->setBounds (plain);
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (plain); })) << manager->screenArea (handle()).toString();

    auto& console = *window->mainComponent;
    const auto compact = plain.withSize (MainWindow::compactWidth, console.compactWindowHeight());

    // Each switch gives the window a new native window, which the manager places by its frame.
    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE (round);
        console.setCompactPlayerMode (true);
        ASSERT_TRUE (pumpUntil ([&] { return settledAt (compact); }))
            << window->getScreenBounds().toString() << " on the screen at " << manager->screenArea (handle()).toString();

        console.setCompactPlayerMode (false);
        ASSERT_TRUE (pumpUntil ([&] { return settledAt (plain); }))
            << window->getScreenBounds().toString() << " on the screen at " << manager->screenArea (handle()).toString();
        EXPECT_FALSE (manager->isMaximised (handle()));
    }

    // TOP takes the compact window off the top and puts it back there without moving it.
    console.setCompactPlayerMode (true);
    for (const auto onTop : { false, true })
    {
        console.setWindowAlwaysOnTop (onTop);
        EXPECT_EQ (window->isAlwaysOnTop(), onTop);
        ASSERT_TRUE (pumpUntil ([&] { return settledAt (compact); }))
            << window->getScreenBounds().toString() << " on the screen at " << manager->screenArea (handle()).toString();
    }
    console.setCompactPlayerMode (false);
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (plain); }));
    PanelTest::saveScreenshot (WindowManager::grabScreen(), "main_window_under_window_manager_back_from_compact_plain.png");
}

//==================================================================================================
/** Clicks of the real mouse, sent through the X server as soon as a window shows. */
class MainWindowFirstClickJack : public MainWindowUnderWindowManagerJack
{
protected:
    /** The centre of the component where the X server has it on the screen, the manager's frame
        included: where a performer sees it. */
    juce::Point<int> onScreen (juce::Component& c)
    {
        return manager->screenArea (handle()).getPosition() + window->getLocalArea (&c, c.getLocalBounds()).getCentre();
    }

    /** Waits until the manager has taken the window on, as it shows on the screen. */
    bool shown()
    {
        return pumpUntil ([this] { return handle() != nullptr && DesktopWindowManager::manages (handle()); });
    }

    bool drawerOpened()
    {
        return pumpUntil ([this] { return window->mainComponent->playlistDrawer != nullptr; });
    }
};

TEST_F (MainWindowFirstClickJack, TheFirstClicksOnTheWelcomeScreenAndOnTheConsoleAfterItAct)
{
    ASSERT_TRUE (shown());
    ASSERT_TRUE (WindowManager::click (onScreen (window->welcomeScreen->fullButton)));
    EXPECT_TRUE (pumpUntil ([this] { return window->backdrop == nullptr; })) << "the full console was chosen";

    ASSERT_TRUE (welcomeGone());
    const auto sinceStart = juce::Time::getMillisecondCounter() - constructedAt;
    auto& console = *window->mainComponent;
    ASSERT_TRUE (WindowManager::click (onScreen (console.playlistButton)));
    EXPECT_TRUE (drawerOpened()) << "the console's first click, " << (int) sinceStart << " ms after the start";

    if (sinceStart >= MainComponent::clicksAcceptedDelayMs)
        std::cout << "the console showed late on a loaded machine: its start-up is not judged" << std::endl;

    PanelTest::saveScreenshot (WindowManager::grabScreen(), "main_window_first_click_after_the_welcome_screen.png");
}

TEST_F (MainWindowFirstClickJack, TheFirstClickAfterComingBackFromTheCompactPlayerActs)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    auto& console = *window->mainComponent;
    console.setCompactPlayerMode (true);
    ASSERT_TRUE (shown());

    // Lower down, the compact player's FULL CONTROL lies over deck 1's waveform in the full
    // console, where a click without a track does nothing but take the press.
    window->setTopLeftPosition (window->getPosition().translated (0, 200));
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (window->getScreenBounds()); }));
    const auto spot = onScreen (console.compactPlayer->fullControlButton);

    struct Presses : juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent& e) override { pressed.push_back (e.eventComponent); }
        std::vector<juce::Component*> pressed;
    } presses;
    console.addMouseListener (&presses, true);

    ASSERT_TRUE (WindowManager::click (spot));
    ASSERT_TRUE (pumpUntil ([&] { return ! console.compactMode; })) << "the compact player's FULL CONTROL";
    ASSERT_TRUE (shown());

    // The mouse has not moved: the new window appeared under it.
    presses.pressed.clear();
    ASSERT_TRUE (WindowManager::clickWhereTheMouseIs());
    ASSERT_TRUE (pumpUntil ([&] { return ! presses.pressed.empty(); }));
    auto* under = window->getComponentAt (window->getLocalPoint (nullptr, spot));
    EXPECT_EQ (presses.pressed.front(), under) << "the press goes to what the full console has under the mouse";
    EXPECT_TRUE (presses.pressed.front()->isShowing());
    console.removeMouseListener (&presses);

    ASSERT_TRUE (WindowManager::click (onScreen (console.playlistButton)));
    EXPECT_TRUE (drawerOpened()) << "a click on the full console";
    PanelTest::saveScreenshot (WindowManager::grabScreen(), "main_window_first_click_back_from_compact.png");
}

//==================================================================================================
/** Keys held down on the keyboard under the window manager, repeated by the X server itself as a
    performer's keyboard repeats them. */
class MainWindowHeldKeysJack : public MainWindowUnderWindowManagerJack
{
protected:
    /** Each target's setter also notes the values it is given, call by call. */
    static void recordWhatTheKeysSet (MidiMapper& mapper, std::initializer_list<std::pair<const char*, std::vector<float>*>> targets)
    {
        for (auto [id, calls] : targets)
        {
            auto& target = mapper.targets.at (id);
            target.setter = [calls = calls, set = target.setter] (float value)
            {
                calls->push_back (value);
                set (value);
            };
        }
    }

    void SetUp() override
    {
        MainWindowUnderWindowManagerJack::SetUp();

        if (IsSkipped() || HasFatalFailure())
            return;

        ASSERT_TRUE (autoRepeat.isOn());
        clickFull();
        ASSERT_TRUE (welcomeGone());
        ASSERT_TRUE (keyboardAtTheConsole());
        window->mainComponent->addKeyListener (&presses);
    }

    void TearDown() override
    {
        if (window != nullptr && window->mainComponent != nullptr)
            window->mainComponent->removeKeyListener (&presses);

        MainWindowUnderWindowManagerJack::TearDown();
    }

    bool keyboardAtTheConsole()
    {
        return pumpUntil ([this] {
            auto* peer = window->getPeer();
            return peer != nullptr && peer->isFocused() && window->mainComponent->hasKeyboardFocus (true);
        });
    }

    /** Holds the keys down until the console has had the press of the last one and `repeats` of
        its repeats, then lets them go; true once the window has heard of the release. */
    bool holdThroughRepeats (const juce::String& keys, int keyCode, int repeats)
    {
        presses.code = MidiMapper::foldKeyCode (keyCode);
        presses.count = 0;

        if (! WindowManager::holdKeys (keys))
            return false;

        const auto repeated = pumpUntil ([&] { return presses.count > repeats; });
        const auto released = WindowManager::releaseKeys (keys);
        EXPECT_TRUE (repeated) << keys << " came " << presses.count << " times while held";
        return repeated && released && pumpUntil ([&] { return ! juce::KeyPress::isKeyCurrentlyDown (keyCode); });
    }

    /** Counts the presses of one key that reach the console, repeats included. */
    struct Presses : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            if (MidiMapper::foldKeyCode (key.getKeyCode()) == code)
                ++count;

            return false;
        }

        int code = 0, count = 0;
    } presses;

    ServerAutoRepeat autoRepeat;
};

TEST_F (MainWindowHeldKeysJack, AHeldCompactSwitchSwitchesOnceAndTheNextPressSwitchesBack)
{
    auto& console = *window->mainComponent;
    std::vector<bool> switches;
    const auto switchWindow = console.onCompactModeChanged;
    console.onCompactModeChanged = [&] (bool compact)
    {
        switches.push_back (compact);
        switchWindow (compact);
    };

    // Each switch builds the window anew; the repeats then go on to the new window.
    ASSERT_TRUE (holdThroughRepeats ("ctrl+shift+c", 'c', 8));
    EXPECT_EQ (switches, std::vector<bool> { true });
    EXPECT_TRUE (console.compactMode);
    ASSERT_TRUE (pumpUntil ([this] { return window->getWidth() == MainWindow::compactWidth
                                            && settledAt (window->getScreenBounds()); }));
    PanelTest::saveScreenshot (WindowManager::grabScreen(), "main_window_held_compact_switch.png");

    ASSERT_TRUE (keyboardAtTheConsole());
    presses.count = 0;
    ASSERT_TRUE (WindowManager::tapKeys ("ctrl+shift+c"));
    ASSERT_TRUE (pumpUntil ([&] { return presses.count > 0 && ! console.compactMode; }))
        << "a new press after the release is a press again";
    EXPECT_EQ (switches, (std::vector<bool> { true, false }));

    // Held from the compact player, the switch comes back to the full console once.
    ASSERT_TRUE (keyboardAtTheConsole());
    ASSERT_TRUE (holdThroughRepeats ("ctrl+shift+c", 'c', 8));
    EXPECT_EQ (switches, (std::vector<bool> { true, false, true }));
    EXPECT_TRUE (console.compactMode);
}

TEST_F (MainWindowHeldKeysJack, HeldInThePlaylistSpaceStartsADeckOnceAndDeleteTakesOneRow)
{
    auto& console = *window->mainComponent;
    auto& list = *console.playlistPanel;
    const auto folder = TestEnvironment::makeTempFolder ("held-playlist");
    juce::Array<juce::File> files;
    for (auto name : { "one.wav", "two.wav", "three.wav" })
        files.add (TestWav::write (folder.getChildFile (name), { TestWav::Shape::sine, 440.0, 0.3f, 0 }, 2, 20.0, 44100.0));
    list.addFiles (files);
    ASSERT_EQ (list.getTracks().size(), 3u);

    int stops = 0;
    const auto stop = list.onStopDeck1;
    list.onStopDeck1 = [&] { ++stops; stop(); };

    // A real click on the first row gives the list the keyboard.
    auto& table = *PanelTest::find<juce::TableListBox> (list, [] (juce::TableListBox&) { return true; });
    const auto row = table.getRowPosition (0, true);
    ASSERT_TRUE (WindowManager::click (manager->screenArea (handle()).getPosition()
                                       + window->getLocalArea (&table, row).getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return table.isRowSelected (0) && table.hasKeyboardFocus (true); }));

    // The list takes both keys before the console hears of them.
    table.addKeyListener (&presses);

    ASSERT_TRUE (holdThroughRepeats ("space", ' ', 8));
    auto& deck = console.engine.deck1Player;
    EXPECT_TRUE (pumpUntil ([&] { return deck.isPlaying(); })) << "Space starts the deck";
    EXPECT_EQ (stops, 0) << "and its repeats do not stop it again";

    ASSERT_TRUE (table.hasKeyboardFocus (true));
    ASSERT_TRUE (holdThroughRepeats ("Delete", juce::KeyPress::deleteKey, 8));
    EXPECT_EQ (list.getTracks().size(), 2u) << "a held Delete takes one row";
    table.removeKeyListener (&presses);
    deck.stopWithFade();
}

TEST_F (MainWindowHeldKeysJack, AHeldMappedKeyTogglesOnceAndAHeldGestureHoldsUntilItIsLetGo)
{
    auto& console = *window->mainComponent;
    auto& mapper = console.midiMapper;

    std::vector<float> phaserCalls, sirenCalls;
    recordWhatTheKeysSet (mapper, { { "d1_phaser", &phaserCalls }, { "siren_trigger", &sirenCalls } });

    for (auto [id, key] : { std::pair { "d1_phaser", 'k' }, std::pair { "siren_trigger", 'j' } })
    {
        mapper.beginKeyLearn (id);
        ASSERT_TRUE (mapper.keyLearnActive) << id;
        mapper.learnKey (key);
    }

    // The mapper acts on its own poll of the keys, which may come a turn after the key is let go.
    ASSERT_TRUE (holdThroughRepeats ("k", 'k', 8));
    ASSERT_TRUE (pumpUntil ([&] { return ! phaserCalls.empty(); }));
    EXPECT_EQ (phaserCalls, std::vector<float> { 1.0f }) << "a toggle flips once however long its key is held";
    EXPECT_TRUE (console.engine.deck1Phaser.isEnabled());

    ASSERT_TRUE (holdThroughRepeats ("k", 'k', 3));
    ASSERT_TRUE (pumpUntil ([&] { return phaserCalls.size() > 1; }));
    EXPECT_EQ (phaserCalls, (std::vector<float> { 1.0f, 0.0f })) << "and once more on the next press";
    EXPECT_FALSE (console.engine.deck1Phaser.isEnabled());

    // The siren sounds while its key is held, through every repeat, and stops when it is let go.
    presses.code = 'j';
    presses.count = 0;
    ASSERT_TRUE (WindowManager::holdKeys ("j"));
    ASSERT_TRUE (pumpUntil ([&] { return presses.count > 8; }));
    EXPECT_EQ (sirenCalls, std::vector<float> { 1.0f });
    EXPECT_TRUE (console.engine.siren.gate.load());
    ASSERT_TRUE (WindowManager::releaseKeys ("j"));
    ASSERT_TRUE (pumpUntil ([&] { return sirenCalls.size() > 1; }));
    EXPECT_EQ (sirenCalls, (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_FALSE (console.engine.siren.gate.load());
}

//==================================================================================================
/** The item with that text in a pop-up menu or sub-menu that shows, or nullptr. */
static juce::Component* shownMenuItem (const juce::String& text)
{
    auto& desktop = juce::Desktop::getInstance();
    std::vector<juce::Component*> windows { juce::Component::getCurrentlyModalComponent() };

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        windows.push_back (desktop.getComponent (i));

    for (auto* menu : windows)
        if (menu != nullptr)
            for (auto* item : menu->getChildren())
                if (auto* handler = item->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                    return item;

    return nullptr;
}

TEST_F (MainWindowFirstClickJack, TheCueDeviceListFromTheSettingsMenuShowsOverTheConsoleWithTheMenuGone)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    ASSERT_TRUE (shown());
    auto& console = *window->mainComponent;
    const auto devices = console.engine.cueOutput.getOutputDeviceNames();
    ASSERT_FALSE (devices.isEmpty()) << "the JACK server offers a cue device";

    ASSERT_TRUE (WindowManager::click (onScreen (console.settingsButton)));
    juce::Component* audioItem = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (audioItem = shownMenuItem ("Audio")) != nullptr && audioItem->isShowing(); }));
    ASSERT_TRUE (WindowManager::moveMouse (audioItem->getScreenBounds().getCentre()));
    juce::Component* cueItem = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (cueItem = shownMenuItem ("Cue Device...")) != nullptr && cueItem->isShowing(); }));
    const auto settingsMenu = audioItem->getTopLevelComponent()->getScreenBounds().getUnion (cueItem->getTopLevelComponent()->getScreenBounds());

    // A menu takes a click on an item only once it has been up for a while: the item the mouse
    // lights is chosen with Return instead, as soon as it is lit.
    ASSERT_TRUE (WindowManager::moveMouse (cueItem->getScreenBounds().getCentre()));
    ASSERT_TRUE (pumpUntil ([&] { return cueItem->getAccessibilityHandler()->getCurrentState().isFocused(); }));
    ASSERT_TRUE (WindowManager::tapKeys ("Return"));

    juce::Component* deviceItem = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (deviceItem = shownMenuItem (devices[0])) != nullptr && deviceItem->isShowing(); }));
    const auto deviceMenu = deviceItem->getTopLevelComponent()->getScreenBounds();

    // Where the settings menu was and the device list is not, the screen shows the console.
    const auto origin = manager->screenArea (handle()).getPosition();
    juce::Image screen;
    const auto console1 = consoleImage (*window);
    const auto uncovered = [&]
    {
        std::vector<juce::Rectangle<int>> spots;
        for (auto spot : { settingsMenu.withLeft (juce::jmax (settingsMenu.getX(), deviceMenu.getRight())),
                           settingsMenu.withTop (juce::jmax (settingsMenu.getY(), deviceMenu.getBottom())),
                           settingsMenu.withRight (juce::jmin (settingsMenu.getRight(), deviceMenu.getX())),
                           settingsMenu.withBottom (juce::jmin (settingsMenu.getBottom(), deviceMenu.getY())) })
            if (! spot.isEmpty() && ! spot.intersects (deviceMenu))
                spots.push_back (spot);
        return spots;
    }();
    ASSERT_FALSE (uncovered.empty()) << settingsMenu.toString() << " under " << deviceMenu.toString();

    EXPECT_TRUE (pumpUntil ([&] {
        screen = WindowManager::grabScreen();
        for (auto spot : uncovered)
        {
            const auto inWindow = spot - origin;
            juce::Image shownThere (juce::Image::RGB, spot.getWidth(), spot.getHeight(), true);
            juce::Graphics (shownThere).drawImageAt (screen, -spot.getX(), -spot.getY());
            juce::Image drawnThere (juce::Image::RGB, spot.getWidth(), spot.getHeight(), true);
            juce::Graphics (drawnThere).drawImageAt (console1, -inWindow.getX(), -inWindow.getY());
            if (largestDifference (shownThere, drawnThere, shownThere.getBounds()) > 40)
                return false;
        }
        return true;
    })) << "the settings menu " << settingsMenu.toString() << " is gone from the screen";
    PanelTest::saveScreenshot (screen, "main_window_cue_device_list_from_the_settings_menu.png");
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F (MainWindowFirstClickJack, AClickAsSoonAsTheCompactSwitchHasRunActsOnTheNewWindow)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    ASSERT_TRUE (shown());
    auto& console = *window->mainComponent;
    const auto inner = manager->screenArea (handle()).getPosition();
    const auto at = [&] (juce::Component& c) { return inner + window->getLocalArea (&c, c.getLocalBounds()).getCentre(); };

    // Clicked before the manager has shown the new window, while it still takes it on: the X
    // server holds the click for whichever window it then finds under the mouse.
    ASSERT_TRUE (pumpUntil ([&] { auto* peer = window->getPeer(); return peer != nullptr && peer->isFocused(); }));
    ASSERT_TRUE (WindowManager::tapKeys ("ctrl+shift+c"));
    ASSERT_TRUE (pumpUntil ([&] { return console.compactMode; }));
    ASSERT_TRUE (WindowManager::click (at (console.compactPlayer->fullControlButton)));
    ASSERT_TRUE (pumpUntil ([&] { return ! console.compactMode; })) << "the compact player's FULL CONTROL";

    ASSERT_TRUE (WindowManager::click (at (console.playlistButton)));
    EXPECT_TRUE (drawerOpened()) << "the full console's PLAYLIST, clicked as soon as the console is back";
    // Pictured once the drawer has slid in, not while it is still on its way.
    auto& drawer = *console.playlistDrawer;
    EXPECT_TRUE (pumpUntil ([&] { return drawer.isOpen && ! drawer.isSliding(); }));
    PanelTest::saveScreenshot (WindowManager::grabScreen(), "main_window_click_as_soon_as_the_switch_has_run.png");
}

/** When, after the compact switch has run, a click comes: the window is being rebuilt through all of them. */
struct SwitchMoment
{
    const char* name;
    int delayMs;    ///< -1: at once; 0: once the first message after the switch has come
};

// Named in the test's listing by its name, not by its bytes.
static void PrintTo (const SwitchMoment& moment, std::ostream* out) { *out << moment.name; }

class MainWindowClickAfterCompactSwitchJack : public MainWindowFirstClickJack,
                                              public ::testing::WithParamInterface<SwitchMoment>
{
protected:
    void waitTheMoment()
    {
        const auto delay = GetParam().delayMs;

        if (delay > 0)
            pumpFor (delay);

        if (delay == 0)
        {
            auto came = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([came] { *came = true; });
            ASSERT_TRUE (pumpUntil ([came] { return *came; }));
        }
    }

    bool keyboardHere()
    {
        return pumpUntil ([this] { auto* peer = window->getPeer(); return peer != nullptr && peer->isFocused(); });
    }

    /** Clicks the console's PLAYLIST and sees its drawer open, then closes it again. */
    ::testing::AssertionResult playlistAnswers (juce::Point<int> inner)
    {
        auto& console = *window->mainComponent;
        const auto spot = inner + window->getLocalArea (&console.playlistButton, console.playlistButton.getLocalBounds()).getCentre();

        if (! WindowManager::click (spot)
            || ! pumpUntil ([&] { return console.playlistDrawer != nullptr && console.playlistDrawer->isOpen; }))
            return ::testing::AssertionFailure() << "the console's PLAYLIST did not open its drawer";

        if (! pumpUntil ([&] { return ! console.playlistDrawer->isSliding() && settledAt (window->getScreenBounds()); })
            || ! WindowManager::click (spot)
            || ! pumpUntil ([&] { return ! console.playlistDrawer->isOpen && ! console.playlistDrawer->isSliding(); }))
            return ::testing::AssertionFailure() << "PLAYLIST did not close its drawer";

        return ::testing::AssertionSuccess();
    }

    /** Clicks the compact player's FULL CONTROL and sees the full console come back. */
    ::testing::AssertionResult fullControlAnswers (juce::Point<int> inner)
    {
        auto& console = *window->mainComponent;
        auto& button = console.compactPlayer->fullControlButton;

        if (! WindowManager::click (inner + window->getLocalArea (&button, button.getLocalBounds()).getCentre())
            || ! pumpUntil ([&] { return ! console.compactMode; }))
            return ::testing::AssertionFailure() << "the compact player's FULL CONTROL did not bring the console back";

        return ::testing::AssertionSuccess();
    }
};

TEST_P (MainWindowClickAfterCompactSwitchJack, TheClickActsOnTheNewWindowWhicheverWayTheSwitchCame)
{
    clickFull();
    ASSERT_TRUE (welcomeGone());
    ASSERT_TRUE (shown());
    auto& console = *window->mainComponent;
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (window->getScreenBounds()); }));
    // The compact window keeps the full one's top left corner, and the full one comes back there.
    const auto inner = manager->screenArea (handle()).getPosition();
    const auto settled = [&] { return pumpUntil ([&] { return shown() && settledAt (window->getScreenBounds()); }); };

    {
        SCOPED_TRACE ("the key to compact, a click on the compact player; FULL CONTROL, a click on the console");
        ASSERT_TRUE (keyboardHere());
        ASSERT_TRUE (WindowManager::tapKeys ("ctrl+shift+c"));
        ASSERT_TRUE (pumpUntil ([&] { return console.compactMode; }));
        waitTheMoment();
        ASSERT_TRUE (fullControlAnswers (inner));
        waitTheMoment();
        EXPECT_TRUE (playlistAnswers (inner));
        ASSERT_TRUE (settled());
    }
    {
        SCOPED_TRACE ("SETTINGS' Compact Player Mode, a click on the compact player");
        ASSERT_TRUE (WindowManager::click (inner + window->getLocalArea (&console.settingsButton, console.settingsButton.getLocalBounds()).getCentre()));
        ASSERT_TRUE (pumpUntil ([] {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isShowing())
                    return true;
            return false;
        })) << "SETTINGS' menu";
        ASSERT_TRUE (WindowManager::tapKeys ("Up"));   // its last item
        ASSERT_TRUE (WindowManager::tapKeys ("Return"));
        ASSERT_TRUE (pumpUntil ([&] { return console.compactMode; }));
        waitTheMoment();
        ASSERT_TRUE (fullControlAnswers (inner));
        ASSERT_TRUE (settled());
    }
    {
        SCOPED_TRACE ("the key back to the full console, a click on it");
        console.setCompactPlayerMode (true);
        ASSERT_TRUE (settled());
        ASSERT_TRUE (keyboardHere());
        ASSERT_TRUE (WindowManager::tapKeys ("ctrl+shift+c"));
        ASSERT_TRUE (pumpUntil ([&] { return ! console.compactMode; }));
        waitTheMoment();
        EXPECT_TRUE (playlistAnswers (inner));
    }

    PanelTest::saveScreenshot (WindowManager::grabScreen(),
                               juce::String ("main_window_click_after_the_compact_switch_") + GetParam().name + ".png");
}

INSTANTIATE_TEST_SUITE_P (Moments, MainWindowClickAfterCompactSwitchJack,
                          ::testing::Values (SwitchMoment { "at_once", -1 }, SwitchMoment { "after_its_first_message", 0 },
                                             SwitchMoment { "after_50_ms", 50 }, SwitchMoment { "after_150_ms", 150 },
                                             SwitchMoment { "after_300_ms", 300 }),
                          [] (const ::testing::TestParamInfo<SwitchMoment>& info) { return std::string (info.param.name); });

//==================================================================================================
/** Keys that reach the console otherwise than its letters do: those of the number pad, which the
    framework gives the codes of the main keys they stand for, and Return on a button. */
class MainWindowHeldKeysOfEveryKindJack : public MainWindowHeldKeysJack
{
protected:
    /** Holds the key until the console has had its press and `repeats` of its repeats,
        then lets it go; true once the window has heard of the release. */
    bool holdAnyKeyThroughRepeats (const juce::String& key, int keyCode, int repeats)
    {
        presses.code = MidiMapper::foldKeyCode (keyCode);
        presses.count = 0;

        if (! WindowManager::holdKeys (key))
            return false;

        const auto repeated = pumpUntil ([&] { return presses.count > repeats; });
        const auto downWhileHeld = KeyboardKeys::isDown (keyCode);
        const auto released = WindowManager::releaseKeys (key);
        EXPECT_TRUE (repeated) << key << " came " << presses.count << " times while held";
        EXPECT_TRUE (downWhileHeld) << key << " reads as down while it is held";
        return repeated && released && pumpUntil ([&] { return ! KeyboardKeys::isDown (keyCode); });
    }
};

TEST_F (MainWindowHeldKeysOfEveryKindJack, AHeldPadKeyIsLearnedOnceTogglesOnceAndAHeldGestureHoldsUntilItIsLetGo)
{
    auto& console = *window->mainComponent;
    auto& mapper = console.midiMapper;

    std::vector<float> phaserCalls, sirenCalls;
    recordWhatTheKeysSet (mapper, { { "d1_phaser", &phaserCalls }, { "siren_trigger", &sirenCalls } });

    // Held while KEY ASSIGN waits, the pad's + is learned, and its repeats do not then drive the
    // target it was learned for.
    mapper.beginKeyLearn ("d1_phaser");
    ASSERT_TRUE (mapper.keyLearnActive);
    ASSERT_TRUE (holdAnyKeyThroughRepeats ("KP_Add", '+', 8));
    EXPECT_TRUE (mapper.isKeyMapped ('+'));
    for (int tick = 0; tick < 4; ++tick)
        pumpMessagesFor (2 * MidiMapper::timerIntervalMs);
    EXPECT_TRUE (phaserCalls.empty()) << "the key that was learned acts on its next press only";

    ASSERT_TRUE (holdAnyKeyThroughRepeats ("KP_Add", '+', 8));
    ASSERT_TRUE (pumpUntil ([&] { return ! phaserCalls.empty(); }));
    for (int tick = 0; tick < 4; ++tick)
        pumpMessagesFor (2 * MidiMapper::timerIntervalMs);
    EXPECT_EQ (phaserCalls, std::vector<float> { 1.0f }) << "a toggle flips once however long its key is held";
    EXPECT_TRUE (console.engine.deck1Phaser.isEnabled());

    // The siren sounds while the pad's Enter is held, through every repeat, and stops when it is let go.
    mapper.beginKeyLearn ("siren_trigger");
    mapper.learnKey (juce::KeyPress::returnKey);
    presses.code = juce::KeyPress::returnKey;
    presses.count = 0;
    ASSERT_TRUE (WindowManager::holdKeys ("KP_Enter"));
    ASSERT_TRUE (pumpUntil ([&] { return presses.count > 8; }));
    EXPECT_EQ (sirenCalls, std::vector<float> { 1.0f });
    EXPECT_TRUE (console.engine.siren.gate.load());
    ASSERT_TRUE (WindowManager::releaseKeys ("KP_Enter"));
    ASSERT_TRUE (pumpUntil ([&] { return sirenCalls.size() > 1; }));
    EXPECT_EQ (sirenCalls, (std::vector<float> { 1.0f, 0.0f }));
    EXPECT_FALSE (console.engine.siren.gate.load());
}

TEST_F (MainWindowHeldKeysOfEveryKindJack, AHeldReturnOnAClickedSwitchFlipsItOnce)
{
    auto& console = *window->mainComponent;
    auto& strip = *console.deck1Panel;
    auto& phaser = console.engine.deck1Phaser;
    ASSERT_TRUE (pumpUntil ([this] { return handle() != nullptr && DesktopWindowManager::manages (handle()); }));

    int flips = 0;
    const auto toggled = strip.onPhaserToggled;
    strip.onPhaserToggled = [&] (bool on) { ++flips; toggled (on); };

    // Clicked, the switch holds the keyboard, and Return clicks it as a press of the mouse does.
    const auto spot = manager->screenArea (handle()).getPosition()
                      + window->getLocalArea (&strip.phaserButton, strip.phaserButton.getLocalBounds()).getCentre();
    ASSERT_TRUE (WindowManager::click (spot));
    ASSERT_TRUE (pumpUntil ([&] { return phaser.isEnabled() && flips == 1; }));
    ASSERT_TRUE (pumpUntil ([&] { return strip.phaserButton.hasKeyboardFocus (false); }))
        << (juce::Component::getCurrentlyFocusedComponent() != nullptr ? juce::Component::getCurrentlyFocusedComponent()->getName() : "none");

    // The framework tells of the new focus in a posted step: once a step posted after it has run,
    // the console has seen the switch take the keyboard, and the count below hears every press first.
    bool told = false;
    juce::MessageManager::callAsync ([&told] { told = true; });
    ASSERT_TRUE (pumpUntil ([&] { return told; }));

    strip.phaserButton.addKeyListener (&presses);
    ASSERT_TRUE (holdAnyKeyThroughRepeats ("Return", juce::KeyPress::returnKey, 8));
    strip.phaserButton.removeKeyListener (&presses);
    EXPECT_EQ (flips, 2) << "a held Return clicks once";
    EXPECT_FALSE (phaser.isEnabled());
}

TEST_F (MainWindowHeldKeysOfEveryKindJack, AReturnHeldFromTheStepThatOpenedTheSaveChooserSavesNothingUntilItIsPressedAgain)
{
    auto& console = *window->mainComponent;
    const auto sessions = [] { return MainComponent::getSessionsFolder().findChildFiles (juce::File::findFiles, false, "*.zbx").size(); };
    const auto before = sessions();
    std::vector<bool> answers;

    // A Return held on the menu's "Save Session..." opens the chooser, with a name suggested,
    // while the key is still down.
    presses.code = juce::KeyPress::returnKey;
    presses.count = 0;
    ASSERT_TRUE (WindowManager::holdKeys ("Return"));
    ASSERT_TRUE (pumpUntil ([&] { return presses.count > 2; }));
    console.showSaveSessionDialog ([&answers] (bool saved) { answers.push_back (saved); });

    juce::FileChooserDialogBox* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (dialog = FileChooserLauncher::findShowingDialog()) != nullptr; }));
    auto& box = *FileChooserLauncher::findNameBox (*FileChooserLauncher::findBrowser (*dialog));
    ASSERT_TRUE (pumpUntil ([&] { return box.hasKeyboardFocus (false); }));
    ASSERT_TRUE (box.getText().endsWith (".zbx")) << box.getText();

    box.addKeyListener (&presses);
    presses.count = 0;
    const auto repeated = pumpUntil ([&] { return presses.count > 8; });
    ASSERT_TRUE (WindowManager::releaseKeys ("Return"));
    ASSERT_TRUE (repeated) << "the repeats reach the name box";
    ASSERT_TRUE (pumpUntil ([] { return ! KeyboardKeys::isDown (juce::KeyPress::returnKey); }));

    bool told = false;
    juce::MessageManager::callAsync ([&told] { told = true; });
    ASSERT_TRUE (pumpUntil ([&] { return told; }));
    EXPECT_EQ (FileChooserLauncher::findShowingDialog(), dialog) << "the chooser waits for its own answer";
    EXPECT_EQ (sessions(), before);
    EXPECT_TRUE (answers.empty());
    PanelTest::saveScreenshot (WindowManager::grabScreen(), "main_window_save_chooser_under_a_held_return.png");

    // Pressed anew, Return saves under the suggested name.
    if (FileChooserLauncher::findShowingDialog() == dialog)
        box.removeKeyListener (&presses);
    ASSERT_TRUE (WindowManager::tapKeys ("Return"));
    EXPECT_TRUE (pumpUntil ([&] { return answers == std::vector<bool> { true } && sessions() == before + 1; }));
}
