/*
 * Sends files to the decks by each way the console offers (strip load, double-click, drop, compact
 * player, preview, load after a brake) and checks three things apart: the file the deck holds, the
 * name its strip shows and whether it plays. Files open asynchronously, so a test makes its
 * request and then pumps the message loop until the result shows. A load that waits for a brake
 * also needs audio rendered, because the brake runs out only as blocks are taken. What a request
 * does depends on deck1LoadedOnce, the vinyl stop and radio modes and whether a deck is already
 * playing, so tests set these first.
 */
#include "ConsoleFixture.h"

#include "panels/deck/PlayerPanel.h"
#include "playlist/PlaylistPanel.h"

class ConsoleDeckLoadingTest : public ConsoleFixture
{
protected:
    AudioFilePlayer& deck1() { return c().engine.deck1Player; }
    AudioFilePlayer& deck2() { return c().engine.deck2Player; }

    // Compares the path as well as the flag: a deck keeps its old file until the new one goes on,
    // so the flag alone would end a wait for a replacement at once.
    bool holds (AudioFilePlayer& player, const juce::File& file)
    {
        return player.loaded.load() && player.filePath == file.getFullPathName();
    }

    // Null when nothing is modal and also when the modal component is of another kind, so callers
    // wait for a non-null result before they use it.
    juce::AlertWindow* question()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    // Captions come in child order, so comparing them with a list checks the order of the buttons
    // too.
    juce::StringArray buttonsOf (juce::AlertWindow& alert)
    {
        juce::StringArray captions;
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                captions.add (button->getButtonText());
        return captions;
    }

    // Radio mode is held in three places: the console, the engine and the strip. All are set here
    // directly, and a test of leaving the mode has to see each of them cleared.
    void enterRadioModeByHand()
    {
        c().radioMode = true;
        c().engine.radioActive = true;
        c().deck1Panel->setRadioMode (true, "Test Station", {}, {});
    }
};

//==================================================================================================
TEST_F (ConsoleDeckLoadingTest, OneDeckViewCuesTheFirstGoodLoadAndStartsTheNext)
{
    // A file that does not open must not spend the cue-only first load.
    c().confirmAndLoadTrack (0, brokenWav());
    // A refused file never satisfies holds(), so this waits for the load to end either way.
    ASSERT_TRUE (loadSettles (deck1()));
    EXPECT_FALSE (c().deck1LoadedOnce);

    const auto first = wav ("first.wav");
    c().confirmAndLoadTrack (0, first);
    ASSERT_TRUE (pumpUntil ([&] { return holds (deck1(), first); }));
    // The deck can hold the file before every message about it has been handled. The extra time
    // lets an unwanted start happen before the check that there is none.
    pumpFor (50);
    EXPECT_TRUE (c().deck1LoadedOnce);
    EXPECT_FALSE (c().isDeckPlaying (0)) << "the first load only cues";
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "first.wav");

    const auto second = wav ("second.wav");
    c().confirmAndLoadTrack (0, second);
    ASSERT_TRUE (pumpUntil ([&] { return holds (deck1(), second); }));
    EXPECT_TRUE (pumpUntil ([&] { return c().isDeckPlaying (0); }));
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "second.wav");
}

TEST_F (ConsoleDeckLoadingTest, TwoDeckStripLoadsNeverStartADeck)
{
    c().singleDeckMode = false;
    c().applyDeckViewMode();

    // Each deck is loaded twice because in the one-deck view it is the second load that starts
    // playing; a single load per deck would not tell the two views apart.
    for (const auto& [deck, name] : { std::pair<int, const char*> { 0, "a.wav" }, { 0, "b.wav" }, { 1, "c.wav" }, { 1, "d.wav" } })
    {
        const auto file = wav (name);
        c().confirmAndLoadTrack (deck, file);
        ASSERT_TRUE (pumpUntil ([&] { return holds (deck == 0 ? deck1() : deck2(), file); })) << name;
        pumpFor (30);
        EXPECT_FALSE (c().isDeckPlaying (0)) << name;
        EXPECT_FALSE (c().isDeckPlaying (1)) << name;
        EXPECT_EQ ((deck == 0 ? c().deck1Panel : c().deck2Panel)->loadedFilePath, name);
    }
}

TEST_F (ConsoleDeckLoadingTest, ReplaceQuestionNamesTheTrackAndReplaceBrakesIntoTheNewFile)
{
    // Only the extension of the last path component is dropped. In "/music/Music.Old/Version" the
    // dot belongs to a folder, so "Version" stays whole, while "Dub.Plate.wav" loses just ".wav".
    // Deck indices count from 0, the text from 1.
    const struct { int deck; const char* path; const char* message; } messages[] {
        { 0, "/music/Roots Version.mp3", "Deck 1 is currently playing. Load \"Roots Version\" and replace it?" },
        { 1, "/music/Music.Old/Version", "Deck 2 is currently playing. Load \"Version\" and replace it?" },
        { 0, "Dub.Plate.wav", "Deck 1 is currently playing. Load \"Dub.Plate\" and replace it?" },
    };
    for (const auto& m : messages)
        EXPECT_EQ (MainComponent::replaceQuestionMessage (m.deck, m.path), m.message);

    // Marks the cue-only first load as already spent, so that rule plays no part in what follows.
    c().deck1LoadedOnce = true;
    const auto playing = wav ("playing.wav");
    playOnDeck (0, playing);
    const auto next = wav ("next.wav", 4.0, 660.0);

    // Cancel changes nothing.
    c().confirmAndLoadTrack (0, next);
    ASSERT_TRUE (pumpUntil ([&] { return question() != nullptr; }));
    EXPECT_EQ (question()->getName(), "Replace Currently Playing Track?");
    EXPECT_EQ (buttonsOf (*question()), juce::StringArray ({ "Replace", "Cancel" }));
    // The modal result stands for the button: 0 is Cancel, 1 is Replace.
    question()->exitModalState (0);
    pumpFor (100);
    EXPECT_TRUE (holds (deck1(), playing));
    EXPECT_TRUE (c().isDeckPlaying (0));
    EXPECT_FALSE (c().engine.deck1LoadPending.load());

    // Replace, in vinyl stop mode: the deck brakes and the engine starts the new file.
    ASSERT_TRUE (c().vinylStopMode);
    c().confirmAndLoadTrack (0, next);
    ASSERT_TRUE (pumpUntil ([&] { return question() != nullptr; }));
    question()->exitModalState (1);
    // Pumping is enough to see the brake begin, but not to end it. That leaves the strip to be
    // checked mid-brake, before renderUntil lets it run out and the new file go on.
    ASSERT_TRUE (pumpUntil ([&] { return c().engine.deck1TapeStop.stopping.load(); }));
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "next.wav") << "shown while the brake runs";

    ASSERT_TRUE (renderUntil ([&] { return holds (deck1(), next); }));
    EXPECT_TRUE (c().isDeckPlaying (0));
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "next.wav");
}

TEST_F (ConsoleDeckLoadingTest, DoubleClickBrakesDeck2AndItsFirstLoadOnlyCues)
{
    playOnDeck (1, wav ("deck2.wav"));
    const auto row = wav ("row.wav");

    c().playlistRowDoubleClicked (row);
    ASSERT_TRUE (pumpUntil ([&] { return c().engine.deck2TapeStop.stopping.load(); })) << "deck 2 brakes in vinyl stop mode";
    EXPECT_TRUE (c().engine.deck2FinishBrake.load());
    EXPECT_EQ (c().engine.deck2BrakeCountdown.load(), 0) << "not the countdown of a PLAY on the other deck";
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "row.wav") << "shown as soon as it opened";

    // Deck 1's load and deck 2's brake end independently, so both are awaited before the checks.
    ASSERT_TRUE (renderUntil ([&] { return holds (deck1(), row) && ! c().isDeckPlaying (1); }));
    pumpFor (50);
    EXPECT_FALSE (c().isDeckPlaying (0)) << "the first double-click only cues";
    EXPECT_TRUE (c().deck1LoadedOnce);

    // Deck 1 is now idle with its first load spent, so the same double-click loads and starts it.
    // No brake is involved, hence pumping without rendering.
    const auto nextRow = wav ("next row.wav");
    c().playlistRowDoubleClicked (nextRow);
    ASSERT_TRUE (pumpUntil ([&] { return holds (deck1(), nextRow); }));
    EXPECT_TRUE (pumpUntil ([&] { return c().isDeckPlaying (0); }));

    // Deck 1 playing in vinyl stop mode: it brakes into the next file.
    const auto third = wav ("third.wav");
    c().playlistRowDoubleClicked (third);
    EXPECT_TRUE (pumpUntil ([&] { return c().engine.deck1LoadPending.load(); }));
    ASSERT_TRUE (renderUntil ([&] { return holds (deck1(), third); }));
    EXPECT_TRUE (c().isDeckPlaying (0));
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "third.wav") << "the engine's loaded-after-brake callback";
}

TEST_F (ConsoleDeckLoadingTest, DropBrakesAPlayingDeck1EvenWithoutVinylStopMode)
{
    // The console and the engine each keep their own copy of this switch, so both are turned off
    // to agree.
    c().vinylStopMode = false;
    c().engine.vinylStopMode = false;
    playOnDeck (0, wav ("playing.wav"));
    playOnDeck (1, wav ("other deck.wav"));
    const auto dropped = wav ("dropped.wav");

    c().playlistTrackDropped (dropped);
    // The fade and the brake are passing states, so they are read here, before any rendering moves
    // them on.
    ASSERT_TRUE (pumpUntil ([&] { return c().engine.deck1LoadPending.load(); }));
    EXPECT_EQ (c().engine.deck2Player.fadeState.load(), AudioFilePlayer::fadeToPause) << "deck 2 fades out";
    EXPECT_FALSE (c().engine.deck2TapeStop.stopping.load());
    EXPECT_FALSE (c().isDeckPlaying (1)) << "a deck fading out counts as stopped";
    EXPECT_TRUE (c().engine.deck1LoadPending.load());
    EXPECT_TRUE (c().engine.deck1TapeStop.stopping.load());
    EXPECT_FALSE (c().deck1LoadedOnce) << "a drop neither reads nor spends the first-load rule";

    ASSERT_TRUE (renderUntil ([&] { return holds (deck1(), dropped); }));
    EXPECT_TRUE (c().isDeckPlaying (0));
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "dropped.wav");
}

TEST_F (ConsoleDeckLoadingTest, DropDoubleClickAndCompactFilesLeaveRadioModeFirst)
{
    const auto file = wav ("after radio.wav");
    // The compact player's road has to stay last: the checks after the loop look at what it leaves
    // behind, a playing deck and the single playlist row, which the other two roads do not add to.
    const std::function<void()> roads[] {
        [&] { c().playlistTrackDropped (file); },
        [&] { c().playlistRowDoubleClicked (file); },
        [&] { c().compactFilesRequested ({ file.getFullPathName() }); },
    };

    for (const auto& road : roads)
    {
        // Every road loads the same file. Without emptying the deck, the wait at the end of the
        // second and third rounds would be met by the load before it.
        deck1().unloadFile();
        enterRadioModeByHand();
        road();
        ASSERT_TRUE (pumpUntil ([&] { return ! c().radioMode; })) << "once the file has opened";
        EXPECT_FALSE (c().engine.radioActive.load());
        EXPECT_FALSE (c().deck1Panel->radioMode);
        ASSERT_TRUE (pumpUntil ([&] { return holds (deck1(), file); }));
    }

    // The compact player's file also plays, and joins the playlist.
    EXPECT_TRUE (pumpUntil ([&] { return c().isDeckPlaying (0); }));
    EXPECT_EQ (c().playlistPanel->getTracks().size(), 1u);
}

TEST_F (ConsoleDeckLoadingTest, CompactFilesLoadOnlyAUsableFirstFile)
{
    const auto listed = wav ("listed.wav");
    enterRadioModeByHand();

    // A missing file, a folder and an empty list each give the deck nothing to play. The good file
    // in second place is not loaded instead of the missing first one.
    c().compactFilesRequested ({ folder.getChildFile ("missing.wav").getFullPathName(), listed.getFullPathName() });
    c().compactFilesRequested ({ folder.getFullPathName() });
    c().compactFilesRequested ({});
    pumpFor (200);

    EXPECT_FALSE (deck1().loaded.load() || deck1().loading.load()) << "nothing to play: no load";
    EXPECT_TRUE (c().radioMode) << "and the radio keeps playing";
    EXPECT_EQ (c().playlistPanel->getTracks().size(), 1u);
}

TEST_F (ConsoleDeckLoadingTest, MasterTempoWritesAreHeldTo20To300)
{
    // Values outside the range move to the nearer end (350 becomes 300, 10 becomes 20), the ends
    // themselves pass, and 87.5 goes through unchanged.
    const struct { float bpm; double expected; } rows[] {
        { 350.0f, 300.0 }, { 10.0f, 20.0 }, { 20.0f, 20.0 }, { 300.0f, 300.0 }, { 87.5f, 87.5 },
    };

    for (const auto& row : rows)
    {
        c().playlistTempoFound (row.bpm);
        EXPECT_DOUBLE_EQ (c().engine.tapTempo.bpm, row.expected) << row.bpm;
    }

    // A row without a tempo leaves it; the strip still shows the file.
    c().engine.tapTempo.bpm = 120.0;
    const auto unknown = wav ("no tempo.wav");
    c().playlistTrackLoaded (unknown, 1);
    EXPECT_DOUBLE_EQ (c().engine.tapTempo.bpm, 120.0);
    EXPECT_EQ (c().deck2Panel->loadedFilePath, "no tempo.wav");

    c().stripTookFile (0, unknown.getFullPathName());
    EXPECT_DOUBLE_EQ (c().engine.tapTempo.bpm, 120.0);
}

TEST_F (ConsoleDeckLoadingTest, AFailedDropLeavesTheStripOnTheDecksFile)
{
    const auto cued = wav ("cued.wav");
    // Loaded on the player itself, past the console, so the first-load flag stays false for the
    // check at the end and the strip has to be told the file by hand.
    ASSERT_TRUE (deck1().loadFile (cued.getFullPathName()));
    c().deck1Panel->showLoadedFile (cued.getFullPathName());

    c().playlistTrackDropped (brokenWav ("unreadable.wav"));
    // Read before any messages are pumped, so this is the strip as the drop call itself left it.
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "cued.wav") << "nothing is shown before the file opens";

    ASSERT_TRUE (loadSettles (deck1()));
    pumpFor (50);
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "cued.wav");
    EXPECT_TRUE (holds (deck1(), cued));
    EXPECT_FALSE (c().isDeckPlaying (0));

    // The same failure again with nothing to fall back on: deck and strip start empty and must
    // stay so.
    deck1().unloadFile();
    c().deck1Panel->showLoadedFile ({});
    c().playlistRowDoubleClicked (brokenWav ("another.wav"));
    ASSERT_TRUE (loadSettles (deck1()));
    pumpFor (50);
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "");
    EXPECT_FALSE (c().deck1LoadedOnce) << "a refused file does not spend the cue-only first load";
}

TEST_F (ConsoleDeckLoadingTest, AFailedBrakeLoadPutsTheStripBackOnTheOldTrack)
{
    c().deck1LoadedOnce = true;
    const auto playing = wav ("playing.wav");
    playOnDeck (0, playing);
    c().deck1Panel->showLoadedFile (playing.getFullPathName());

    // A bad file never starts the brake...
    const auto broken = brokenWav ("unreadable.wav");
    // Goes straight to the load without the replace question, although the deck is playing.
    c().loadTrackToDeck (0, broken);
    ASSERT_TRUE (loadSettles (deck1()));
    EXPECT_FALSE (c().engine.deck1TapeStop.stopping.load());
    EXPECT_TRUE (c().isDeckPlaying (0));

    // ... but a brake asked for by path alone opens its file only when it ends: when that file will
    // not open, the strip goes back to the track the deck kept, and says why.
    c().engine.loadDeck1AfterBrake (broken.getFullPathName());
    c().deck1Panel->showLoadedFile (broken.getFullPathName());
    // A notice still up from the first refusal would satisfy the wait below before the brake load
    // had failed.
    c().deck1Panel->notice.dismiss();

    // Rendering carries the brake to its end and the load command through; the notice then arrives
    // by way of the message loop.
    ASSERT_TRUE (renderUntil ([&] { return ! c().engine.deck1Stopping.load() && ! c().engine.deck1LoadCommand.load(); }));
    ASSERT_TRUE (pumpUntil ([&] { return c().deck1Panel->notice.isShowing(); }));
    EXPECT_EQ (c().deck1Panel->loadedFilePath, "playing.wav");
    EXPECT_TRUE (holds (deck1(), playing));
    EXPECT_TRUE (c().deck1Panel->notice.isShowing());
    EXPECT_EQ (c().deck1Panel->notice.getText(), "Can't play \"unreadable\": not an audio file");
}

TEST_F (ConsoleDeckLoadingTest, APreviewSwitchedOffBeforeItsLoadEndsStaysSilent)
{
    const auto row = wav ("preview.wav");
    auto& preview = c().engine.previewPlayer;
    // Deliberately above 1, so the gain checked further down shows the limit at work.
    c().engine.cueVolume = 1.7f;

    // On and off follow each other with no messages handled between. The load still completes, so
    // the test waits for it and then makes sure its end does not start the preview.
    c().playlistPreviewRequested (row, true);
    c().playlistPreviewRequested (row, false);
    ASSERT_TRUE (pumpUntil ([&] { return preview.loaded.load(); }));
    pumpFor (100);
    EXPECT_FALSE (preview.isPlaying());
    EXPECT_FALSE (c().engine.cueDeckPL.load());

    c().playlistPreviewRequested (row, true);
    ASSERT_TRUE (pumpUntil ([&] { return preview.isPlaying(); }));
    EXPECT_TRUE (c().engine.cueDeckPL.load());
    EXPECT_FLOAT_EQ (preview.gain.load(), 1.0f) << "the cue volume, held to 0..1";

    // Checked without pumping: a missing file is turned down within the call, and the preview that
    // was playing stops with it.
    c().playlistPreviewRequested (folder.getChildFile ("gone.wav"), true);
    EXPECT_FALSE (preview.isPlaying()) << "an unusable file switches the preview off";
    EXPECT_FALSE (c().engine.cueDeckPL.load());
}

TEST_F (ConsoleDeckLoadingTest, PlaylistAndStripCallbacksReachTheLoadingRoads)
{
    const auto file = wav ("wired.wav");

    // Fires the callbacks the panels and the engine hold, not the console's methods, so a callback
    // left unconnected fails here.
    c().playlistPanel->onRowDoubleClicked (file);
    ASSERT_TRUE (pumpUntil ([&] { return holds (deck1(), file); }));
    EXPECT_TRUE (c().deck1LoadedOnce);

    // No brake runs, so the pending path is filled in by hand before the callbacks are called.
    // Deck 2's strip then shows the file although only its callback was called, not a load.
    c().engine.deck1PendingPath = file.getFullPathName();
    c().engine.onDeck1LoadedAfterBrake (file.getFullPathName());
    c().engine.onDeck2LoadedAfterBrake (file.getFullPathName());
    EXPECT_EQ (c().deck2Panel->loadedFilePath, "wired.wav");

    c().playlistPanel->onTrackBpm (500.0f);
    EXPECT_DOUBLE_EQ (c().engine.tapTempo.bpm, 300.0);

    // Strip 2 already shows this name, so only the deck itself can prove that the request led to a
    // load.
    c().deck2Panel->onLoadRequest (file.getFullPathName());
    EXPECT_TRUE (pumpUntil ([&] { return holds (deck2(), file); }));
}
