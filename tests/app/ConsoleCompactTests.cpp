#include "ConsoleFixture.h"

#include "app/PlaylistDrawer.h"
#include "app/SettingsDrawer.h"
#include "compact/CompactPlayerComponent.h"
#include "lookandfeel/ValueFormatters.h"
#include "panels/PanelTestSupport.h"
#include "panels/deck/PlayerPanel.h"
#include "playlist/PlaylistPanel.h"

/** The console on the desktop, in a stand-in for the window: full size in the console, the
    compact player's first size in compact mode, as the window does. */
class ConsoleCompactTest : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        showOnDesktop();
        c().onCompactModeChanged = [this] (bool on)
        {
            modeChanges.add (on);
            c().setSize (on ? 470 : 1440, on ? 278 : 800);
        };
    }

    CompactPlayerComponent& player() { return *c().compactPlayer; }

    /** Above every other visible child (the hidden tooltip window floats above all). */
    bool inFrontOfTheConsole (juce::Component& front)
    {
        const auto index = c().getIndexOfChildComponent (&front);
        for (int i = index + 1; i < c().getNumChildComponents(); ++i)
            if (c().getChildComponent (i)->isVisible())
                return false;
        return front.isVisible();
    }

    juce::Array<bool> modeChanges;
};

//==================================================================================================
TEST_F (ConsoleCompactTest, TheCompactPlayerCoversTheConsoleAtTheHeightOfItsSections)
{
    ASSERT_EQ (c().compactWindowHeight(), 278) << "no compact player yet";

    c().setCompactPlayerMode (true);
    ASSERT_NE (c().compactPlayer, nullptr);
    EXPECT_TRUE (c().compactMode);
    EXPECT_EQ (modeChanges, juce::Array<bool> ({ true }));
    EXPECT_EQ (c().getHeight(), 278);
    EXPECT_EQ (c().getWidth(), 470);
    EXPECT_EQ (player().getBounds(), juce::Rectangle<int> (0, 0, 470, 278));
    EXPECT_TRUE (player().isVisible());
    EXPECT_TRUE (inFrontOfTheConsole (player()));
    PanelTest::saveScreenshot (c().createComponentSnapshot (c().getLocalBounds()), "Console_compact_278.png");

    // The compact playlist shown and the crossover row hidden: 635 - 117.
    player().onShowPlaylist (true);
    EXPECT_TRUE (c().playlistInCompactPlayer);
    EXPECT_EQ (c().compactWindowHeight(), 518);
    EXPECT_EQ (c().getHeight(), 518);
    EXPECT_EQ (player().getHeight(), 518);
    EXPECT_EQ (c().playlistPanel->getParentComponent(), c().compactPlayer.get());
    pumpFor (100);
    PanelTest::saveScreenshot (c().createComponentSnapshot (c().getLocalBounds()), "Console_compact_518.png");

    // Off with the playlist embedded: it is docked under the decks again.
    c().setCompactPlayerMode (false);
    EXPECT_FALSE (c().compactMode);
    EXPECT_FALSE (c().playlistInCompactPlayer);
    EXPECT_FALSE (player().isVisible());
    EXPECT_EQ (c().getWidth(), 1440);
    auto& playlist = *c().playlistPanel;
    EXPECT_EQ (playlist.getParentComponent(), &c());
    EXPECT_TRUE (playlist.isVisible());
    EXPECT_EQ (playlist.getY(), c().deckContainer->getBottom() + 4);
    EXPECT_GT (playlist.getHeight(), 32);

    // Again: the same player, with the sections as they were left.
    auto* first = c().compactPlayer.get();
    player().showCrossoverAndPads = true;
    c().setCompactPlayerMode (true);
    EXPECT_EQ (c().compactPlayer.get(), first);
    EXPECT_TRUE (player().sectionButton.getToggleState());
    EXPECT_FALSE (player().listButton.getToggleState());
    EXPECT_EQ (c().getHeight(), 395);
    EXPECT_EQ (player().getBounds(), juce::Rectangle<int> (0, 0, 470, 395));

    player().onExpandToFull();
    EXPECT_FALSE (c().compactMode);
    EXPECT_EQ (modeChanges, juce::Array<bool> ({ true, false, true, false }));
}

TEST_F (ConsoleCompactTest, EnteringCompactModeShutsEveryDrawerAtOnce)
{
    // A drawer still sliding in, as a PLAYLIST press just before the switch leaves it.
    c().playlistDrawer = std::make_unique<PlaylistDrawer>();
    auto& drawer = *c().playlistDrawer;
    int dismissed = 0;
    juce::Array<bool> openStates;
    drawer.onDismissed = [&] { ++dismissed; };
    drawer.onOpenChanged = [&] (bool open) { openStates.add (open); };
    c().addLaterChild (drawer);
    drawer.open();
    c().playlistButton.setToggleState (true, juce::dontSendNotification);

    c().audioMenus.masterDrawer = std::make_unique<SettingsDrawer>();
    int settingsClosed = 0;
    c().audioMenus.masterDrawer->onClosed = [&] { ++settingsClosed; };
    c().addLaterChild (*c().audioMenus.masterDrawer);
    c().audioMenus.masterDrawer->open();
    c().masterButton.setToggleState (true, juce::dontSendNotification);
    pumpFor (60);

    c().setCompactPlayerMode (true);

    for (SlidingDrawer* d : std::initializer_list<SlidingDrawer*> { &drawer, c().audioMenus.masterDrawer.get() })
    {
        EXPECT_FALSE (d->isOpen);
        EXPECT_FALSE (d->isSliding());
        EXPECT_FALSE (d->isVisible());
    }
    EXPECT_EQ (dismissed, 1) << "the playlist's way back into the console runs";
    EXPECT_EQ (openStates, juce::Array<bool> ({ false }));
    EXPECT_EQ (settingsClosed, 1);
    EXPECT_FALSE (c().playlistButton.getToggleState());
    EXPECT_FALSE (c().masterButton.getToggleState());

    // Nothing comes back in front of the compact player afterwards: a press at the right, where
    // the drawers slide in, lands on the compact player.
    ASSERT_TRUE (pumpUntil ([&] { bool self = false, kids = false; c().getInterceptsMouseClicks (self, kids); return self; }));
    EXPECT_TRUE (inFrontOfTheConsole (*c().compactPlayer));
    auto* hit = c().getComponentAt (400, 100);
    EXPECT_TRUE (hit == c().compactPlayer.get() || c().compactPlayer->isParentOf (hit));

    // A drawer already shut is left alone by the next switch.
    c().setCompactPlayerMode (false);
    c().setCompactPlayerMode (true);
    EXPECT_EQ (dismissed, 1);
    EXPECT_EQ (settingsClosed, 1);
}

TEST_F (ConsoleCompactTest, DeckOneShowsItsFileAgainWhenTheConsoleReturns)
{
    const auto file = wav ("deck one.wav");
    ASSERT_TRUE (c().engine.deck1Player.loadFile (file.getFullPathName()));

    c().setCompactPlayerMode (true);
    c().deck1Panel->showLoadedFile (folder.getChildFile ("something else.wav").getFullPathName());
    c().setCompactPlayerMode (false);

    EXPECT_EQ (c().deck1Panel->loadedFilePath, "deck one.wav");
}

TEST_F (ConsoleCompactTest, DubItShowsDeckOnesStripSoOnePressReleasesADubSwitchedOnElsewhere)
{
    const auto press = [] (juce::Component& b)
    {
        b.mouseDown (mouseEventOn (b, { 4.0f, 4.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
        b.mouseUp (mouseEventOn (b, { 4.0f, 4.0f }, {}));
    };

    c().setCompactPlayerMode (true);
    auto& strip = *c().deck1Panel;
    auto& dub = player().dubButton;

    // A mapped control switches DUB IT on while the compact player shows.
    c().midiMapper.targets.at ("d1_dub").setter (1.0f);
    ASSERT_TRUE (strip.dubButton.getToggleState());
    player().timerCallback();
    EXPECT_TRUE (dub.getToggleState());

    press (dub);
    EXPECT_FALSE (strip.dubButton.getToggleState()) << "one press releases it";
    EXPECT_FALSE (c().engine.delay.send1.load());

    press (dub);
    EXPECT_TRUE (strip.dubButton.getToggleState());

    // Released on the strip in the full console: back in compact mode the button shows it off,
    // and the next press switches it on rather than off.
    c().setCompactPlayerMode (false);
    strip.setDubActive (false);
    c().setCompactPlayerMode (true);
    player().timerCallback();
    EXPECT_FALSE (dub.getToggleState());
    press (dub);
    EXPECT_TRUE (strip.dubButton.getToggleState());

    // In use, as the console shows it: a playlist row playing on deck 1, both sections open.
    auto& playlist = *c().playlistPanel;
    playlist.addFiles ({ wav ("Roots Version.wav", 20.0) });
    playlist.loadRowNow (0, 0, true);
    ASSERT_TRUE (pumpUntil ([&] { return c().isDeckPlaying (0); }));
    player().sectionSwitchClicked();
    player().onShowPlaylist (true);
    renderUntil ([&] { return c().engine.deck1Player.getCurrentPosition() > 2.0; });
    ASSERT_TRUE (pumpUntil ([&] { return player().title == "Roots Version"; })) << "the player's timer shows the track";
    EXPECT_TRUE (dub.getToggleState());
    EXPECT_EQ (player().getHeight(), 635);
    PanelTest::saveScreenshot (c().createComponentSnapshot (c().getLocalBounds()), "Console_compact_in_use.png");

    strip.setDubActive (false);
    c().setCompactPlayerMode (false);
}

TEST (CompactTimeText, MinutesAndSecondsOfATime)
{
    const struct { double seconds; const char* text; } cases[] {
        { -3.0, "00:00" }, { 0.0, "00:00" }, { 59.9, "00:59" }, { 61.0, "01:01" }, { 3600.0, "60:00" },
        { 6000.0, "100:00" },
    };

    for (const auto& k : cases)
        EXPECT_EQ (formatMinutesSeconds (k.seconds), k.text) << k.seconds;
}
