#include "playlist/PlaylistFile.h"
#include "playlist/PlaylistPanelFixture.h"
#include "platform/EncodedFixtures.h"
#include "support/SlowToOpenFile.h"

// The rows' files are opened by the worker alone: a file that is slow to open holds up neither
// the add nor anything else the list does meanwhile.
using PlaylistPanelReading = PlaylistPanelFixture;

namespace
{
    juce::StringArray pathsOf (const std::vector<PlaylistFile::Entry>& entries)
    {
        juce::StringArray paths;

        for (const auto& entry : entries)
            paths.add (entry.path);

        return paths;
    }

    /** The playlist's worker threads of this process, however they were left. */
    int workerThreads()
    {
        int count = 0;

        for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                               juce::File::findDirectories))
            if (task.getFile().getChildFile ("comm").loadFileAsString().trim() == "TrackAnalysis")
                ++count;

        return count;
    }
}

TEST_F (PlaylistPanelReading, AFileSlowToOpenHoldsUpNeitherTheAddNorTheList)
{
    const auto audio = files ({ "a.wav", "b.wav", "c.wav" });
    SlowToOpenFile slow (audio[1]);
    ASSERT_TRUE (slow.isHeld());

    panel->addFiles ({ audio[2], audio[1], audio[0] });

    // Listed at once, in path order, with nothing read yet.
    EXPECT_EQ (titles(), juce::StringArray ({ "a", "b", "c" }));
    EXPECT_EQ (column (&PlaylistTrack::durationText), juce::StringArray ({ "...", "...", "..." }));
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "...", "...", "..." }));
    EXPECT_EQ (panel->getTotalsText(), "3 tracks");
    EXPECT_TRUE (panel->isReadingFiles());
    EXPECT_TRUE (panel->isAnalysing());

    // The worker reads "a" and then waits for "b"; the console goes on meanwhile.
    ASSERT_TRUE (pumpUntil ([this] { return panel->getTracks()[0].durationText == "0:03"; }, 30000));
    EXPECT_EQ (column (&PlaylistTrack::durationText), juce::StringArray ({ "0:03", "...", "..." }));
    EXPECT_EQ (panel->getTotalsText(), "TOTAL  0m 03s");

    // What the list does works on what is known: duplicates are refused, the search finds
    // names, sorting puts the unread rows as having no length, saving writes every row.
    panel->addFiles ({ audio[1], audio[0] });
    EXPECT_EQ (panel->getTracks().size(), 3u);
    search ("B");
    EXPECT_EQ (panel->getNumRows(), 1);
    search ({});

    panel->sortOrderChanged (PlaylistPanel::durationColumn, true);
    EXPECT_EQ (titles(), juce::StringArray ({ "b", "c", "a" }));

    const auto saved = folder.getChildFile ("while-reading.zbxpl");
    ASSERT_TRUE (panel->writePlaylistFile (saved));
    const auto entries = PlaylistFile::read (saved);
    ASSERT_TRUE (entries.has_value());
    EXPECT_EQ (pathsOf (*entries).joinIntoString ("|"),
               audio[1].getFullPathName() + "|" + audio[2].getFullPathName() + "|" + audio[0].getFullPathName());

    slow.release();
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (column (&PlaylistTrack::durationText), juce::StringArray ({ "0:03", "0:03", "0:03" }));
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "120", "120", "120" }));
    EXPECT_EQ (panel->getTotalsText(), "TOTAL  0m 09s");
    EXPECT_FALSE (panel->isAnalysing());
}

// A FLAC written to a pipe states no length, and one may state less than its frames hold: its row
// shows the length its frames hold, as the deck plays it.
TEST_F (PlaylistPanelReading, AFlacThatStatesNoLengthOrTooLittleShowsTheLengthOfItsFrames)
{
    const auto wav = files ({ "source.wav" }, 43, 12.0)[0];
    const auto whole = folder.getChildFile ("whole.flac");
    ASSERT_TRUE (EncodedFixtures::runTool ({ "flac", "--silent", "-f", "-o", whole.getFullPathName(), wav.getFullPathName() }));
    const auto piped = EncodedFixtures::flacWrittenToAPipe (wav, folder.getChildFile ("piped.flac"));
    const auto half = EncodedFixtures::withStatedFlacSamples (whole, (juce::int64) (6.0 * 44100.0), folder.getChildFile ("half.flac"));
    ASSERT_TRUE (piped.existsAsFile() && half.existsAsFile());

    panel->addFiles ({ piped, half });
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (titles(), juce::StringArray ({ "half", "piped" }));
    EXPECT_EQ (column (&PlaylistTrack::durationText), juce::StringArray ({ "0:12", "0:12" }));
    EXPECT_EQ (panel->getTotalsText(), "TOTAL  0m 24s");
}

TEST_F (PlaylistPanelReading, AListSavedBeforeItsRowsAreReadKeepsWhatItsFileHad)
{
    const auto audio = files ({ "a.wav", "b.wav" });
    const auto list = folder.getChildFile ("stored.zbxpl");
    ASSERT_TRUE (list.replaceWithText (
        "<ZembraxPlaylist version=\"1\">"
        "<Track path=\"" + audio[0].getFullPathName() + "\" bpm=\"96.5\" key=\"Am\" keyIndex=\"21\"/>"
        "<Track path=\"" + audio[1].getFullPathName() + "\" bpm=\"0\" key=\"Xx\" keyIndex=\"18\"/>"
        "</ZembraxPlaylist>"));

    SlowToOpenFile slow (audio[0]);
    ASSERT_TRUE (slow.isHeld());
    ASSERT_TRUE (panel->readPlaylistFile (list));

    // The stored tempo shows at once; the row without one waits for its analysis.
    EXPECT_EQ (column (&PlaylistTrack::durationText), juce::StringArray ({ "...", "..." }));
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "97", "..." }));
    EXPECT_EQ (column (&PlaylistTrack::key), juce::StringArray ({ "Am", "Xx" }));
    EXPECT_TRUE (panel->isAnalysing());

    const auto copy = folder.getChildFile ("copy.zbxpl");
    ASSERT_TRUE (panel->writePlaylistFile (copy));
    const auto before = PlaylistFile::read (list);
    const auto after = PlaylistFile::read (copy);
    ASSERT_TRUE (before.has_value() && after.has_value());
    ASSERT_EQ (after->size(), before->size());

    for (size_t i = 0; i < before->size(); ++i)
    {
        EXPECT_EQ ((*after)[i].path, (*before)[i].path);
        EXPECT_EQ ((*after)[i].bpm, (*before)[i].bpm);
        EXPECT_EQ ((*after)[i].key, (*before)[i].key);
        EXPECT_EQ ((*after)[i].keyIndex, (*before)[i].keyIndex);
    }

    slow.release();
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (column (&PlaylistTrack::durationText), juce::StringArray ({ "0:03", "0:03" }));
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "97", "120" }));
    EXPECT_EQ (panel->getTracks()[0].key, "Am");
    EXPECT_NE (panel->getTracks()[1].key, "Xx");
    EXPECT_FALSE (panel->isAnalysing());
}

// Rows are found by their path through an index that every change of the order must follow: a
// stale one refuses the wrong files and sends results and marks to the wrong rows.
TEST_F (PlaylistPanelReading, RowsAreFoundByPathAfterEveryChangeOfTheOrder)
{
    auto audio = files ({ "a.wav" }, 43, 30.0);
    audio.addArray (files ({ "b.wav" }, 54, 30.0));
    audio.addArray (files ({ "c.wav" }, 50, 30.0));
    audio.addArray (files ({ "d.wav" }, 43, 2.0));
    panel->addFiles (audio);
    ASSERT_TRUE (waitForReads());

    const auto rowY = [this] (int row) { return table().getHeaderHeight() + row * 30 + 15; };
    const auto drop = [&] (int source, int target)
    {
        const auto description = "PlaylistRow:" + juce::String (source) + ":";
        panel->itemDropped ({ description, nullptr, table().getPosition() + juce::Point<int> (200, rowY (target)) });
    };

    struct Step
    {
        const char* what;
        std::function<void()> change;
        const char* order;
    };

    const Step steps[] {
        { "sort", [&] { panel->sortOrderChanged (PlaylistPanel::nameColumn, false); }, "d,c,b,a" },
        { "move", [&] { table().selectRow (0); panel->moveSelectedTracks (1); }, "c,d,b,a" },
        { "drag", [&] { drop (3, 0); }, "a,c,d,b" },
        { "remove", [&] { table().selectRow (1); panel->removeSelectedTracks(); }, "a,d,b" },
        { "add back", [&] { panel->addFiles (audio); }, "a,d,b,c" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change();
        ASSERT_TRUE (waitForReads());
        EXPECT_EQ (titles().joinIntoString (","), step.order);

        juce::Array<juce::File> listed;
        for (const auto& track : panel->getTracks())
            listed.add (juce::File (track.path));

        panel->addFiles (listed);
        EXPECT_EQ (titles().joinIntoString (","), step.order) << "every file is listed already";

        for (const auto& track : panel->getTracks())
            EXPECT_EQ (panel->getBpmForPath (track.path), track.bpm) << track.title;
    }

    const auto& tracks = panel->getTracks();
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "120", "120", "96", "103" }));

    ASSERT_TRUE (panel->markPlayed (audio[1].getFullPathName()));
    EXPECT_TRUE (tracks[2].played);
    EXPECT_FALSE (tracks[0].played || tracks[1].played || tracks[3].played);
}

// The console closes while the worker waits on a file: it neither waits for that file nor ends
// the worker by force inside its read, and the worker ends by itself once the open returns.
TEST_F (PlaylistPanelReading, ClosingWhileTheWorkerWaitsOnASlowFileNeitherWaitsNorCrashes)
{
    const auto audio = files ({ "a.wav", "b.wav" });
    SlowToOpenFile slow (audio[0]);
    ASSERT_TRUE (slow.isHeld());

    panel->addFiles (audio);
    ASSERT_TRUE (pumpUntil ([&] { return slow.isBeingOpened(); }));

    // The file is still held, so the panel went without waiting for it. The worker can be woken
    // inside its open for a moment before the open waits on; one ended by force never waits there again.
    panel.reset();
    EXPECT_TRUE (pumpUntil ([&] { return slow.isBeingOpened(); })) << "the worker is still inside the open";

    slow.release();
    EXPECT_TRUE (pumpUntil ([] { return workerThreads() == 0; }));
}
