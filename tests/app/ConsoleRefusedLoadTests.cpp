/*
 * Checks that a load the console refuses leaves running playback alone and puts a worded reason
 * where the user asked. The fixture lists a good, a non-audio and a deleted file in the playlist
 * and starts deck 2. The tests then send bad files through playlist buttons, drops, sessions,
 * pads, cue preview and the compact player. Most requests are answered later on the message loop,
 * so a test acts, pumps until the notice shows, then compares its text with refused() and checks
 * deck 2 with expectDeck2PlaysOn(). Notices stay up between steps, so loops clear them before each
 * new attempt.
 */
#include "ConsoleFixture.h"

#include "compact/CompactPlayerComponent.h"
#include "lookandfeel/LookAndFeelTestSupport.h"
#include "panels/PanelTestSupport.h"
#include "panels/deck/PlayerPanel.h"
#include "panels/deck/SamplePadPanel.h"
#include "persistence/SamplePadFile.h"
#include "playlist/PlaylistPanel.h"
#include "support/SpecialFiles.h"

/** The console on the desktop in its two-deck view with deck 2 playing, and files no road may
    play: a text file named .mp3, a file gone since it was listed, and a FIFO named .wav (never
    listed: the playlist reads what it lists). */
class ConsoleRefusedLoadTest : public ConsoleFixture
{
protected:
    void SetUp() override
    {
        ConsoleFixture::SetUp();
        c().setSize (1440, 800);
        showOnDesktop();
        // The flag alone changes nothing on screen; applyDeckViewMode() has to follow it.
        c().singleDeckMode = false;
        c().applyDeckViewMode();

        good = wav ("good.wav");
        notAudio = folder.getChildFile ("bad.mp3");
        notAudio.replaceWithText ("this is a letter, not a song");
        gone = wav ("gone.wav");
        fifo = SpecialFiles::makeFifo (folder.getChildFile ("track.wav"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its FIFO.
        ASSERT_NE (fifo, juce::File());

        // The order fixes the rows that the tests step through: good is row 0, notAudio row 1,
        // gone row 2. Stepping on from good therefore meets bad.mp3, and stepping on from bad.mp3
        // meets the missing file.
        playlist().addFiles ({ good, notAudio, gone });
        ASSERT_EQ (playlist().getTracks().size(), 3u);
        // Deleted only after it was listed, so that its row stays in the playlist while the file
        // behind it is missing.
        gone.deleteFile();

        // deck2File is set inside the call, so expectDeck2PlaysOn() can later compare the engine's
        // path with the file started here.
        playOnDeck (1, deck2File = wav ("deck 2.wav", 8.0, 330.0));
    }

    void TearDown() override
    {
        // The pad file is deleted after the base has finished, so anything written to it during
        // that teardown goes too.
        ConsoleFixture::TearDown();

        // The pad loads here write the pad file; the next console must not start with it.
        SamplePadFile::getSamplePadsFile().deleteFile();
    }

    PlaylistPanel& playlist() { return *c().playlistPanel; }
    // Decks count from 0 here while the panels count from 1: deck 0 is deck1Panel, and any other
    // value gives deck2Panel.
    PlayerPanel& strip (int deck) { return deck == 0 ? *c().deck1Panel : *c().deck2Panel; }

    // Rows are matched by path text, not by looking at the disk, so gone is still found after its
    // deletion. A file that was never listed, such as the FIFO, gives -1.
    int rowOf (const juce::File& file)
    {
        const auto& tracks = playlist().getTracks();
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].path == file.getFullPathName())
                return (int) i;
        return -1;
    }

    void selectRow (const juce::File& file)
    {
        auto* table = PanelTest::find<juce::TableListBox> (playlist(), [] (juce::TableListBox&) { return true; });
        // A fatal assertion leaves only this helper; the calling test carries on and fails at its
        // own checks.
        ASSERT_NE (table, nullptr);
        table->selectRow (rowOf (file));
    }

    /** Deck 2 plays on as before: its file, its transport, no brake and no fade. */
    void expectDeck2PlaysOn()
    {
        // These are EXPECTs, so one call reports each way in which deck 2 was disturbed. The path
        // check catches a replaced track, the two stopping flags and the fade state catch a stop
        // that has begun but not yet finished.
        EXPECT_TRUE (c().isDeckPlaying (1));
        EXPECT_EQ (c().engine.deck2Player.filePath, deck2File.getFullPathName());
        EXPECT_FALSE (c().engine.deck2TapeStop.stopping.load());
        EXPECT_FALSE (c().engine.deck2Stopping.load());
        EXPECT_EQ (c().engine.deck2Player.fadeState.load(), AudioFilePlayer::fadeNone);
    }

    void dismissNotices()
    {
        strip (0).notice.dismiss();
        strip (1).notice.dismiss();
    }

    // The name goes in without its extension: for bad.mp3, refused ("bad", "not an audio file")
    // gives Can't play "bad": not an audio file.
    static juce::String refused (const char* name, const char* why)
    {
        return juce::String ("Can't play \"") + name + "\": " + why;
    }

    juce::File good, notAudio, gone, fifo, deck2File;
};

//==================================================================================================
TEST_F (ConsoleRefusedLoadTest, WithDeck2PlayingEveryRoadRefusesABadFileAndSaysWhyOnItsDeck)
{
    const auto notAudioText = refused ("bad", "not an audio file");
    const auto goneText = refused ("gone", "file not found");
    const auto fifoText = refused ("track", "can't be read");

    const auto rowDescription = [] (int row, const juce::File& file)
    {
        // Builds the text a dragged playlist row carries: a tag, the row number and the full path,
        // split by colons. For notAudio it starts with PlaylistRow:1: and ends with the path of
        // bad.mp3.
        return juce::DragAndDropTarget::SourceDetails ("PlaylistRow:" + juce::String (row) + ":" + file.getFullPathName(),
                                                       nullptr, {});
    };

    // Deck index 1 in the session is deck 2, the one playing, so loading this session aims a bad
    // file straight at it.
    const auto session = folder.getChildFile ("bad decks.zbx");
    session.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ZembraxSession version=\"1\"><Decks>"
                             "<Deck index=\"1\" path=\"" + notAudio.getFullPathName() + "\" gain=\"1.0\"/>"
                             "</Decks></ZembraxSession>\r\n");

    // One way of asking for a load: what to do, the zero-based deck whose strip must answer, and
    // the exact words. The actions capture by reference and run only in the loop below, so rowOf()
    // and currentRow are worked out at that moment.
    const struct Road
    {
        const char* name;
        std::function<void()> act;
        int deck;
        juce::String notice;
    } roads[] {
        { "double-click", [&] { playlist().cellDoubleClicked (rowOf (notAudio), PlaylistPanel::nameColumn,
                                                              mouseEventOn (playlist(), {}, {})); }, 0, notAudioText },
        { "DROP", [&] { selectRow (gone); PanelTest::button (playlist(), "DROP").triggerClick(); }, 0, goneText },
        { "LOAD 1", [&] { selectRow (notAudio); PanelTest::button (playlist(), "LOAD 1").triggerClick(); }, 0, notAudioText },
        { "LOAD 2", [&] { selectRow (gone); PanelTest::button (playlist(), "LOAD 2").triggerClick(); }, 1, goneText },
        { "NEXT TUNE", [&] { playlist().currentRow = rowOf (good); PanelTest::button (playlist(), "NEXT TUNE").triggerClick(); },
          0, notAudioText },
        { "deck 2 NEXT", [&] { playlist().currentRow = rowOf (notAudio); strip (1).nextButton.triggerClick(); }, 1, goneText },
        { "strip LOAD", [&] { strip (1).loadChosenFile (fifo); }, 1, fifoText },
        { "file dropped on a strip", [&] { strip (1).filesDropped ({ notAudio.getFullPathName() }, 20, 60); }, 1, notAudioText },
        { "FIFO dropped on a strip", [&] { strip (0).filesDropped ({ fifo.getFullPathName() }, 20, 60); }, 0, fifoText },
        { "row dropped on a strip", [&] { strip (0).itemDropped (rowDescription (rowOf (notAudio), notAudio)); }, 0, notAudioText },
        { "gone row dropped on a strip", [&] { strip (1).itemDropped (rowDescription (rowOf (gone), gone)); }, 1, goneText },
        { "compact files", [&] { c().compactFilesRequested ({ notAudio.getFullPathName() }); }, 0, notAudioText },
        { "compact next", [&] { playlist().currentRow = rowOf (good); c().compactNext(); }, 0, notAudioText },
        { "session", [&] { c().loadSessionFile (session); }, 1, notAudioText },
    };

    for (const auto& road : roads)
    {
        // Names the road in a failure message, since all roads share the same checks.
        SCOPED_TRACE (road.name);
        // Neighbouring roads can expect the same words on the same strip, as "compact files" and
        // "compact next" do. A notice left from the first would satisfy the wait for the second.
        dismissNotices();
        road.act();

        auto& told = strip (road.deck).notice;
        // triggerClick() only posts the click, so the notice can't be there yet when act()
        // returns.
        ASSERT_TRUE (pumpUntil ([&] { return told.isShowing(); }));
        EXPECT_EQ (told.getText(), road.notice);
        EXPECT_FALSE (strip (1 - road.deck).notice.isShowing());
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "no question about a file that will not play";

        // A few blocks and timer beats later nothing has caught up with deck 2 either.
        renderUntil ([] { return false; }, 5);
        // The predicate above never comes true, so rendering runs to its limit and a stop or fade
        // that starts late has a chance to show.
        expectDeck2PlaysOn();
        EXPECT_FALSE (c().engine.deck1Player.loaded.load()) << "nothing went onto deck 1";
    }

    // No road offers a playable file to deck 1, so after all of them it must still count as never
    // loaded.
    EXPECT_FALSE (c().deck1LoadedOnce);
    PanelTest::saveScreenshot (c().createComponentSnapshot (c().deckContainer->getBoundsInParent()),
                               "LoadNotice_deck_strips.png");
}

TEST_F (ConsoleRefusedLoadTest, InTheOneDeckViewDeck1sStripTellsWhatDeck2Refused)
{
    c().singleDeckMode = true;
    c().applyDeckViewMode();
    // Deck 2's strip has to be hidden for this test to mean anything: a notice shown there would
    // not be seen, so deck 1's strip must carry it.
    ASSERT_FALSE (strip (1).isVisible());

    selectRow (notAudio);
    PanelTest::button (playlist(), "LOAD 2").triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return strip (0).notice.isShowing(); }));
    EXPECT_EQ (strip (0).notice.getText(), refused ("bad", "not an audio file"));
    expectDeck2PlaysOn();
}

TEST_F (ConsoleRefusedLoadTest, AGoodFileAfterARefusedOneStillLoadsAndTheNoticeGoesByItself)
{
    // A drop at 20, 60 is taken as a load for the deck; the pad test below drops on a pad's centre
    // instead.
    strip (0).filesDropped ({ notAudio.getFullPathName() }, 20, 60);
    ASSERT_TRUE (pumpUntil ([&] { return strip (0).notice.isShowing(); }));
    PanelTest::saveScreenshot (strip (0).createComponentSnapshot (strip (0).getLocalBounds()), "LoadNotice_deck_strip.png");

    strip (0).filesDropped ({ good.getFullPathName() }, 20, 60);
    ASSERT_TRUE (pumpUntil ([&] { return c().engine.deck1Player.filePath == good.getFullPathName(); }));
    expectDeck2PlaysOn();
    // The strip keeps just the file name, while the engine's filePath, compared above, is the full
    // path.
    EXPECT_EQ (strip (0).loadedFilePath, "good.wav");

    // The notice is not modal and leaves by itself, a few seconds on.
    EXPECT_FALSE (strip (0).notice.getBounds().isEmpty());
    // The notice lies over the waveform, so it must go away again for the track to be seen in
    // full.
    EXPECT_TRUE (strip (0).notice.getBounds().intersects (strip (0).waveform->getBounds()));
    // Nothing here dismisses the notice, so only its own timing can end the wait. The limit is
    // four times the display time, to leave room on a slow machine.
    ASSERT_TRUE (pumpUntil ([&] { return ! strip (0).notice.isShowing(); }, 4 * LoadNotice::shownForMs));
    PanelTest::saveScreenshot (strip (0).createComponentSnapshot (strip (0).getLocalBounds()), "LoadNotice_deck_strip_gone.png");
}

TEST_F (ConsoleRefusedLoadTest, ACuePreviewOfARowThatWillNotOpenIsNamedOverThePlaylistAndStaysSilent)
{
    const struct { juce::File file; juce::String notice; } cases[] {
        { notAudio, refused ("bad", "not an audio file") },
        { gone, refused ("gone", "file not found") },
    };

    // A preview of a good row first, so that a refusal is seen to switch it off.
    selectRow (good);
    auto& cue = PanelTest::button (playlist(), "CUE");
    cue.triggerClick();
    // The preview must really be on before the loop, or the first refusal would have nothing to
    // switch off.
    ASSERT_TRUE (pumpUntil ([&] { return c().engine.cueDeckPL.load(); }));

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.notice);
        playlist().notice.dismiss();
        // Cleared without notification, so the button's listeners don't run and the click below
        // asks for a preview afresh instead of switching one off.
        cue.setToggleState (false, juce::dontSendNotification);
        selectRow (k.file);
        cue.triggerClick();

        ASSERT_TRUE (pumpUntil ([&] { return playlist().notice.isShowing(); }));
        EXPECT_EQ (playlist().notice.getText(), k.notice);
        // In the first case the flag was still on from the good row, so this shows the refusal
        // clearing it; in the second it shows the flag staying off.
        EXPECT_FALSE (c().engine.cueDeckPL.load()) << "the preview is off";
        EXPECT_FALSE (cue.getToggleState()) << "and CUE says so";
        EXPECT_FALSE (c().engine.previewPlayer.isPlaying());
        EXPECT_FALSE (strip (0).notice.isShowing());
        expectDeck2PlaysOn();
    }

    EXPECT_TRUE (playlist().getLocalBounds().contains (playlist().notice.getBounds()));
    PanelTest::saveScreenshot (playlist().createComponentSnapshot (playlist().getLocalBounds()), "LoadNotice_playlist.png");
}

TEST_F (ConsoleRefusedLoadTest, AutoAdvanceStepsPastRowsThatCannotBeRead)
{
    // good, bad, gone: from a track ending on deck 1 the next readable row is good itself, on deck 2.
    c().engine.deck2Player.stopWithFade();
    // stopWithFade() doesn't stop the deck at once. Auto-advance needs deck 2 free, so the test
    // renders until the fade is over.
    ASSERT_TRUE (renderUntil ([&] { return ! c().isDeckPlaying (1); }));

    playlist().setAutoPlay (true);
    playlist().autoSiren = false;
    playlist().currentRow = rowOf (good);
    // The argument is the deck whose track ended. Starting from row 0, the search refuses row 1,
    // then row 2, wraps round to row 0 and loads it on the other deck.
    playlist().autoAdvance (0);

    ASSERT_TRUE (pumpUntil ([&] { return c().engine.deck2Player.filePath == good.getFullPathName(); }));
    // Waited for separately, because the path can be set before the deck has started to play.
    EXPECT_TRUE (pumpUntil ([&] { return c().isDeckPlaying (1); }));
    EXPECT_EQ (playlist().currentRow, rowOf (good));
    EXPECT_EQ (strip (1).notice.getText(), refused ("gone", "file not found")) << "the last row stepped past";

    // A list with nothing readable is tried once round, then left.
    playlist().clearTracks();
    playlist().addFiles ({ notAudio });
    // Takes good off deck 2, so that the final check on loaded speaks for this second search and
    // not for the track from the first.
    c().engine.deck2Player.unloadFile();
    playlist().currentRow = 0;
    playlist().autoAdvance (0);
    ASSERT_TRUE (pumpUntil ([&] { return strip (1).notice.isShowing() && ! c().engine.deck2Player.loading.load(); }));
    // A search that kept going round its single unreadable row would start loading again; the
    // extra time lets that show before loading is checked.
    pumpFor (100);
    EXPECT_FALSE (c().engine.deck2Player.loading.load());
    EXPECT_FALSE (c().engine.deck2Player.loaded.load());
}

TEST_F (ConsoleRefusedLoadTest, APadThatRefusesAFileSaysWhyOnTheStripThatAsked)
{
    // Taken before the loop, where the loop variable c hides the fixture's c() and the console
    // can't be reached by that name.
    auto& pads = c().engine.pads;
    // Fills pad 2 first, so that each refusal below has a sample it could wrongly throw out.
    ASSERT_TRUE (pads.loadPadSample (2, good.getFullPathName()));

    // The deck decides only which strip speaks. The pads belong to the engine and are shared, so
    // cases from both strips are checked against the same slot 2.
    const struct { int deck; juce::File file; juce::String notice; } cases[] {
        { 1, notAudio, refused ("bad", "not an audio file") },
        { 0, fifo, refused ("track", "can't be read") },
        { 1, folder.getChildFile ("never there.wav"), refused ("never there", "file not found") },
    };

    for (const auto& c : cases)
    {
        dismissNotices();
        // The drop point has to fall on the pad, since position is what tells filesDropped() a pad
        // load from a deck load.
        const auto padCentre = strip (c.deck).padButtons[2].getBounds().getCentre();

        // A drop only carries files that are there; one gone by the time the pad takes it
        // reaches the console's pad road all the same.
        if (c.file.exists())
            strip (c.deck).filesDropped ({ c.file.getFullPathName() }, padCentre.x, padCentre.y);
        else
            strip (c.deck).onPadFileDropped (2, c.file.getFullPathName());

        ASSERT_TRUE (pumpUntil ([&] { return strip (c.deck).notice.isShowing(); })) << c.notice;
        EXPECT_EQ (strip (c.deck).notice.getText(), c.notice);
        EXPECT_FALSE (strip (1 - c.deck).notice.isShowing());
        EXPECT_EQ (pads.slots[2].path, good.getFullPathName()) << "the pad keeps its sample";
    }

    expectDeck2PlaysOn();
}

TEST_F (ConsoleRefusedLoadTest, ASessionsPadFileThatWillNotLoadIsNamedOnDeck1sStrip)
{
    // Writes a session that has only pads: good on pad 0 and the file under test on pad 3. The
    // first pad shows that one refusal doesn't stop the others from loading.
    const auto sessionWithPads = [&] (const juce::String& name, const juce::File& padFile)
    {
        auto session = folder.getChildFile (name + ".zbx");
        session.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ZembraxSession version=\"1\"><Samples>"
                                 "<Pad index=\"0\" path=\"" + good.getFullPathName() + "\"/>"
                                 "<Pad index=\"3\" path=\"" + padFile.getFullPathName() + "\"/>"
                                 "</Samples></ZembraxSession>\r\n");
        return session;
    };

    const struct { juce::File file; juce::String notice; } cases[] {
        { notAudio, refused ("bad", "not an audio file") },
        { gone, refused ("gone", "file not found") },
        { fifo, refused ("track", "can't be read") },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.notice);
        dismissNotices();

        // The load as a whole must still return true when one of its pads is refused. Sessions are
        // named after the pad file, so the cases write bad.zbx, gone.zbx and track.zbx without
        // overwriting each other.
        ASSERT_TRUE (c().loadSessionFile (sessionWithPads (k.file.getFileNameWithoutExtension(), k.file)));
        EXPECT_TRUE (c().engine.pads.slots[0].loaded.load()) << "the good pad loads";
        EXPECT_FALSE (c().engine.pads.slots[3].loaded.load());
        // Checked without pumping: pads load inside loadSessionFile(), so the notice must be up
        // when it returns, unlike those for deck loads.
        ASSERT_TRUE (strip (0).notice.isShowing());
        EXPECT_EQ (strip (0).notice.getText(), k.notice);
        EXPECT_FALSE (strip (1).notice.isShowing());
        expectDeck2PlaysOn();
    }

    PanelTest::saveScreenshot (strip (0).createComponentSnapshot (strip (0).getLocalBounds()), "LoadNotice_session_pad.png");

    // A session whose pads all load says nothing.
    dismissNotices();
    // Here pads 0 and 3 both get good.wav; the same file on two pads is no reason for a notice.
    ASSERT_TRUE (c().loadSessionFile (sessionWithPads ("all good", good)));
    EXPECT_FALSE (strip (0).notice.isShowing());
}

TEST_F (ConsoleRefusedLoadTest, TheCompactPlayerShowsTheNoticeOnItsScreen)
{
    // Set before the mode is switched, so that the switch itself resizes the console.
    c().onCompactModeChanged = [this] (bool on) { c().setSize (on ? 470 : 1440, on ? 278 : 800); };
    c().setCompactPlayerMode (true);
    auto& player = *c().compactPlayer;

    // Each step's notice is the only one the player shows: the step before told the same words,
    // and its notice, still up, would otherwise pass for this one's, which could then replace
    // the next step's after the test had looked.
    const auto noticeLineShowsAfter = [&] (const std::function<void()>& step, const juce::String& text)
    {
        player.showNotice ({});
        step();
        // Both are needed: subLine also carries other text when no notice is up, and noticeShown
        // alone would not tell which notice it is.
        return pumpUntil ([&] { return player.noticeShown && player.subLine == text; });
    };

    // The list and next reach deck 1 through the playlist; the pads go through the console.
    playlist().currentRow = rowOf (good);
    // From row 0, next tries row 1, which is bad.mp3.
    EXPECT_TRUE (noticeLineShowsAfter ([&] { player.onNext(); }, refused ("bad", "not an audio file")));
    expectDeck2PlaysOn();

    EXPECT_TRUE (noticeLineShowsAfter ([&] { player.padSampleChosen (4, notAudio); }, refused ("bad", "not an audio file")));
    EXPECT_FALSE (c().engine.pads.slots[4].loaded.load());

    EXPECT_TRUE (noticeLineShowsAfter ([&] { c().playlistPreviewRequested (gone, true); }, refused ("gone", "file not found")));

    const auto longName = folder.getChildFile ("An Extremely Long Dub Plate Name Nobody Could Remember.mp3");
    longName.replaceWithText ("words");
    // Long names are cut to 40 characters, dots included: of the 54 in this one, the first 37
    // stay, up to "Nobo", and three dots follow. The reason after the name stays whole.
    const auto expected = refused ("An Extremely Long Dub Plate Name Nobo...", "not an audio file");
    ASSERT_TRUE (noticeLineShowsAfter ([&] { player.filesDropped ({ longName.getFullPathName() }, 100, 60); }, expected))
        << player.subLine;
    pumpFor (100);
    PanelTest::saveScreenshot (player.createComponentSnapshot (player.getLocalBounds()), "LoadNotice_compact_player.png");

    // The notice has to end by itself, and the line it borrowed must then show something else.
    ASSERT_TRUE (pumpUntil ([&] { return ! player.noticeShown; }));
    EXPECT_NE (player.subLine, expected);
    expectDeck2PlaysOn();
}
