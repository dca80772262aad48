/*
 * Drives a panel and two decks through loading, the replace question, next and previous, the space
 * bar and the automatic advance to the next row. Loads finish through the message loop, so the
 * tests wait for the deck's path and then for it to play before they look further. The decks move
 * on only when the test renders them, and the panel's timer step runs in tick(), which makes times
 * near a track's end countable in steps of 100 ms. For an advance, the panel cues the siren, loads
 * the next row into the other deck and then counts down a grace period.
 */
#include "playlist/PlaylistDeckFixture.h"
#include "engine/SamplePadEngine.h"
#include "platform/EncodedFixtures.h"
#include "platform/audioformats/FFmpegAudioReader.h"
#include "support/SlowToOpenFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unistd.h>

using PlaylistDeckLoading = PlaylistDeckFixture;
using PlaylistAutoAdvance = PlaylistDeckFixture;

TEST_F (PlaylistDeckLoading, ReplaceQuestionOnlyForAPlayingDeckWithoutVinylStop)
{
    // Deck indices count from 0 while the text counts from 1. Only the last extension is taken off
    // the name, so "a.b.flac" is shown as "a.b".
    EXPECT_EQ (PlaylistPanel::replaceQuestionText (1, "/m/Roots Version.wav"),
               "Deck 2 is currently playing. Load \"Roots Version\" and replace it?");
    EXPECT_EQ (PlaylistPanel::replaceQuestionText (0, "/m/a.b.flac"),
               "Deck 1 is currently playing. Load \"a.b\" and replace it?");

    const auto audio = files ({ "a.wav", "b.wav", "c.wav" }, 43, 4.0);
    panel->addFiles (audio);

    // Idle deck: loaded at once.
    panel->loadRowIntoDeck (0, 1, false);
    EXPECT_EQ (openAlert(), nullptr);
    ASSERT_TRUE (waitForDeckPath (deck2, audio[0].getFullPathName()));

    // Playing deck in vinyl-stop mode: loaded at once as well.
    bool vinylStop = true;
    // The panel reads the mode through this pointer, so changing the local variable further down
    // switches the mode without another call.
    panel->vinylStopMode = &vinylStop;
    play (deck2, audio[0], 0.0);
    panel->loadRowIntoDeck (1, 1, false);
    EXPECT_EQ (openAlert(), nullptr);
    ASSERT_TRUE (waitForDeckPath (deck2, audio[1].getFullPathName()));

    // Playing deck, fade mode: asked; Cancel loads nothing and leaves the deck playing.
    vinylStop = false;
    play (deck2, audio[1], 0.0);
    // Counted before the question opens, so that the wait after the answer knows how many windows
    // must be left.
    const auto windowsWithoutQuestion = juce::Desktop::getInstance().getNumComponents();
    panel->loadRowIntoDeck (2, 1, false);
    ASSERT_TRUE (pumpUntil ([&] { return openAlert() != nullptr; })) << "asked once the file has opened";
    auto* alert = openAlert();
    EXPECT_EQ (alert->getName(), "Replace Currently Playing Track?");
    // The click is delivered through the message loop, so the window is still there when this
    // returns and the test has to wait for it to go.
    alert->triggerButtonClick ("Cancel");
    ASSERT_TRUE (PanelTest::waitForWindowsToGo (windowsWithoutQuestion)) << "the answer closes the question";
    EXPECT_EQ (openAlert(), nullptr);
    EXPECT_EQ (deck2.filePath, audio[1].getFullPathName());
    EXPECT_TRUE (deck2.isPlaying());
}

TEST_F (PlaylistDeckLoading, TheReplaceAnswerAndTheCompletionFindTheRowByItsPath)
{
    const auto audio = files ({ "a.wav", "b.wav", "c.wav" }, 43, 4.0);
    panel->addFiles (audio);
    ASSERT_TRUE (waitForReads());

    juce::StringArray loaded;
    std::vector<float> tempos;
    // The name and the deck index are joined into one text: "a.wav1" means that a.wav was reported
    // for deck index 1.
    panel->onTrackLoaded = [&] (const juce::File& f, int deckIndex) { loaded.add (f.getFileName() + juce::String (deckIndex)); };
    panel->onTrackBpm = [&] (float bpm) { tempos.push_back (bpm); };

    // Asked for "a" on the playing deck 2; the list is re-sorted while the question is open.
    play (deck2, audio[2], 0.0);
    panel->loadRowIntoDeck (trackWithTitle ("a"), 1, false);
    ASSERT_TRUE (pumpUntil ([&] { return openAlert() != nullptr; }));
    // Sorting moves "a" from row 0 to row 2 and puts "c" in its place, so an answer that had
    // remembered the row number would load the wrong file.
    panel->sortOrderChanged (PlaylistPanel::nameColumn, false);   // c, b, a
    openAlert()->triggerButtonClick ("Replace");
    ASSERT_TRUE (waitForDeckPath (deck2, audio[0].getFullPathName()));
    // The deck can show its new path before the panel has reported the load, so the report is
    // waited for separately.
    ASSERT_TRUE (pumpUntil ([&] { return loaded.size() == 1; }));

    // "b" into deck 1, and "b" dragged elsewhere before the load completes.
    panel->loadRowNow (trackWithTitle ("b"), 0, false);
    panel->sortOrderChanged (PlaylistPanel::nameColumn, true);    // a, b, c
    table().selectRow (1);
    panel->removeSelectedTracks();                                // a, c: "b" is gone
    // Removing the row does not call back a load that is under way: the deck still gets the file.
    ASSERT_TRUE (waitForDeckPath (deck1, audio[1].getFullPathName()));
    // Gives a wrong report for "b" time to arrive before the lists are compared. With its row
    // gone, neither callback may run for it and "a" must stay the current row.
    pumpFor (50);

    EXPECT_EQ (loaded, juce::StringArray ({ "a.wav1" }));
    ASSERT_EQ (tempos.size(), 1u);
    EXPECT_NEAR (tempos[0], 120.0f, 1.0f);

    const auto a = trackWithTitle ("a");
    EXPECT_EQ (panel->currentRow, a);
    EXPECT_EQ (panel->currentDeck, 1);
    EXPECT_TRUE (panel->getTracks()[(size_t) a].played);
    EXPECT_TRUE (panel->getTracks()[(size_t) a].onDeck);
    EXPECT_FALSE (panel->getTracks()[(size_t) trackWithTitle ("c")].played);
}

TEST_F (PlaylistDeckLoading, NextTuneChoosesTheFreeDeckAndWraps)
{
    const auto audio = files ({ "a.wav", "b.wav", "c.wav" }, 43, 4.0);
    panel->addFiles (audio);

    struct Case { bool deck1Plays, deck2Plays; int expectedDeck; bool asks; };

    // Deck 2 is chosen only when deck 1 plays and deck 2 does not. With both playing the choice
    // falls on deck 1 and has to be confirmed; in the other two cases deck 1 is free and takes the
    // track.
    for (const auto& c : { Case { true, false, 1, false }, Case { false, false, 0, false },
                           Case { true, true, 0, true }, Case { false, true, 0, false } })
    {
        SCOPED_TRACE (juce::String ((int) c.deck1Plays) + juce::String ((int) c.deck2Plays));
        // Without unloading, the path left by the round before could satisfy the wait at the end
        // of this one.
        deck1.unloadFile();
        deck2.unloadFile();
        panel->currentRow = 2;   // the last row: next wraps to the first

        if (c.deck1Plays) play (deck1, audio[2], 0.0);
        if (c.deck2Plays) play (deck2, audio[2], 0.0);

        panel->loadNextTrack();
        // The selection moves within the call, before the file has been opened and before the
        // question is answered.
        EXPECT_EQ (table().getSelectedRow(), 0);

        if (c.asks)
        {
            ASSERT_TRUE (pumpUntil ([&] { return openAlert() != nullptr; }));
            openAlert()->triggerButtonClick ("Replace");
        }
        else
        {
            EXPECT_EQ (openAlert(), nullptr);
        }

        EXPECT_TRUE (waitForDeckPath (deck (c.expectedDeck), audio[0].getFullPathName()));
        deck1.stopWithFade();
        deck2.stopWithFade();
        pumpFor (30);
    }
}

TEST_F (PlaylistDeckLoading, NextAndPreviousWrapRestartAndPlay)
{
    const auto audio = files ({ "a.wav", "b.wav", "c.wav" }, 43, 8.0);
    panel->addFiles (audio);

    panel->currentRow = 2;
    // The argument is the deck index. The row after 2 would be 3, past the end of three rows, so
    // row 0 is taken.
    panel->playNextTrack (1);   // after the last row: the first, played
    ASSERT_TRUE (waitForDeckPath (deck2, audio[0].getFullPathName()));
    ASSERT_TRUE (pumpUntil ([&] { return deck2.isPlaying(); }));
    EXPECT_EQ (panel->currentRow, 0);

    // Going back does not wrap as going forward does: from row 0 the panel stays at row 0 instead
    // of jumping to the last.
    panel->playPreviousTrack();   // from row 0: row 0 again, on deck 1
    ASSERT_TRUE (waitForDeckPath (deck1, audio[0].getFullPathName()));
    ASSERT_TRUE (pumpUntil ([&] { return deck1.isPlaying(); }));

    // More than 3 s in: restarts the track; at 3 s or less: the row before.
    panel->currentRow = 1;
    deck1.stopWithFade();
    deck1.setPosition (3.5);
    panel->playPreviousTrack();
    EXPECT_NEAR (deck1.getCurrentPosition(), 0.0, 0.01);
    EXPECT_EQ (deck1.filePath, audio[0].getFullPathName());

    // The deck is given "c" so that loading row 0 changes its path; with "a" still on it the last
    // check would hold even if nothing were loaded.
    ASSERT_TRUE (deck1.loadFile (audio[2].getFullPathName()));
    // Exactly 3.0 s does not restart the track: from row 1 the panel goes to row 0, where 3.5 s
    // above went back to the start.
    deck1.setPosition (3.0);
    panel->playPreviousTrack();
    EXPECT_TRUE (waitForDeckPath (deck1, audio[0].getFullPathName()));
}

TEST_F (PlaylistDeckLoading, DoubleClickTakesTheConsoleRoadWithoutAsking)
{
    const auto audio = files ({ "a.wav", "b.wav" }, 43, 4.0);
    panel->addFiles (audio);
    panel->setSize (700, 420);
    // Real mouse events need a native window, and the table needs a size before its cells have
    // positions to click on.
    PanelTest::showOnDesktop (*panel);
    play (deck1, audio[0], 0.0);

    juce::Array<juce::File> doubleClicked;
    panel->onRowDoubleClicked = [&] (const juce::File& f) { doubleClicked.add (f); };

    // Two real clicks on row 1's name cell, through the window.
    auto* peer = panel->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto cell = table().getCellPosition (PlaylistPanel::nameColumn, 1, true).getCentre();
    // The cell's centre is in the table's coordinates, but the window takes positions relative to
    // its own component.
    const auto at = peer->getComponent().getLocalPoint (&table(), cell).toFloat();
    const auto time = juce::Time::currentTimeMillis();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    // The presses come at 0 and 60 ms and the releases at 20 and 80 ms, close enough together to
    // count as a double click. The release is sent with no button held.
    for (int click = 0; click < 2; ++click)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, left, 1.0f, 0.0f, time + click * 60);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {}, 1.0f, 0.0f, time + click * 60 + 20);
    }

    // Exactly one report for the two clicks, and no question although deck 1 is playing: with the
    // callback set, the panel leaves the loading to it.
    ASSERT_EQ (doubleClicked.size(), 1);
    EXPECT_EQ (doubleClicked[0], audio[1]);
    EXPECT_EQ (openAlert(), nullptr);

    // Without the console: loaded to deck 1 (asking, since it plays) and deck 1 started.
    panel->onRowDoubleClicked = nullptr;
    panel->cellDoubleClicked (1, PlaylistPanel::nameColumn, mouseEventOn (*panel, {}, {}));
    ASSERT_TRUE (pumpUntil ([&] { return openAlert() != nullptr; }));
    openAlert()->triggerButtonClick ("Replace");
    EXPECT_TRUE (waitForDeckPath (deck1, audio[1].getFullPathName()));
}

TEST_F (PlaylistDeckLoading, SpaceBarPausesBothAndResumesTheRightDeck)
{
    const auto audio = files ({ "a.wav", "b.wav" }, 43, 8.0);
    panel->addFiles (audio);
    const juce::KeyPress space (juce::KeyPress::spaceKey);

    // A key that is not handled returns false, so that it can be passed on to other components.
    // Space with Shift counts as another key.
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));

    // Nothing stopped yet, nothing loaded: the selected row goes to deck 1 and plays.
    table().selectRow (1);
    EXPECT_TRUE (panel->keyPressed (space));
    ASSERT_TRUE (waitForDeckPath (deck1, audio[1].getFullPathName()));
    ASSERT_TRUE (pumpUntil ([&] { return deck1.isPlaying(); }));

    // In the first round both decks play, and after the pause only deck 1 resumes. In the second
    // deck 2 plays alone, so it is the one that resumes. That is why deck 1 must equal bothPlay
    // below and deck 2 its opposite.
    for (const bool bothPlay : { true, false })
    {
        play (deck2, audio[0], 0.0);
        if (bothPlay)
            deck1.startPlayback();
        else
            stopNow (deck1);

        EXPECT_TRUE (panel->keyPressed (space));
        // The pause fades out, and a fade moves on only as audio is rendered, so waiting for
        // messages alone would never see the decks stop.
        ASSERT_TRUE (pumpUntil ([&] { render (0.02); return ! deck1.isPlaying() && ! deck2.isPlaying(); }));

        EXPECT_TRUE (panel->keyPressed (space));
        EXPECT_EQ (deck1.isPlaying(), bothPlay);
        EXPECT_EQ (deck2.isPlaying(), ! bothPlay);
        stopNow (deck1);
        stopNow (deck2);
    }
}

TEST_F (PlaylistDeckLoading, RowStatesAndTheStatusLabelsFollowTheDecks)
{
    const auto audio = files ({ "a.wav", "b.wav" }, 43, 4.0);
    panel->addFiles (audio);

    // A file loaded on both decks shows deck 1.
    play (deck1, audio[0], 2.0);
    ASSERT_TRUE (deck2.loadFile (audio[0].getFullPathName()));
    // One tick is 4410 samples, exactly nine blocks of 490, so deck 1 stands at 2.1 s of 4 s. The
    // 1.9 s left are cut down to whole seconds, not rounded, and show as "-0:01".
    tick();

    // The reference stays valid because no rows are added or removed, and it shows what each later
    // timer step writes into the row.
    const auto& a = panel->getTracks()[0];
    EXPECT_EQ (a.deck, 0);
    EXPECT_TRUE (a.onDeck);
    EXPECT_TRUE (a.playing);
    EXPECT_EQ (label ("np").getText(), ">> DECK 1: a");
    EXPECT_EQ (label ("tr").getText(), "-0:01");
    EXPECT_EQ (play1ToggleState(), true);

    ASSERT_TRUE (tickUntil ([&] { return ! deck1.isPlaying(); }));
    // A track that has run out counts as paused, not as gone: the file is still loaded, so the
    // label and the row keep naming deck 1.
    EXPECT_EQ (label ("tr").getText(), "-0:00");
    EXPECT_EQ (label ("np").getText(), "|| DECK 1: a");
    EXPECT_TRUE (a.paused);
    EXPECT_FALSE (a.playing);

    deck1.unloadFile();
    deck2.unloadFile();
    // The row and the labels are brought up to date by the panel's timer step, so unloading shows
    // only after a tick. A row on no deck has the deck index -1.
    tick();
    EXPECT_EQ (a.deck, -1);
    EXPECT_FALSE (a.onDeck);
    EXPECT_EQ (label ("np").getText(), "");
    EXPECT_EQ (label ("tr").getText(), "");
}

//==================================================================================================
namespace
{
    struct SirenCalls
    {
        int starts = 0, stops = 0;
        // Time left cannot be negative on a deck, so -1 marks a siren that has not started.
        double remainingAtStart = -1.0;
    };
}

TEST_F (PlaylistAutoAdvance, SirenOnceNearTheEndThenTheNextRowPlaysOnTheOtherDeck)
{
    const auto audio = files ({ "a.wav", "b.wav" }, 43, 4.0);
    panel->addFiles (audio);
    panel->autoPlay = true;

    SirenCalls siren;
    // The time left is taken inside the callback, at the moment of the cue; by the time the loop
    // below ends, the deck has moved on.
    panel->onAutoSirenStart = [&]
    {
        ++siren.starts;
        siren.remainingAtStart = deck1.getLengthInSeconds() - deck1.getCurrentPosition();
    };
    panel->onAutoSirenStop = [&] { ++siren.stops; };

    panel->loadRowNow (0, 0, true);
    ASSERT_TRUE (pumpUntil ([&] { return deck1.isPlaying(); }));
    deck1.setPosition (2.0);
    pumpFor (30);

    // Grace ticks above zero show that the panel has begun the change to the next row.
    ASSERT_TRUE (tickUntil ([&] { return panel->getGraceTicks() > 0; }));
    EXPECT_EQ (siren.starts, 1);
    EXPECT_LE (siren.remainingAtStart, 1.5);
    // The panel looks every 100 ms, so the first step at or below 1.5 s left falls somewhere above
    // 1.4 s. The bound of 1.35 s leaves a little slack under that.
    EXPECT_GT (siren.remainingAtStart, 1.35);
    EXPECT_EQ (siren.stops, 1);
    EXPECT_FALSE (panel->isSirenCued());

    ASSERT_TRUE (waitForDeckPath (deck2, audio[1].getFullPathName()));
    ASSERT_TRUE (pumpUntil ([&] { return deck2.isPlaying(); }));
    EXPECT_EQ (panel->currentRow, 1);
    EXPECT_EQ (panel->currentDeck, 1);

    // 800 ms without end detection, and the labels left alone meanwhile.
    for (int i = 8; i > 0; --i)
    {
        // Eight steps of 100 ms make the 800 ms. Waiting for deck 2 above has not used any of them
        // up, because the panel's own timer is stopped and only tick() counts down.
        EXPECT_EQ (panel->getGraceTicks(), i);
        tick();
    }

    EXPECT_EQ (panel->getGraceTicks(), 0);
    // The step that brings the count to zero is not relied on for the labels; the one after it
    // must show deck 2.
    tick();
    EXPECT_EQ (label ("np").getText(), ">> DECK 2: b");
}

// The decks open their own files: a row whose length the worker has not read yet still loads,
// plays and is advanced from.
TEST_F (PlaylistAutoAdvance, AdvancesWhileTheRowsAreStillBeingRead)
{
    // The held file sorts first, so the reading of the rows gets stuck on it and the two rows
    // behind it wait as well.
    const auto audio = files ({ "0 held.wav", "a.wav", "b.wav" }, 43, 4.0);
    SlowToOpenFile held (audio[0]);
    ASSERT_TRUE (held.isHeld());
    panel->addFiles (audio);
    panel->autoPlay = true;

    panel->loadRowNow (1, 0, true);
    ASSERT_TRUE (pumpUntil ([&] { return deck1.isPlaying(); }));
    deck1.setPosition (3.0);
    pumpFor (30);

    ASSERT_TRUE (tickUntil ([&] { return panel->getGraceTicks() > 0; }));
    ASSERT_TRUE (waitForDeckPath (deck2, audio[2].getFullPathName()));
    ASSERT_TRUE (pumpUntil ([&] { return deck2.isPlaying(); }));
    EXPECT_EQ (panel->currentRow, 2);
    // The advance has happened while no row knows its length, so the end of the track must have
    // been taken from the deck.
    EXPECT_EQ (column (&PlaylistTrack::durationText), juce::StringArray ({ "...", "...", "..." }));

    held.release();
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (column (&PlaylistTrack::durationText), juce::StringArray ({ "0:04", "0:04", "0:04" }));
}

TEST_F (PlaylistAutoAdvance, NoAdvanceForLoopsShortTracksOrAutoOff)
{
    const auto audio = files ({ "a.wav", "b.wav" }, 43, 4.0);
    const auto shortOne = files ({ "short.wav" }, 43, 1.8);
    panel->addFiles (audio);
    panel->addFiles (shortOne);

    int sirenStarts = 0;
    panel->onAutoSirenStart = [&] { ++sirenStarts; };

    struct Case { const char* what; juce::File file; bool autoPlay, loops; };

    for (const auto& c : { Case { "loop", audio[0], true, true }, Case { "short", shortOne[0], true, false },
                           Case { "auto off", audio[0], false, false } })
    {
        SCOPED_TRACE (c.what);
        // Cleared in each round, so that a loaded deck 2 at the end can only come from an advance
        // in this round.
        deck2.unloadFile();
        panel->autoPlay = c.autoPlay;
        play (deck1, c.file, juce::jmax (0.0, deck1.getLengthInSeconds() - 1.7));
        deck1.setLooping (c.loops);

        for (int i = 0; i < 30; ++i)
            tick();

        // A load started by mistake would finish through the message loop, so it is given time to
        // show before deck 2 is checked.
        pumpFor (50);
        EXPECT_FALSE (deck2.loaded);
        EXPECT_EQ (panel->getGraceTicks(), 0);
        deck1.stopWithFade();
        pumpFor (20);
        tick();
    }

    // The count runs through all three rounds without being reset, so a single cue in one of them
    // fails here.
    EXPECT_EQ (sirenStarts, 0);
}

TEST_F (PlaylistAutoAdvance, AGivenUpTransitionClosesTheSirenAndFreesTheNextCue)
{
    const auto audio = files ({ "a.wav", "b.wav" }, 43, 6.0);
    panel->addFiles (audio);
    panel->autoPlay = true;

    SirenCalls siren;
    panel->onAutoSirenStart = [&] { ++siren.starts; };
    panel->onAutoSirenStop = [&] { ++siren.stops; };

    enum class GiveUp { seekBack, stop, autoOff, loop };

    // Each round gives up in another way after the siren has been cued and before the next row is
    // loaded.
    for (const auto way : { GiveUp::seekBack, GiveUp::stop, GiveUp::autoOff, GiveUp::loop })
    {
        SCOPED_TRACE ((int) way);
        siren = {};
        panel->autoPlay = true;
        // With 6 s of audio, 1.8 s are left, just ahead of the cue at 1.5 s, so a few ticks reach
        // it and the loop stops there, before the transition.
        play (deck1, audio[0], 4.2);
        ASSERT_TRUE (tickUntil ([&] { return panel->isSirenCued(); }));
        EXPECT_EQ (siren.starts, 1);

        switch (way)
        {
            case GiveUp::seekBack: deck1.setPosition (1.0); break;
            case GiveUp::stop:     deck1.stopWithFade(); break;
            case GiveUp::autoOff:  panel->autoPlay = false; break;
            case GiveUp::loop:     deck1.setLooping (true); break;
        }

        pumpFor (30);
        // The panel notices the change in its next timer step, and that one step must close the
        // siren exactly once.
        tick();
        EXPECT_FALSE (panel->isSirenCued());
        EXPECT_EQ (siren.stops, 1);

        deck1.stopWithFade();
        // Looping is a setting of the deck, not of the file, so it is cleared here to keep the
        // rest of the test free of it.
        deck1.setLooping (false);
        pumpFor (30);
        tick();
        EXPECT_FALSE (deck2.loaded);
    }

    // The next real transition cues the siren again; a console load marked "a" as current.
    siren = {};
    panel->autoPlay = true;
    play (deck1, audio[0], 4.2);
    // The test started the deck itself, so the panel has not been told which row is playing.
    // Marking it by path makes row 0 current, and the advance then goes to row 1.
    panel->markLoadedTrack (audio[0].getFullPathName(), 0);
    EXPECT_EQ (panel->currentRow, 0);
    ASSERT_TRUE (tickUntil ([&] { return panel->getGraceTicks() > 0; }));
    EXPECT_EQ (siren.starts, 1);
    EXPECT_TRUE (waitForDeckPath (deck2, audio[1].getFullPathName()));
}

TEST_F (PlaylistAutoAdvance, StoppingInTheLastSecondAdvancesButNotAfterMovingBack)
{
    const auto audio = files ({ "a.wav", "b.wav" }, 43, 6.0);
    panel->addFiles (audio);
    panel->autoPlay = true;
    // Leaves the siren out of this test, which is about the advance alone.
    panel->autoSiren = false;

    // Into the last second, moved back, then stopped: a stale flag must not advance.
    play (deck1, audio[0], 4.6);
    ASSERT_TRUE (tickUntil ([&] { return deck1.getLengthInSeconds() - deck1.getCurrentPosition() < 0.9; }));
    deck1.setPosition (2.0);
    pumpFor (30);
    // This step lets the panel see the deck at its new place, with about 4 s left, before the
    // stop; what it noted near the end must be dropped here.
    tick();
    deck1.stopWithFade();
    pumpFor (30);
    tick();
    tick();
    // Time for a wrongly started load to reach deck 2 before it is found empty.
    pumpFor (50);
    EXPECT_FALSE (deck2.loaded);

    // Stopped by hand within the last second: advances.
    play (deck1, audio[0], 4.6);
    ASSERT_TRUE (tickUntil ([&] { return deck1.getLengthInSeconds() - deck1.getCurrentPosition() < 0.9; }));
    deck1.stopWithFade();
    pumpFor (30);
    tick();
    // The step that starts the advance does not count against the grace period, so all eight ticks
    // are left after it.
    EXPECT_EQ (panel->getGraceTicks(), 8);
    EXPECT_TRUE (waitForDeckPath (deck2, audio[0].getFullPathName()));   // currentRow was -1: row 0
}

// An MP3 download cut short keeps the tag of the whole; its row shows what its frames hold, as
// counted, before any deck has loaded it.
TEST_F (PlaylistDeckLoading, ACutShortMp3ShowsItsCountedLengthInItsRow)
{
    const auto fileRate = 44100.0;
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 330.0, 0.4f }, 2, (int) (80 * fileRate), fileRate);
    const auto download = EncodedFixtures::write (folder, "download", ".mp3", tone, fileRate);
    ASSERT_TRUE (download.existsAsFile());

    // More than an open counts by itself.
    const auto cut = EncodedFixtures::truncated (download, 1500000, folder.getChildFile ("cut.mp3"));
    // If the file were smaller, opening it would already measure all of it, and the test would not
    // reach the counting that goes beyond that.
    ASSERT_GT (cut.getSize(), FFmpegAudioReader::bytesMeasuredAtOpen);
    const auto cutSeconds = EncodedFixtures::decodedByFfmpeg (cut).getNumSamples() / fileRate;
    // The whole tone lasts 80 s, so a count below 70 s cannot be confused with the length the tag
    // claims.
    ASSERT_LT (cutSeconds, 70.0);

    // The same tag as an encoder that writes no extension of its own after it leaves it.
    juce::MemoryBlock data;
    cut.loadFileAsData (data);
    auto* bytes = static_cast<char*> (data.getData());
    // The search covers the first 1024 bytes and returns their end when the name is not there. The
    // check after it must come before the copy, which would otherwise write at the wrong place.
    auto* name = std::search (bytes, bytes + 1024, "LAME", "LAME" + 4);
    ASSERT_NE (name, bytes + 1024);
    // The replacement is four bytes long like the original, so everything behind it keeps its
    // position in the file.
    std::memcpy (name, "Enc ", 4);
    const auto plainCut = folder.getChildFile ("plain cut.mp3");
    ASSERT_TRUE (plainCut.replaceWithData (data.getData(), data.getSize()));
    const auto plainCutSeconds = EncodedFixtures::decodedByFfmpeg (plainCut).getNumSamples() / fileRate;

    panel->addFiles ({ download, cut, plainCut });
    ASSERT_TRUE (waitForReads());
    // With no order given, the rows are sorted by name: cut, download, plain cut. The uncut file
    // with its 1:20 therefore stands in the middle, although it was passed first.
    EXPECT_EQ (column (&PlaylistTrack::durationText).joinIntoString (" "),
               formatTrackDuration (cutSeconds) + " 1:20 " + formatTrackDuration (plainCutSeconds));
    EXPECT_FALSE (deck1.loaded || deck2.loaded);
}

// A download cut short, whose header still claims the whole, reads at its true length in its
// row; a file cut short on the disk while it plays (a copy overwritten) takes the length its deck
// now finds, and the next row starts at its true end rather than after the silence once claimed.
TEST_F (PlaylistAutoAdvance, ACutShortTrackShowsItsTrueLengthAndAdvancesAtItsTrueEnd)
{
    const auto fileRate = 44100.0;
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 330.0, 0.4f }, 2, (int) (12 * fileRate), fileRate);
    // Fast start puts the index ahead of the audio data, so the file can still be opened after its
    // end is cut off, and the index goes on describing all 12 s.
    const auto download = EncodedFixtures::write (folder, "download", ".m4a", tone, fileRate, EncodedFixtures::aacFaststart);
    const auto playing = EncodedFixtures::write (folder, "a", ".flac", tone, fileRate, EncodedFixtures::flacSeekTable);
    ASSERT_TRUE (download.existsAsFile() && playing.existsAsFile());
    // Three fifths of 12 s is about 7.2 s, which the limit of 8 s below leaves room for. What
    // ffmpeg really decodes serves as the reference length.
    const auto cut = EncodedFixtures::truncated (download, download.getSize() * 3 / 5, folder.getChildFile ("cut.m4a"));
    const auto cutSeconds = EncodedFixtures::decodedByFfmpeg (cut).getNumSamples() / fileRate;
    ASSERT_LT (cutSeconds, 8.0);

    juce::Array<juce::File> audio { playing };
    audio.addArray (files ({ "b.wav" }, 43, 4.0));
    audio.add (cut);
    panel->addFiles (audio);
    panel->autoPlay = true;
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (column (&PlaylistTrack::durationText).joinIntoString (" "), "0:12 0:04 " + formatTrackDuration (cutSeconds));

    panel->loadRowNow (0, 0, true);
    ASSERT_TRUE (pumpUntil ([&] { return deck1.isPlaying(); }));
    tick();

    // Cut far beyond what the deck has read ahead, then moved to shortly before the new end,
    // which its read-ahead finds before the deck gets there.
    ASSERT_EQ (::truncate (playing.getFullPathName().toRawUTF8(), (off_t) (playing.getSize() * 3 / 5)), 0);
    const auto trueSeconds = EncodedFixtures::decodedByFfmpeg (playing).getNumSamples() / fileRate;
    ASSERT_LT (trueSeconds, 8.5);
    ASSERT_GT (trueSeconds, 5.0);
    deck1.hold = true;
    deck1.setPosition (trueSeconds - 0.5);
    deck1.hold = false;
    // Nothing is rendered during this wait: the deck has to correct its length from what its
    // read-ahead finds, before playback gets there.
    ASSERT_TRUE (pumpUntil ([&] { return std::abs (deck1.getLengthInSeconds() - trueSeconds) < 1.0e-6; }));

    ASSERT_TRUE (tickUntil ([&] { return panel->getGraceTicks() > 0; }, 60));
    // Advancing at the 12 s once claimed could still fall within the 60 ticks allowed, so the
    // deck's position is what proves that the advance came at the true end.
    EXPECT_NEAR (deck1.getCurrentPosition(), trueSeconds, 0.15);
    EXPECT_EQ (panel->getTracks()[0].durationText, formatTrackDuration (trueSeconds));
    // The total must use the corrected length of the first row: about 7.2 s in place of 12 s, plus
    // 4 s, plus the cut download.
    EXPECT_NEAR (panel->getTotalSeconds(), trueSeconds + 4.0 + cutSeconds, 0.01);

    ASSERT_TRUE (waitForDeckPath (deck2, audio[1].getFullPathName()));
    ASSERT_TRUE (pumpUntil ([&] { return deck2.isPlaying(); }));
    EXPECT_EQ (panel->currentRow, 1);
}

// Files named for a format they are not of play all the same: their rows read their length, a
// deck plays them and a pad takes them.
TEST_F (PlaylistDeckLoading, FilesNamedForAnotherFormatPlayInTheirRowsOnTheDecksAndOnThePads)
{
    const auto fileRate = 44100.0;
    const auto tone = TestWav::render ({ TestWav::Shape::sine, 330.0, 0.4f }, 2, (int) (2 * fileRate), fileRate);
    const auto source = EncodedFixtures::write (folder, "source", ".wav", tone, fileRate);

    // A failed move gives an empty file object, which the existence check below turns into a
    // failed test instead of a row that is quietly left out.
    const auto renamed = [this] (const juce::File& file, const juce::String& name)
    {
        const auto to = folder.getChildFile (name);
        return file.moveFileTo (to) ? to : juce::File();
    };
    // Makes the two kinds of file that are encoded with options of their own. The options stand
    // between the input and the output name because ffmpeg applies them to the file that follows.
    const auto ffmpeg = [&] (const juce::String& name, const juce::StringArray& options)
    {
        auto command = juce::StringArray { "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", source.getFullPathName() };
        command.addArray (options);
        command.add (folder.getChildFile (name).getFullPathName());
        return EncodedFixtures::runTool (command) ? folder.getChildFile (name) : juce::File();
    };

    // The name before "as" is what the file holds and the extension is what it claims. From here
    // on this array hides the fixture's files() function.
    const juce::Array<juce::File> files {
        renamed (EncodedFixtures::write (folder, "a", ".mp3", tone, fileRate), "mp3 as.wav"),
        renamed (EncodedFixtures::write (folder, "b", ".mp3", tone, fileRate), "mp3 as.m4a"),
        renamed (EncodedFixtures::write (folder, "c", ".flac", tone, fileRate, EncodedFixtures::flacSeekTable), "flac as.mp3"),
        renamed (EncodedFixtures::write (folder, "d", ".flac", tone, fileRate, EncodedFixtures::flacSeekTable), "flac as.ogg"),
        renamed (EncodedFixtures::write (folder, "e", ".ogg", tone, fileRate), "vorbis as.flac"),
        renamed (EncodedFixtures::write (folder, "f", ".m4a", tone, fileRate), "m4a as.mp3"),
        renamed (EncodedFixtures::write (folder, "g", ".wav", tone, fileRate), "wav as.mp3"),
        renamed (EncodedFixtures::write (folder, "h", ".aiff", tone, fileRate), "aiff as.wav"),
        renamed (ffmpeg ("i.aac", { "-c:a", "aac", "-f", "adts" }), "adts as.m4a"),
        renamed (ffmpeg ("j.w64", { "-c:a", "pcm_s16le", "-f", "w64" }), "w64 as.wav"),
    };

    for (const auto& file : files)
        ASSERT_TRUE (file.existsAsFile()) << file.getFileName();

    panel->addFiles (files, PlaylistPanel::AddOrder::asGiven);
    ASSERT_TRUE (waitForReads());
    // No file may be turned away for its content not matching its extension.
    ASSERT_EQ ((int) panel->getTracks().size(), files.size());

    for (const auto& track : panel->getTracks())
        EXPECT_EQ (track.durationText, "0:02") << track.path;

    SamplePadEngine pads;

    for (const auto& file : files)
    {
        ASSERT_TRUE (deck1.loadFile (file.getFullPathName())) << file.getFileName();
        // Lossy encoders can pad the ends of the audio, so the length is allowed to be off by 0.1
        // s.
        EXPECT_NEAR (deck1.getLengthInSeconds(), 2.0, 0.1) << file.getFileName();

        deck1.setPosition (0.5);
        deck1.startPlayback();
        juce::AudioBuffer<float> block (2, blockSize);
        auto loudest = 0.0f;

        // Twenty blocks of 490 samples are about 0.22 s of sound. The loudest block counts, so a
        // quiet start does not matter, and a tone with a peak of 0.4 clears the limit of 0.1
        // easily.
        for (int i = 0; i < 20; ++i)
        {
            // Each block waits for its data; otherwise a deck that is still decoding could give
            // silence and fail a file that plays well.
            waitForReadAhead (deck1, blockSize);
            deck1.renderBlock (juce::AudioSourceChannelInfo (&block, 0, blockSize));
            loudest = juce::jmax (loudest, block.getMagnitude (0, blockSize));
        }

        EXPECT_GT (loudest, 0.1f) << file.getFileName() << " plays silence";
        stopNow (deck1);

        // The same pad is used for each file, so every load after the first also replaces a sample
        // that is already there.
        EXPECT_TRUE (pads.loadPadSample (0, file.getFullPathName())) << file.getFileName();
    }
}
