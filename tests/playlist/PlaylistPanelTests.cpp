/*
 * Exercises PlaylistPanel as a list model and as a background reader of audio files, with the
 * fixture supplying the panel, a folder of generated files and access to the table and search box.
 * Rows exist as soon as addFiles returns, while durations, tempos and keys arrive later through
 * the message loop, so a test has to pump messages before it reads them. Index state is checked
 * along the way: currentRow must follow the loaded track through sorts, moves and removals, and
 * visible rows differ from track rows during a search. Both aliases name one fixture class and
 * only group the tests under separate suite names.
 */
#include "playlist/PlaylistPanelFixture.h"
#include "support/AllocationGuard.h"

#include "panels/PanelTestSupport.h"

using PlaylistPanelModel = PlaylistPanelFixture;
using PlaylistPanelAnalysis = PlaylistPanelFixture;

// "a.wav" and "A.wav" count as two files here, so the test needs a file system that tells case
// apart. Only the repeated audio[1] is an exact duplicate; the folders, the text file, the missing
// file and the empty File give no row, even where the name ends in ".wav".
TEST_F (PlaylistPanelModel, AddFilesSortsByPathFiltersAndKeepsExactDuplicatesOut)
{
    const auto audio = files ({ "b.wav", "a.wav", "A.wav" });
    folder.getChildFile ("c.txt").replaceWithText ("not audio");
    folder.getChildFile ("sub.wav").createDirectory();

    panel->addFiles ({ audio[0], audio[1], audio[1], audio[2], folder, folder.getChildFile ("sub.wav"),
                       folder.getChildFile ("c.txt"), folder.getChildFile ("gone.wav"), juce::File() });

    EXPECT_EQ (titles(), juce::StringArray ({ "A", "a", "b" }));
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (column (&PlaylistTrack::durationText), juce::StringArray ({ "0:03", "0:03", "0:03" }));

    // A later call appends after the rows there, sorted among itself, and skips what is listed.
    const auto more = files ({ "z.WAV", "d.flac.wav" });
    panel->addFiles ({ more[0], audio[0], more[1] });
    EXPECT_EQ (titles(), juce::StringArray ({ "A", "a", "b", "d.flac", "z" }));
    EXPECT_EQ (panel->getNumRows(), 5);
}

TEST_F (PlaylistPanelModel, SessionOrderIsKeptAndUnreadableFilesAreListedWithDashes)
{
    const auto audio = files ({ "b.wav", "a.wav" });
    const auto broken = folder.getChildFile ("broken.mp3");
    broken.replaceWithText ("no audio in here at all");

    // With asGiven the sort is skipped, so "b" stays ahead of "a". The text file has an accepted
    // extension and keeps its place, because its content is looked at only when the row is read.
    panel->addFiles ({ audio[0], broken, audio[1] }, PlaylistPanel::AddOrder::asGiven);

    EXPECT_EQ (titles(), juce::StringArray ({ "b", "broken", "a" }));
    ASSERT_TRUE (waitForReads());
    const auto& row = panel->getTracks()[1];
    EXPECT_EQ (row.durationText, "--:--");
    EXPECT_EQ (row.bpmText, "--");
    EXPECT_EQ (row.key, "--");
    EXPECT_EQ (row.durationSeconds, 0.0);
}

TEST_F (PlaylistPanelModel, DamagedHeadersShowDashesWithoutALargeAllocation)
{
    // Each file is written as a valid WAV first and then has only its sample rate overwritten. A
    // rate of 0 would make length / rate meaningless, and 500000000 would make any buffer sized
    // from the rate enormous.
    for (const juce::uint32 rate : { 0u, 500000000u })
    {
        const auto file = PlaylistTestFiles::impulses (folder.getChildFile ("rate" + juce::String (rate) + ".wav"), 43, 3.0);
        ASSERT_TRUE (PlaylistTestFiles::patchWavSampleRate (file, rate));

        // The guard lives for one pass of the loop, so each rate gets its own count. The limit is
        // 4194304 bytes for the largest single allocation seen when addFiles has returned.
        AllocationGuard guard (AllocationGuard::OnExit::justCount);
        panel->addFiles ({ file });
        EXPECT_LT (guard.largestAllocation(), (size_t) 4 * 1024 * 1024) << rate;
    }

    ASSERT_TRUE (waitForReads());

    for (const auto& track : panel->getTracks())
    {
        EXPECT_EQ (track.durationText, "--:--") << track.path;
        EXPECT_EQ (track.bpmText, "--") << track.path;
        EXPECT_EQ (track.key, "--") << track.path;
    }

    EXPECT_FALSE (panel->isAnalysing());
    // Neither row has a usable duration, so the sum is 0 and the totals line falls back to the
    // number of tracks.
    EXPECT_EQ (panel->getTotalsText(), "2 tracks");
}

TEST (PlaylistPanelTotals, TextsOfTheTotalsLine)
{
    struct Case { double seconds; int rows; const char* text; };

    // Seconds are cut, not rounded: 727.9 is 12 * 60 + 7.9 and shows 07s. From 3600 on the text
    // changes to hours and minutes, so 3.0e9 gives 833333 h and 20 min. The sum is also capped
    // before it becomes an integer: 1.0e300 ends at 2500000000000 h, which is 9e15 seconds.
    for (const auto& c : { Case { 3900.0, 3, "TOTAL  1h 05m" }, Case { 727.9, 2, "TOTAL  12m 07s" },
                           Case { 3599.0, 1, "TOTAL  59m 59s" }, Case { 3600.0, 1, "TOTAL  1h 00m" },
                           Case { 0.0, 2, "2 tracks" }, Case { 0.0, 1, "1 track" }, Case { 0.0, 0, "" },
                           Case { 3.0e9, 1, "TOTAL  833333h 20m" }, Case { 1.0e300, 1, "TOTAL  2500000000000h 00m" } })
        EXPECT_EQ (PlaylistPanel::formatTotals (c.seconds, c.rows), c.text) << c.seconds;

    // A single track never changes to hours, so 3600 seconds reads 60:00. Fractions are cut (187.9
    // is 3:07) and negative lengths count as 0.
    for (const auto& [seconds, text] : { std::pair { 187.9, "3:07" }, std::pair { 3600.0, "60:00" },
                                         std::pair { -4.0, "0:00" }, std::pair { 3.0e9, "50000000:00" } })
        EXPECT_EQ (formatTrackDuration (seconds), text) << seconds;
}

TEST_F (PlaylistPanelModel, SearchMatchesNamesAndMapsRows)
{
    panel->addFiles (files ({ "Dub Plate.wav", "roots.wav", "dubwise.wav" }));

    // The text is trimmed before matching: three spaces filter nothing, and " wise " still finds
    // "dubwise" in the middle of the name.
    for (const auto& [text, expected] : { std::pair { "   ", 3 }, std::pair { "DUB", 2 }, std::pair { " wise ", 1 },
                                          std::pair { "xyz", 0 } })
    {
        search (text);
        EXPECT_EQ (panel->getNumRows(), expected) << text;
    }

    // The tracks are "Dub Plate", "dubwise" and "roots", so the search hides track 2. A visible
    // row past the last match and a track without a visible row both map to -1.
    search ("dub");
    EXPECT_EQ (panel->trackForVisibleRow (0), 0);
    EXPECT_EQ (panel->trackForVisibleRow (1), 1);
    EXPECT_EQ (panel->trackForVisibleRow (2), -1);
    EXPECT_EQ (panel->visibleRowForTrack (2), -1);

    // Removing during a search removes exactly the selected match; moving is refused.
    table().selectRow (1);
    panel->moveSelectedTracks (-1);
    EXPECT_EQ (titles(), juce::StringArray ({ "Dub Plate", "dubwise", "roots" }));
    panel->removeSelectedTracks();
    EXPECT_EQ (titles(), juce::StringArray ({ "Dub Plate", "roots" }));

    // Typed keys filter as they come; Escape empties the box and shows every row again. The box
    // tells of both through posted messages.
    search ({});
    // Each key press carries its character as text with key code 0, so the box inserts it as typed
    // input.
    for (const auto c : juce::String ("ROOT"))
        searchBox().keyPressed (juce::KeyPress (0, juce::ModifierKeys(), c));
    drainMessages();
    EXPECT_EQ (searchBox().getText(), "ROOT");
    EXPECT_EQ (panel->getNumRows(), 1);
    searchBox().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    drainMessages();
    EXPECT_EQ (searchBox().getText(), "");
    EXPECT_EQ (panel->getNumRows(), 2);
    search ("dub");

    // Clearing keeps the search text.
    panel->clearTracks();
    EXPECT_EQ (searchBox().getText(), "dub");
    EXPECT_EQ (panel->getNumRows(), 0);
    EXPECT_EQ (panel->getTotalsText(), "");
}

TEST_F (PlaylistPanelModel, SortingIsStableAndTheLoadedRowFollows)
{
    // The rows are sorted when added, so the order here is a, b, c and index 2 is "c".
    panel->addFiles (files ({ "c.wav", "a.wav", "b.wav" }));
    waitForReads();

    panel->currentRow = 2;   // "c"

    // The second argument is the direction, false meaning descending. "c" goes from row 2 to row
    // 0, and currentRow has to go with it.
    panel->sortOrderChanged (PlaylistPanel::nameColumn, false);
    EXPECT_EQ (titles(), juce::StringArray ({ "c", "b", "a" }));
    EXPECT_EQ (panel->currentRow, 0);

    // Equal tempos and keys, and the "#" and "Status" columns, keep the order as it is.
    for (const auto column : { PlaylistPanel::numberColumn, PlaylistPanel::statusColumn, PlaylistPanel::bpmColumn,
                               PlaylistPanel::keyColumn, PlaylistPanel::durationColumn })
    {
        panel->sortOrderChanged (column, true);
        EXPECT_EQ (titles(), juce::StringArray ({ "c", "b", "a" })) << column;
    }

    // The header's click on "Name" sorts through the model, by a posted message.
    table().getHeader().setSortColumnId (PlaylistPanel::nameColumn, true);
    drainMessages();
    EXPECT_EQ (titles(), juce::StringArray ({ "a", "b", "c" }));
    EXPECT_EQ (panel->currentRow, 2);
}

TEST_F (PlaylistPanelModel, RemovingAndMovingKeepTheLoadedRow)
{
    panel->addFiles (files ({ "a.wav", "b.wav", "c.wav", "d.wav", "e.wav" }));
    panel->currentRow = 3;   // "d"

    table().selectRow (1);   // "b", above the loaded row
    panel->removeSelectedTracks();
    EXPECT_EQ (titles(), juce::StringArray ({ "a", "c", "d", "e" }));
    EXPECT_EQ (panel->currentRow, 2);

    juce::SparseSet<int> rows;
    // Range ends are exclusive, so { 1, 3 } covers rows 1 and 2. Moving this block up by one
    // carries "a" below it, and the loaded "d" goes from row 2 to row 1.
    rows.addRange ({ 1, 3 });   // "c", "d"
    table().setSelectedRows (rows);
    panel->moveSelectedTracks (-1);
    EXPECT_EQ (titles(), juce::StringArray ({ "c", "d", "a", "e" }));
    EXPECT_EQ (panel->currentRow, 1);
    EXPECT_EQ (table().getNumSelectedRows(), 2);
    EXPECT_TRUE (table().isRowSelected (0) && table().isRowSelected (1));

    // The block already occupies rows 0 and 1, so the whole move is refused instead of pushing one
    // row against the edge.
    panel->moveSelectedTracks (-1);   // would leave the list
    EXPECT_EQ (titles(), juce::StringArray ({ "c", "d", "a", "e" }));

    panel->moveSelectedTracks (1);
    EXPECT_EQ (titles(), juce::StringArray ({ "a", "c", "d", "e" }));
    EXPECT_EQ (panel->currentRow, 2);

    // Removing the loaded row sets currentRow to -1. Keeping the index 2 would make "e", which
    // slides into that place, look loaded.
    table().selectRow (2);   // the loaded row itself
    panel->deleteKeyPressed (2);
    EXPECT_EQ (titles(), juce::StringArray ({ "a", "c", "e" }));
    EXPECT_EQ (panel->currentRow, -1);
    EXPECT_EQ (table().getNumSelectedRows(), 0);

    panel->removeSelectedTracks();   // nothing selected
    EXPECT_EQ (panel->getTracks().size(), 3u);
}

TEST_F (PlaylistPanelModel, SelectionMovesClampedAndDropHandsOverTheSelectedFile)
{
    juce::File dropped;
    panel->onDropTrack = [&] (const juce::File& f) { dropped = f; };

    // With an empty list there is nothing to select, and onDropTrack must not be called, so the
    // variable keeps its default File.
    panel->moveSelection (1);   // no rows
    panel->dropSelectedTrack();
    EXPECT_EQ (dropped, juce::File());

    const auto audio = files ({ "a.wav", "b.wav", "c.wav" });
    panel->addFiles (audio);

    // The steps build on each other. Without a selection any step lands on row 0, even 5; after
    // that 0 + 1 is 1, 1 + 10 is clamped to 2, 2 - 1 is 1, and 1 - 10 is clamped to 0.
    for (const auto& [delta, row] : { std::pair { 5, 0 }, std::pair { 1, 1 }, std::pair { 10, 2 },
                                      std::pair { -1, 1 }, std::pair { -10, 0 } })
    {
        panel->moveSelection (delta);
        EXPECT_EQ (table().getSelectedRow(), row) << delta;
        EXPECT_EQ (table().getNumSelectedRows(), 1);
    }

    panel->moveSelection (2);
    panel->dropSelectedTrack();
    EXPECT_EQ (dropped, audio[2]);

    EXPECT_EQ (panel->getBpmForPath (audio[0].getFullPathName().toUpperCase()), 0.0f);
    EXPECT_EQ (panel->getTrackPath (1), audio[1].getFullPathName());
    // An index past either end gives an empty path instead of reading outside the list.
    EXPECT_EQ (panel->getTrackPath (3), "");
    EXPECT_EQ (panel->getTrackPath (-1), "");
}

//==================================================================================================
TEST_F (PlaylistPanelAnalysis, RunsInTheBackgroundAndEndsWhenEveryBatchIsDone)
{
    // The second argument sets the tempo, with a larger number being slower: 43 shows as 120 and
    // 54 as 96.
    const auto first = files ({ "a.wav", "b.wav" }, 43, 30.0);
    const auto second = files ({ "c.wav" }, 54, 30.0);

    panel->addFiles (first);
    panel->addFiles (second);

    // Nothing was analysed while the rows were added.
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "...", "...", "..." }));
    EXPECT_EQ (column (&PlaylistTrack::key), juce::StringArray ({ "...", "...", "..." }));
    EXPECT_TRUE (panel->isAnalysing());

    // The condition runs again and again while messages are pumped, so it catches any moment it
    // samples where a row is still pending but the flag is already off, such as after the first
    // batch alone.
    bool flagDroppedEarly = false;
    const auto done = pumpUntil ([&]
    {
        if (column (&PlaylistTrack::bpmText).contains ("...") && ! panel->isAnalysing())
            flagDroppedEarly = true;

        return ! panel->isAnalysing();
    }, 60000);

    ASSERT_TRUE (done);
    EXPECT_FALSE (flagDroppedEarly);
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "120", "120", "96" }));
    // The column shows the rounded tempo, 96, while the lookup by path returns the unrounded
    // value.
    EXPECT_NEAR (panel->getBpmForPath (second[0].getFullPathName()), 95.70, 0.01);
}

// The message thread keeps running through a batch of a hundred files.
TEST_F (PlaylistPanelAnalysis, AHundredFilesLeaveTheMessageThreadFree)
{
    // One real file and a hundred symbolic links give a hundred distinct paths, hence a hundred
    // rows, without writing the audio a hundred times.
    const auto source = PlaylistTestFiles::impulses (folder.getChildFile ("source.wav"), 43, 20.0);
    juce::Array<juce::File> hundred;

    for (int i = 0; i < 100; ++i)
    {
        const auto link = folder.getChildFile ("track" + juce::String (i).paddedLeft ('0', 3) + ".wav");
        ASSERT_TRUE (source.createSymbolicLink (link, true));
        hundred.add (link);
    }

    panel->addFiles (hundred);
    EXPECT_EQ (panel->getTracks().size(), 100u);
    EXPECT_TRUE (panel->isAnalysing());

    bool ran = false, ranDuringBatch = false;
    // The posted message records whether the batch was still running at the moment it was
    // delivered. Had the work blocked the message thread, the flag would already be off by then.
    juce::MessageManager::callAsync ([&] { ranDuringBatch = panel->isAnalysing(); ran = true; });
    ASSERT_TRUE (pumpUntil ([&] { return ran; }));
    EXPECT_TRUE (ranDuringBatch);

    ASSERT_TRUE (waitForReads (240000));
    EXPECT_FALSE (column (&PlaylistTrack::bpmText).contains ("..."));
}

TEST_F (PlaylistPanelAnalysis, ResultsFollowThePathAfterRowsAreRemovedOrReordered)
{
    // Each file has its own tempo, so a result written to the wrong row is visible in the column.
    auto audio = files ({ "a.wav" }, 43, 30.0);
    audio.addArray (files ({ "b.wav" }, 54, 30.0));
    audio.addArray (files ({ "c.wav" }, 50, 30.0));
    panel->addFiles (audio);

    // The list is reordered and shortened while results are pending. Results stored by row index
    // would land on the wrong track, or on none.
    panel->sortOrderChanged (PlaylistPanel::nameColumn, false);   // c, b, a
    table().selectRow (1);                                       // b
    panel->removeSelectedTracks();
    ASSERT_TRUE (waitForReads());

    EXPECT_EQ (titles(), juce::StringArray ({ "c", "a" }));
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "103", "120" }));
}

TEST_F (PlaylistPanelAnalysis, ClearingDropsPendingResultsAndTheFlag)
{
    const auto audio = files ({ "a.wav", "b.wav", "c.wav" }, 43, 30.0);
    panel->addFiles (audio);
    panel->clearTracks();
    EXPECT_FALSE (panel->isAnalysing());

    // Added again at once: the results of the dropped batch must not end the new one's flag.
    panel->addFiles ({ audio[2] });
    EXPECT_TRUE (panel->isAnalysing());
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "120" }));
}

TEST_F (PlaylistPanelAnalysis, APanelDestroyedMidBatchIsNotTouched)
{
    panel->addFiles (files ({ "a.wav", "b.wav", "c.wav", "d.wav" }, 43, 30.0));
    // A short pump lets the batch get going before the panel is destroyed. The second pump
    // delivers whatever was posted meanwhile, and the test passes if none of it reaches the dead
    // panel.
    pumpFor (30);
    panel.reset();
    pumpFor (300);
    SUCCEED();
}

TEST_F (PlaylistPanelAnalysis, ScreenshotWhileAndAfterAnalysing)
{
    PanelTest::showOnDesktop (*panel);
    panel->addFiles (files ({ "Rockers Dub.wav", "Steppers.wav" }, 43, 30.0));
    panel->addFiles (files ({ "One Drop.wav" }, 54, 2.0));

    // Taken before any messages are pumped after adding, so this picture shows the placeholders;
    // the second one shows the results.
    PanelTest::saveScreenshot (panel->createComponentSnapshot (panel->getLocalBounds()), "playlist-analysing.png");
    ASSERT_TRUE (waitForReads());
    PanelTest::saveScreenshot (panel->createComponentSnapshot (panel->getLocalBounds()), "playlist-analysed.png");
}
