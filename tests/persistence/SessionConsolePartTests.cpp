/*
 * Checks the part of a session that belongs to the console (deck slots, playlist and vinyl
 * settings), the name and reading of the MIDI sidecar, and the list of recent sessions. The
 * session tests go from a ConsolePart to XML with setConsolePart and back with readConsolePart,
 * once through a real file, or start from XML written by hand to fix defaults, limits and skipped
 * records. The tests of recent sessions work on a text file in a temporary folder and check both
 * what is read and the bytes written. The small helpers keep document order, so comparing names
 * also compares their order.
 */
#include "persistence/RecentSessions.h"
#include "persistence/SessionFile.h"
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // The names come in the order they were written, so a comparison fails on a changed order as
    // well as on a missing attribute.
    juce::StringArray attributeNames (const juce::XmlElement& e)
    {
        juce::StringArray names;
        for (int i = 0; i < e.getNumAttributes(); ++i)
            names.add (e.getAttributeName (i));
        return names;
    }

    juce::StringArray childNames (const juce::XmlElement& e)
    {
        juce::StringArray names;
        for (auto* child : e.getChildIterator())
            names.add (child->getTagName());
        return names;
    }

    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one. The test therefore runs on after a failure here, and the callers use the
    // pointer unchecked.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
    {
        auto root = XmlReader::parseText (text);
        EXPECT_NE (root, nullptr) << text;
        return root;
    }

    // The content is no real audio or session. That is enough here, because the tests only depend
    // on whether a regular file stands at the path.
    juce::File touch (const juce::File& folder, const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("x"));
        return file;
    }
}

TEST (SessionConsolePart, SectionsFollowTheEngineInTheirOrderAndRoundTripThroughAFile)
{
    const auto folder = TestEnvironment::makeTempFolder ("console-part");
    const auto a = touch (folder, "a.wav"), b = touch (folder, "b.wav");

    // Slots 0 and 2 stay unfilled, so the section should hold two records and reading should give
    // no value for slot 0.
    SessionFile::ConsolePart part;
    part.slots[1].filled = true;
    part.slots[1].pitch = 333.0f;
    part.slots[1].voRoute = 3;
    part.slots[3].filled = true;
    part.slots[3].engine = 1;
    // The two flags are autoPlay and autoSiren, then come the rows as path and played. The second
    // row names a file that is never made.
    part.playlist = SessionFile::PlaylistPart { true, false, { { a.getFullPathName(), true },
                                                               { folder.getChildFile ("gone.wav").getFullPathName(), true },
                                                               { b.getFullPathName(), false } } };
    // In order: stopMode, stopSpeed, stopDelayOn, rewindDelayOn, radioStation, filterStep1,
    // filterStep2. These are positional, so a field added in the middle of the struct would shift
    // the rest.
    part.vinyl = { true, 7, false, true, 2, true, false };

    // An old console part in the document is replaced, not doubled.
    juce::XmlElement document (SessionFile::rootName);
    document.createNewChildElement ("Master");
    document.createNewChildElement ("VinylSettings");
    // Set twice on purpose: the first call meets the old VinylSettings, the second meets the
    // sections the first one made. Neither may leave a double, and Master has to stay untouched in
    // front.
    SessionFile::setConsolePart (document, part);
    SessionFile::setConsolePart (document, part);

    EXPECT_EQ (childNames (document), juce::StringArray ({ "Master", "DeckSlots", "Playlist", "VinylSettings" }));

    auto* slots = document.getChildByName ("DeckSlots");
    ASSERT_EQ (slots->getNumChildElements(), 2);
    // There is no attribute for "filled": having a record is what marks a slot as filled, and the
    // reader sets the flag again from that.
    EXPECT_EQ (attributeNames (*slots->getChildElement (0)),
               juce::StringArray ({ "index", "pitch", "rate", "depth", "tone", "porta", "decay", "delaySend",
                                    "reverbSend", "volume", "modFlags", "wave", "lfoWave", "mode", "subOn",
                                    "tremRate", "tremDepth", "lfo2On", "lfo2Rate", "lfo2Depth", "lfoRetrig",
                                    "lfoStartPh", "engine", "voPitch", "voDepth", "voRate", "voCharge", "voFall",
                                    "voPW", "voTone", "voDrive", "voRoute" }));
    // The first record is slot 1, since the index is the slot's number and not the record's
    // position.
    EXPECT_EQ (slots->getChildElement (0)->getStringAttribute ("index"), "1");
    EXPECT_EQ (slots->getChildElement (1)->getStringAttribute ("index"), "3");

    auto* playlist = document.getChildByName ("Playlist");
    EXPECT_EQ (attributeNames (*playlist), juce::StringArray ({ "autoPlay", "autoSiren" }));
    ASSERT_EQ (playlist->getNumChildElements(), 3);   // a file gone since the load is kept, as one missing at it is
    EXPECT_EQ (attributeNames (*playlist->getChildElement (0)), juce::StringArray ({ "path", "played" }));

    auto* vinyl = document.getChildByName ("VinylSettings");
    EXPECT_EQ (attributeNames (*vinyl), juce::StringArray ({ "stopMode", "stopSpeed", "stopDelayOn", "rewindDelayOn",
                                                             "radioStation", "filterStep1", "filterStep2" }));

    const auto file = folder.getChildFile ("Set.zbx");
    ASSERT_TRUE (SessionFile::write (file, document));
    const auto back = SessionFile::read (file);
    ASSERT_NE (back, nullptr);
    const auto read = SessionFile::readConsolePart (*back);

    EXPECT_FALSE (read.slots[0].has_value());
    ASSERT_TRUE (read.slots[1].has_value());
    EXPECT_FLOAT_EQ (read.slots[1]->pitch, 333.0f);
    EXPECT_EQ (read.slots[1]->voRoute, 3);
    EXPECT_TRUE (read.slots[1]->filled);
    ASSERT_TRUE (read.slots[3].has_value());
    EXPECT_EQ (read.slots[3]->engine, 1);

    ASSERT_TRUE (read.playlist.has_value());
    EXPECT_TRUE (read.playlist->autoPlay);
    EXPECT_FALSE (read.playlist->autoSiren);
    ASSERT_EQ (read.playlist->rows.size(), 3u);
    EXPECT_EQ (read.playlist->rows[0].path, a.getFullPathName());
    EXPECT_TRUE (read.playlist->rows[0].played);
    // Being missing is not written to the file. It is found on reading, by looking for the path on
    // the disk, and the row keeps its place and its played mark.
    EXPECT_TRUE (read.playlist->rows[1].missing);
    EXPECT_TRUE (read.playlist->rows[1].played);
    EXPECT_FALSE (read.playlist->rows[2].missing);
    EXPECT_FALSE (read.playlist->rows[2].played);

    ASSERT_TRUE (read.vinyl.has_value());
    EXPECT_TRUE (read.vinyl->stopMode);
    EXPECT_EQ (read.vinyl->stopSpeed, 7);   // stored as written; it brakes as medium
    EXPECT_FALSE (read.vinyl->stopDelayOn);
    EXPECT_EQ (read.vinyl->radioStation, 2);
    EXPECT_TRUE (read.vinyl->filterStep1);
    EXPECT_FALSE (read.vinyl->filterStep2);
}

TEST (SessionConsolePart, EmptySlotsGiveAnEmptySectionThatFillsNothing)
{
    juce::XmlElement document (SessionFile::rootName);
    // An empty part has no filled slot and no playlist. The DeckSlots section is written even so,
    // while the Playlist element is left out, and reading keeps that difference: the playlist has
    // no value rather than being an empty one.
    SessionFile::setConsolePart (document, {});

    auto* slots = document.getChildByName ("DeckSlots");
    ASSERT_NE (slots, nullptr);
    EXPECT_EQ (slots->getNumChildElements(), 0);
    EXPECT_EQ (document.getChildByName ("Playlist"), nullptr);   // the console had no playlist

    const auto read = SessionFile::readConsolePart (document);
    for (const auto& slot : read.slots)
        EXPECT_FALSE (slot.has_value());
    EXPECT_FALSE (read.playlist.has_value());
}

TEST (SessionConsolePart, SlotRecordsAreReadWithTheirOwnDefaultsAndKeptPlayable)
{
    // Slot 0 has a bare record and so shows each default. Slot 1 mixes values that are not finite,
    // numbers past the range and choices that do not exist, under a tag name of its own, to show
    // that each attribute is judged alone. The other records have no usable index or stand in a
    // second section.
    const auto document = parse (
        "<ZembraxSession><DeckSlots>"
        "<Slot index=\"0\"/>"                                                   // every default
        "<Anything index=\"1\" pitch=\"nan\" volume=\"50\" voPitch=\"1e6\" rate=\"inf\" mode=\"99\" wave=\"-1\""
        " engine=\"2\" voRoute=\"4\" modFlags=\"8\" lfoWave=\"3\" voDrive=\"1e400\"/>"
        "<Slot pitch=\"500\"/>"                                                 // no index: skipped
        "<Slot index=\"4\" pitch=\"500\"/><Slot index=\"-1\"/><Slot index=\"x\"/>"
        "</DeckSlots><DeckSlots><Slot index=\"2\"/></DeckSlots></ZembraxSession>");
    const auto read = SessionFile::readConsolePart (*document);

    ASSERT_TRUE (read.slots[0].has_value());
    const auto& fresh = *read.slots[0];
    EXPECT_FLOAT_EQ (fresh.pitch, 150.0f);
    EXPECT_FLOAT_EQ (fresh.rate, 0.35f);
    EXPECT_FLOAT_EQ (fresh.volume, 0.75f);
    EXPECT_FLOAT_EQ (fresh.voDrive, 4.0f);   // the slot reader's own default, not the siren section's
    EXPECT_EQ (fresh.modFlags, 1);
    EXPECT_EQ (fresh.wave, 3);
    EXPECT_EQ (fresh.lfoWave, 1);
    EXPECT_EQ (fresh.mode, 2);
    EXPECT_TRUE (fresh.lfo2On);
    EXPECT_TRUE (fresh.lfoRetrig);
    EXPECT_EQ (fresh.voRoute, 2);

    ASSERT_TRUE (read.slots[1].has_value());
    const auto& edited = *read.slots[1];
    EXPECT_FLOAT_EQ (edited.pitch, 150.0f);     // not a number: the default
    EXPECT_FLOAT_EQ (edited.rate, 0.35f);
    // Two rules meet here. A finite number out of range is held at the nearest limit, so volume 50
    // becomes 1 and voPitch 1e6 becomes 2200, while a value that is not finite falls back to the
    // default.
    EXPECT_FLOAT_EQ (edited.volume, 1.0f);      // held within the siren's range
    EXPECT_FLOAT_EQ (edited.voPitch, 2200.0f);
    // 1e400 is beyond the largest double, about 1.8e308, so it is treated like the "inf" above and
    // gives the default, not the upper limit.
    EXPECT_FLOAT_EQ (edited.voDrive, 4.0f);
    // Choices are not held at a limit: mode 99 gives the default 2, and wave -1 gives 3. There is
    // no nearest choice that would mean anything.
    EXPECT_EQ (edited.mode, 2);                 // choices outside their range: the default
    EXPECT_EQ (edited.wave, 3);
    EXPECT_EQ (edited.engine, 0);
    EXPECT_EQ (edited.voRoute, 2);
    EXPECT_EQ (edited.modFlags, 1);
    // This value is in range and is kept, so the bad attributes beside it do not cost the record
    // its good ones.
    EXPECT_EQ (edited.lfoWave, 3);

    EXPECT_FALSE (read.slots[2].has_value());   // only the first section counts
    EXPECT_FALSE (read.slots[3].has_value());
}

TEST (SessionConsolePart, PlaylistAndVinylReadersKeepOnlyWhatIsSafe)
{
    const auto folder = TestEnvironment::makeTempFolder ("console-part-read");
    const auto a = touch (folder, "a.wav").getFullPathName();
    // Five rows, two of them usable. A folder, a relative path and a row with no path are dropped,
    // unlike a full path whose file is gone, which is kept and marked as missing.
    const auto text = "<ZembraxSession><Playlist>"
                      "<Track path=\"" + a + "\"/><Row path=\"" + a + "\" played=\"1\"/>"
                      "<Track path=\"" + folder.getFullPathName() + "\" played=\"1\"/>"
                      "<Track path=\"relative.wav\"/><Track/></Playlist>"
                      "<VinylSettings radioStation=\"3\" stopSpeed=\"99999999999\"/></ZembraxSession>";
    const auto document = parse (text);
    const auto read = SessionFile::readConsolePart (*document);

    ASSERT_TRUE (read.playlist.has_value());
    // Neither flag is in the text, so these are the defaults, and they differ: autoPlay is off and
    // autoSiren is on.
    EXPECT_FALSE (read.playlist->autoPlay);
    EXPECT_TRUE (read.playlist->autoSiren);
    ASSERT_EQ (read.playlist->rows.size(), 2u);   // both rows of the same file, whatever their tag
    EXPECT_FALSE (read.playlist->rows[0].played);
    EXPECT_TRUE (read.playlist->rows[1].played);

    ASSERT_TRUE (read.vinyl.has_value());
    // Station 3 is out of range and goes to 0; it is not held at the nearest station.
    EXPECT_EQ (read.vinyl->radioStation, 0);
    // 99999999999 does not fit in an int and is held at the largest one, 2147483647. Cut to its
    // low 32 bits it would have become 1215752191.
    EXPECT_EQ (read.vinyl->stopSpeed, std::numeric_limits<int>::max());
    // The attributes that are absent give their defaults: both delays on, stopMode off.
    EXPECT_TRUE (read.vinyl->stopDelayOn);
    EXPECT_TRUE (read.vinyl->rewindDelayOn);
    EXPECT_FALSE (read.vinyl->stopMode);
}

TEST (SessionConsolePart, TheSidecarIsNamedAfterTheSession)
{
    const juce::File folder ("/music/sets");
    // Only the last extension is taken off, in whatever case, so "Set.late.zbx" keeps its ".late".
    // A name without an extension is used whole.
    const std::pair<const char*, const char*> cases[] {
        { "Night.zbx", "Night_midi.xml" },
        { "Set.late.zbx", "Set.late_midi.xml" },
        { "Plain", "Plain_midi.xml" },
        { "mix.ZBX", "mix_midi.xml" },
    };

    for (const auto& [session, sidecar] : cases)
        EXPECT_EQ (SessionFile::sidecarFor (folder.getChildFile (session)), folder.getChildFile (sidecar)) << session;

    // Names too long for "_midi.xml", alike in their first 246 bytes: each has a sidecar of its own.
    const auto common = juce::String::repeatedString ("dub", 82);
    // The common part is 3 x 82 = 246 bytes, and "_midi.xml" adds 9, which makes exactly 255. With
    // "-1" before the ending it would be 257, too long for a file name on the usual Linux file
    // systems, although the session's own name fits with 252.
    const auto first = SessionFile::sidecarFor (folder.getChildFile (common + "-1.zbx"));
    const auto second = SessionFile::sidecarFor (folder.getChildFile (common + "-2.zbx"));
    // Cutting the names at 246 bytes would give both sessions the same sidecar, and saving one
    // would overwrite the other's mappings.
    EXPECT_NE (first, second);

    for (const auto& sidecar : { first, second })
    {
        EXPECT_LE (sidecar.getFileName().getNumBytesAsUTF8(), (size_t) 255);
        // Only the first 200 characters are fixed, which leaves the code free to use the rest for
        // telling the names apart.
        EXPECT_TRUE (sidecar.getFileName().startsWith (common.substring (0, 200)));
        EXPECT_TRUE (sidecar.getFileName().endsWith ("_midi.xml"));
    }
}

TEST (SessionConsolePart, TheSidecarReaderTakesOnlyAMappingsRoot)
{
    const auto folder = TestEnvironment::makeTempFolder ("sidecar");
    const auto file = folder.getChildFile ("s_midi.xml");

    // Null covers each way of failing: here no file, then a root in the wrong case, a root that is
    // never closed and, at the end, a folder.
    EXPECT_EQ (SessionFile::readSidecar (file), nullptr);
    ASSERT_TRUE (file.replaceWithText ("<zembraxmidi/>"));
    EXPECT_EQ (SessionFile::readSidecar (file), nullptr);
    ASSERT_TRUE (file.replaceWithText ("<ZembraxMidi><MidiMappings/>"));
    EXPECT_EQ (SessionFile::readSidecar (file), nullptr);
    ASSERT_TRUE (file.replaceWithText ("<ZembraxMidi><MidiMappings/><KeyMappings/></ZembraxMidi>"));
    EXPECT_NE (SessionFile::readSidecar (file), nullptr);
    EXPECT_EQ (SessionFile::readSidecar (folder), nullptr);
}

//==================================================================================================
TEST (RecentSessions, KeepsEightExistingPathsNewestFirstWithoutRepeats)
{
    const auto folder = TestEnvironment::makeTempFolder ("recent");
    // The "Zembrax" folder does not exist yet, so the first add has to make it.
    const auto list = folder.getChildFile ("Zembrax").getChildFile ("recent_sessions.txt");

    juce::StringArray sessions;
    for (int i = 0; i < 9; ++i)
        sessions.add (touch (folder, "s" + juce::String (i) + ".zbx").getFullPathName());

    // Added from s0 to s8, so the newest, s8, comes first. The ninth goes over the limit of eight
    // and pushes out s0, which leaves s1 at the end.
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE (RecentSessions::add (list, sessions[i]));

    auto kept = RecentSessions::read (list);
    ASSERT_EQ (kept.size(), 8);
    EXPECT_EQ (kept[0], sessions[8]);
    EXPECT_EQ (kept[7], sessions[1]);   // the ninth pushed the oldest out
    EXPECT_FALSE (kept.contains (sessions[0]));

    // Bytes on disk: "\r\n" between the lines, none after the last, no byte-order mark.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (list.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith (sessions[8] + "\r\n" + sessions[7] + "\r\n"));
    EXPECT_TRUE (text.endsWith (sessions[1]));
    // 0xef is the first byte of the UTF-8 mark. Without the cast a signed char would hold it as
    // -17, which never equals 239, and the check would pass whatever the file began with.
    EXPECT_NE ((unsigned char) bytes[0], 0xef);

    // The same session again goes to the top once.
    ASSERT_TRUE (RecentSessions::add (list, sessions[4]));
    kept = RecentSessions::read (list);
    EXPECT_EQ (kept[0], sessions[4]);
    EXPECT_EQ (kept.size(), 8);
    // The search starts at 1, after the entry just moved to the top, so -1 means that its old
    // place in the list is gone.
    EXPECT_EQ (kept.indexOf (sessions[4], false, 1), -1);
}

TEST (RecentSessions, ReadingDropsBlankMissingRepeatedAndSurplusLines)
{
    const auto folder = TestEnvironment::makeTempFolder ("recent-read");
    const auto list = folder.getChildFile ("recent_sessions.txt");
    const auto a = touch (folder, "a.zbx").getFullPathName(), b = touch (folder, "b.zbx").getFullPathName();

    EXPECT_TRUE (RecentSessions::read (list).isEmpty());   // no list yet

    juce::String text;
    // In turn: a blank line, a good path, a file that is gone, the first path again, a folder, a
    // relative path and a second good path, with both kinds of line ending mixed.
    text << "\n" << a << "\r\n" << folder.getChildFile ("gone.zbx").getFullPathName() << "\n" << a << "\n"
         << folder.getFullPathName() << "\nrelative.zbx\r\n" << b;
    for (int i = 0; i < 10; ++i)
        text << "\n" << touch (folder, "x" + juce::String (i) + ".zbx").getFullPathName();
    ASSERT_TRUE (list.replaceWithText (text));

    const auto kept = RecentSessions::read (list);
    ASSERT_EQ (kept.size(), 8);
    EXPECT_EQ (kept[0], a);
    EXPECT_EQ (kept[1], b);
    // The limit counts the paths that are kept, not the lines read: a, b and then x0 to x5 make
    // eight, and x6 to x9 are the surplus.
    EXPECT_TRUE (kept[7].endsWith ("x5.zbx"));

    // A path that would break into two lines is refused, and the list is left whole.
    const auto before = list.loadFileAsString();
    // Each path takes one line, so this one would be read back as two sessions. Both halves exist,
    // so the reader could not notice it later; the refusal has to come before anything is written.
    EXPECT_FALSE (RecentSessions::add (list, a + "\n" + b));
    EXPECT_EQ (list.loadFileAsString(), before);
}
