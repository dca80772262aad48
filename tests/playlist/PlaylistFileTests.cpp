/*
 * Checks how a playlist is written as XML and read back, first through the bare format functions
 * and then through a panel with real audio files. The format tests hand PlaylistFile::parse short
 * hand-made texts and compare the entries it returns. The panel tests save or load a list and call
 * waitForReads() before they compare lengths and analysed tempos, because those arrive after the
 * loading call has returned. Which rows are listed is settled within the loading call itself, so
 * titles can be compared straight away.
 */
#include "playlist/PlaylistFile.h"
#include "playlist/PlaylistPanelFixture.h"
#include "support/SpecialFiles.h"
#include "support/UnwritableFolder.h"

using PlaylistFileRoundTrip = PlaylistPanelFixture;

namespace
{
    // The tracks go in verbatim, so a test can pass elements with attributes left out or a foreign
    // element. The root name is a parameter so that the same rows can be offered under a root the
    // reader must refuse.
    juce::String document (const juce::String& tracks, const juce::String& root = "ZembraxPlaylist")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " version=\"1\">" + tracks + "</" + root + ">";
    }

    // Tempo and key index are passed as text so that values no number would print as, such as
    // "fast", can be stored. Nothing is escaped: a path holding a quote or an ampersand would
    // break the XML.
    juce::String trackElement (const juce::File& file, const juce::String& bpm, const juce::String& key = "Am",
                               const juce::String& keyIndex = "21")
    {
        return "<Track path=\"" + file.getFullPathName() + "\" bpm=\"" + bpm + "\" key=\"" + key
             + "\" keyIndex=\"" + keyIndex + "\"/>";
    }
}

TEST (PlaylistFile, ATrackIsWrittenAsPathTempoKeyAndKeyIndex)
{
    PlaylistTrack track;
    track.path = "/music/a.wav";
    track.bpm = 120.0f;
    track.key = "--";
    // The key text and its index disagree on purpose: both must be written as they stand, neither
    // derived from the other.
    track.keyIndex = 21;

    const auto root = PlaylistFile::toXml ({ track, track });
    EXPECT_EQ (root.getTagName(), "ZembraxPlaylist");
    EXPECT_EQ (root.getStringAttribute ("version"), "1");
    ASSERT_EQ (root.getNumChildElements(), 2);

    const auto* element = root.getChildElement (0);
    EXPECT_EQ (element->getTagName(), "Track");
    // The exact count makes an added attribute fail here, and the loop below compares by position,
    // so the order of the attributes is fixed as well.
    ASSERT_EQ (element->getNumAttributes(), 4);

    const juce::StringArray names { "path", "bpm", "key", "keyIndex" };
    const juce::StringArray values { "/music/a.wav", "120.0", "--", "21" };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (element->getAttributeName (i), names[i]);
        EXPECT_EQ (element->getAttributeValue (i), values[i]);
    }
}

TEST (PlaylistFile, TemposThatAreNotBelievableReadAsNoTempo)
{
    // The limit is inclusive: 999 is kept and 999.5 becomes 0. Blanks around a number and text
    // after it are ignored, so "95abc" gives 95. The two entries with eleven-digit exponents have
    // exponents too large for a 32-bit int, and they must come out as 0 too.
    for (const auto& [stored, read] : { std::pair { "120.0", 120.0f }, std::pair { " 92.6 ", 92.6f },
                                        std::pair { "+90", 90.0f }, std::pair { "95abc", 95.0f },
                                        std::pair { "999", 999.0f }, std::pair { "999.5", 0.0f },
                                        std::pair { "1e999", 0.0f }, std::pair { "0e30999999999", 0.0f },
                                        std::pair { "1e-99999999999", 0.0f }, std::pair { "nan", 0.0f },
                                        std::pair { "inf", 0.0f }, std::pair { "1e30", 0.0f }, std::pair { "-5", 0.0f } })
    {
        const auto text = juce::String ("<ZembraxPlaylist><Track path=\"/a.wav\" bpm=\"") + stored + "\"/></ZembraxPlaylist>";
        // The length is the number of UTF-8 bytes without the terminating zero. The text has
        // neither an XML declaration nor a version attribute, and parsing must succeed without
        // them.
        const auto entries = PlaylistFile::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
        ASSERT_TRUE (entries.has_value());
        ASSERT_EQ (entries->size(), 1u);
        EXPECT_EQ (entries->front().bpm, read) << stored;
    }
}

TEST (PlaylistFile, KeyIndicesOutsideTheKeysReadAsC)
{
    // A rejected index becomes 0 rather than the nearest valid one: 24 does not turn into 23. The
    // twenty-digit number does not fit an int, so it also checks that an overflow cannot land on a
    // valid index by chance.
    for (const auto& [stored, read] : { std::pair { "21", 21 }, std::pair { " 7 ", 7 }, std::pair { "24", 0 },
                                        std::pair { "-1", 0 }, std::pair { "-2147483648", 0 },
                                        std::pair { "99999999999999999999", 0 }, std::pair { "x", 0 } })
    {
        const auto text = juce::String ("<ZembraxPlaylist><Track path=\"/a.wav\" keyIndex=\"") + stored + "\"/></ZembraxPlaylist>";
        const auto entries = PlaylistFile::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
        ASSERT_TRUE (entries.has_value());
        ASSERT_EQ (entries->size(), 1u);
        EXPECT_EQ (entries->front().keyIndex, read) << stored;
    }
}

TEST_F (PlaylistFileRoundTrip, WritesEveryRowAndReadsItBackInOrder)
{
    // The names are out of alphabetical order so that a list sorted while saving or loading would
    // show up in the titles below.
    const auto audio = files ({ "b.wav", "a.wav", "c.wav" });
    panel->addFiles (audio, PlaylistPanel::AddOrder::asGiven);
    // The tempos must have been analysed before saving, or the file would not hold the 120.18
    // looked for below.
    ASSERT_TRUE (waitForReads());

    const auto target = folder.getChildFile ("set.zbxpl");
    ASSERT_TRUE (panel->writePlaylistFile (target));

    const auto text = target.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<ZembraxPlaylist version=\"1\">"));
    // The file keeps the decimals of the tempo, while the column shows the same value rounded to
    // "120".
    EXPECT_TRUE (text.contains ("<Track path=\"" + audio[0].getFullPathName() + "\" bpm=\"120.18"));

    panel->clearTracks();
    ASSERT_TRUE (panel->readPlaylistFile (target));
    EXPECT_EQ (titles(), juce::StringArray ({ "b", "a", "c" }));
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "120", "120", "120" }));
    EXPECT_FALSE (panel->isAnalysing()) << "stored tempos are not analysed again";
    ASSERT_TRUE (waitForReads());
    // Lengths are not among the four stored attributes, so they come from reading the audio again:
    // three rows of 3 s make the 9 s total.
    EXPECT_EQ (column (&PlaylistTrack::durationText), juce::StringArray ({ "0:03", "0:03", "0:03" }));
    EXPECT_EQ (panel->getTotalsText(), "TOTAL  0m 09s");
}

// Stored tempos are taken as they are and read with the one rounding rule; tempos that are not
// believable are dropped and the file is analysed again.
TEST_F (PlaylistFileRoundTrip, StoredTemposAreTrustedOnlyWhenBelievable)
{
    // The text in the file, the tempo the row must end up showing, and whether that tempo came
    // from analysing the audio instead of from the file.
    struct Case { const char* stored; const char* shown; bool analysed; };

    // Rounding goes to the nearest whole number: 92.6 shows 93 and 92.4 shows 92. The refused
    // values end at 120, the tempo that the analysis finds in the test audio.
    const Case cases[] { { "120.0", "120", false }, { "92.6", "93", false }, { "92.4", "92", false },
                         { "999", "999", false }, { "1e999", "120", true }, { "nan", "120", true },
                         { "1e300", "120", true }, { "1e30", "120", true }, { "-5", "120", true },
                         { "0", "120", true }, { "1000", "120", true }, { "fast", "120", true } };

    juce::String tracks;
    int i = 0;

    // Each case has an audio file of its own, since a path that is listed twice would give one
    // row. "Xx" is a marker no analysis produces, which tells below whether the stored key
    // survived.
    for (const auto& c : cases)
        tracks << trackElement (files ({ ("t" + juce::String (i++) + ".wav").toRawUTF8() })[0], c.stored, "Xx", "5");

    const auto list = folder.getChildFile ("tempos.zbxpl");
    ASSERT_TRUE (list.replaceWithText (document (tracks)));
    ASSERT_TRUE (panel->readPlaylistFile (list));
    ASSERT_TRUE (waitForReads());

    // The loop below pairs rows with cases by index, so a dropped row has to stop the test here.
    ASSERT_EQ (panel->getTracks().size(), std::size (cases));

    for (size_t n = 0; n < std::size (cases); ++n)
    {
        const auto& track = panel->getTracks()[n];
        EXPECT_EQ (track.bpmText, cases[n].shown) << cases[n].stored;
        EXPECT_TRUE (std::isfinite (track.bpm) && track.bpm > 0.0f && track.bpm <= 999.0f) << cases[n].stored;
        // An analysed row gets its key from the audio, a trusted one keeps the stored one.
        EXPECT_EQ (track.key != "Xx", cases[n].analysed) << cases[n].stored;
    }
}

TEST_F (PlaylistFileRoundTrip, RowsThatCannotBeListedAreDroppedAndForeignFilesChangeNothing)
{
    const auto audio = files ({ "a.wav", "b.wav" });
    const auto broken = folder.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");

    const auto list = folder.getChildFile ("mixed.zbxpl");
    // The first of two rows with one path wins: "b" is listed with 100, not 102. Rows with no
    // path, an empty or relative one, a folder or a file that is gone add nothing, nor do the
    // foreign element and "A.wav", which differs from "a.wav" in case alone. The broken file
    // exists, so it stays.
    ASSERT_TRUE (list.replaceWithText (document (
        trackElement (audio[1], "100") + trackElement (audio[0], "101") + trackElement (audio[1], "102")
        + "<Track bpm=\"90\"/><Track path=\"\"/>" + trackElement (folder, "90")
        + trackElement (folder.getChildFile ("gone.wav"), "90") + "<Track path=\"relative.wav\"/>"
        + "<Other path=\"" + audio[0].getFullPathName() + "\"/>"
        + trackElement (broken, "0", "--", "0") + trackElement (audio[0].getParentDirectory().getChildFile ("A.wav"), "90"))));

    ASSERT_TRUE (panel->readPlaylistFile (list));
    EXPECT_EQ (titles(), juce::StringArray ({ "b", "a", "broken" }));
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (column (&PlaylistTrack::bpmText), juce::StringArray ({ "100", "101", "" }));

    // Still unreadable: no tempo text, the stored key stays and nothing is analysed.
    const auto& unreadable = panel->getTracks()[2];
    EXPECT_EQ (unreadable.key, "--");
    EXPECT_EQ (unreadable.durationText, "");
    EXPECT_FALSE (panel->isAnalysing());

    // A foreign root, the right root in the wrong case, XML that breaks off and an empty file are
    // each refused, and the rows from the load before must survive.
    for (const juce::String foreign : { document (trackElement (audio[0], "90"), "ZembraxSession"),
                                        document (trackElement (audio[0], "90"), "zembraxplaylist"),
                                        juce::String ("<ZembraxPlaylist version=\"1\"><Track path="),
                                        juce::String() })
    {
        ASSERT_TRUE (list.replaceWithText (foreign));
        EXPECT_FALSE (panel->readPlaylistFile (list));
        EXPECT_EQ (titles(), juce::StringArray ({ "b", "a", "broken" }));
    }

    EXPECT_FALSE (panel->readPlaylistFile (folder.getChildFile ("none.zbxpl")));
    EXPECT_FALSE (panel->readPlaylistFile (folder));
    EXPECT_FALSE (panel->readPlaylistFile (juce::File()));
    EXPECT_EQ (panel->getTracks().size(), 3u);

    // The right root without tracks empties the list.
    ASSERT_TRUE (list.replaceWithText (document ({})));
    EXPECT_TRUE (panel->readPlaylistFile (list));
    EXPECT_TRUE (panel->getTracks().empty());
}

TEST_F (PlaylistFileRoundTrip, ALoadDuringASearchShowsOnlyMatchesAndCountsEveryRow)
{
    const auto audio = files ({ "dub one.wav", "roots.wav", "dub two.wav" });
    const auto list = folder.getChildFile ("search.zbxpl");
    ASSERT_TRUE (list.replaceWithText (document (trackElement (audio[0], "120") + trackElement (audio[1], "120")
                                                 + trackElement (audio[2], "120"))));

    // The search is set before loading, so the new rows have to pass the filter as they arrive:
    // two of three match "dub", yet the total counts all three at 3 s each.
    search ("dub");
    ASSERT_TRUE (panel->readPlaylistFile (list));
    EXPECT_EQ (panel->getNumRows(), 2);
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (panel->getTotalsText(), "TOTAL  0m 09s");
}

TEST_F (PlaylistFileRoundTrip, SavingGivesTheExtensionAndAsksBeforeReplacing)
{
    panel->addFiles (files ({ "a.wav" }));
    ASSERT_TRUE (waitForReads());

    // A foreign extension is replaced, not added to: "y.txt" gives "y.zbxpl". The comparison
    // ignores case, so "z.ZBXPL" keeps its spelling.
    for (const auto& [typed, written] : { std::pair { "x", "x.zbxpl" }, std::pair { "y.txt", "y.zbxpl" },
                                          std::pair { "z.ZBXPL", "z.ZBXPL" }, std::pair { "w.zbxpl", "w.zbxpl" } })
    {
        EXPECT_TRUE (panel->writePlaylistFile (folder.getChildFile (typed))) << typed;
        EXPECT_TRUE (folder.getChildFile (written).existsAsFile()) << typed;
    }

    EXPECT_FALSE (folder.getChildFile ("y.txt").exists());
    EXPECT_FALSE (panel->writePlaylistFile (juce::File()));

    // "x" now names an existing "x.zbxpl": nothing is written until the user says so.
    const auto existing = folder.getChildFile ("x.zbxpl");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));
    EXPECT_FALSE (panel->writePlaylistFile (folder.getChildFile ("x")));
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Messages are run so that the answer from the closed question has been handled before the
    // file is compared again.
    pumpFor (20);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");

    // The answer is passed in directly: 0 leaves the file alone and 1 writes it.
    panel->overwriteQuestionAnswered (0, existing);
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    panel->overwriteQuestionAnswered (1, existing);
    EXPECT_TRUE (existing.loadFileAsString().contains ("ZembraxPlaylist"));
}

TEST_F (PlaylistFileRoundTrip, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    juce::StringArray problems;
    // Taking over the report lets the test collect its title instead of having a message shown.
    panel->reportProblem = [&] (const juce::String& title, const juce::String&) { problems.add (title); };
    panel->addFiles (files ({ "a.wav" }));

    const auto target = folder.getChildFile ("locked.zbxpl");
    ASSERT_TRUE (target.replaceWithText ("old"));

    {
        // The inner block ends the guard before the file is read back, so the checks run on a
        // folder in its normal state.
        UnwritableFolder readOnly (folder);
        panel->overwriteQuestionAnswered (1, target);
    }
    // The old content must survive whole, so a failed write may not have emptied the file first.
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_EQ (problems, juce::StringArray ({ "Playlist Not Saved" }));
}

// A playlist whose row named a FIFO held LOAD for ever; a device row would have been read without
// end. Both are dropped at once, as a row whose file has gone is, and so is a FIFO playlist.
TEST_F (PlaylistFileRoundTrip, RowsNamingAFifoOrADeviceAreDroppedAtOnce)
{
    const auto audio = files ({ "a.wav" });
    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("track.wav"));
    // The link has an audio file's name but leads to a device, so judging the row by its extension
    // would let it through.
    const auto zero = SpecialFiles::makeLink (folder.getChildFile ("zero.wav"), "/dev/zero");
    ASSERT_NE (fifo, juce::File());

    // As make-special-inputs writes it, with more rows around the FIFO.
    const auto list = folder.getChildFile ("playlist-fifo.zbxpl");
    ASSERT_TRUE (list.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ZembraxPlaylist version=\"1\">\r\n"
                                       "  <Track path=\"" + fifo.getFullPathName() + "\" bpm=\"0.0\" key=\"\" keyIndex=\"0\"/>\r\n"
                                       + trackElement (zero, "0") + trackElement (juce::File ("/dev/zero"), "0")
                                       + trackElement (audio[0], "120") + "\r\n</ZembraxPlaylist>\r\n"));

    bool read = false;
    // Opening a FIFO for reading blocks until something opens it for writing. The helper's result
    // tells whether the call came back without that; the call's own result is kept in read.
    EXPECT_TRUE (SpecialFiles::returnsWithoutAWriter (fifo, [&] { read = panel->readPlaylistFile (list); }));
    EXPECT_TRUE (read);
    EXPECT_EQ (titles(), juce::StringArray ({ "a" }));

    EXPECT_TRUE (SpecialFiles::returnsWithoutAWriter (fifo, [&] { panel->addFiles ({ fifo, zero }); }));
    EXPECT_EQ (titles(), juce::StringArray ({ "a" }));

    const auto fifoList = SpecialFiles::makeFifo (folder.getChildFile ("pipe.zbxpl"));
    EXPECT_TRUE (SpecialFiles::returnsWithoutAWriter (fifoList, [&] { read = panel->readPlaylistFile (fifoList); }));
    // The flag is still true from the load above, so false can come from this call alone.
    EXPECT_FALSE (read);
    EXPECT_EQ (titles(), juce::StringArray ({ "a" }));
}
