/*
 * Checks how the sample pads' assignments are saved as XML and loaded back into an engine. Most
 * tests fill a SamplePadEngine or write the XML by hand, go through SamplePadFile::save or load,
 * and compare the result by way of padPaths(). Along the way they fix which records are skipped,
 * which files are refused as a whole, and what happens to an old file when a write fails or when
 * that file could not be read.
 */
#include "engine/SamplePadEngine.h"
#include "persistence/SamplePadFile.h"
#include "persistence/XmlReader.h"
#include "support/TestEnvironment.h"
#include "support/TestWav.h"
#include "support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace
{
    juce::File writeWav (const juce::File& folder, const juce::String& name)
    {
        return TestWav::write (folder.getChildFile (name), { TestWav::Shape::sine, 330.0, 0.4f, 0 }, 1, 0.05, 48000.0);
    }

    // A slot that is not loaded gives an empty string whatever its path says, so two engines
    // compare equal when the same pads hold the same files. Volume and other pad settings play no
    // part.
    std::array<juce::String, SamplePadEngine::numPads> padPaths (const SamplePadEngine& pads)
    {
        std::array<juce::String, SamplePadEngine::numPads> paths;

        for (size_t i = 0; i < paths.size(); ++i)
            paths[i] = pads.slots[i].loaded ? pads.slots[i].path : juce::String();

        return paths;
    }
}

class SamplePadFileTest : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared, and the three below are built from
    // this one, so it has to stay first.
    juce::File folder = TestEnvironment::makeTempFolder ("pads");
    // The "Zembrax" folder is not made here. The tests that write the file by hand create it
    // first; the others leave that to save().
    juce::File file = folder.getChildFile ("Zembrax").getChildFile ("sample_pads.xml");
    juce::String a = writeWav (folder, "a.wav").getFullPathName();
    juce::String b = writeWav (folder, "b.wav").getFullPathName();
};

TEST_F (SamplePadFileTest, RoundTripsTheLoadedPadsAndLeavesNoTemporary)
{
    SamplePadEngine pads;
    ASSERT_TRUE (pads.loadPadSample (1, a));
    ASSERT_TRUE (pads.loadPadSample (6, b));
    // Set so that the attribute count below can show that a changed volume does not reach the
    // file.
    pads.setPadVolume (1, 0.2f);

    ASSERT_TRUE (SamplePadFile::save (file, pads)) << "the folder is created";
    EXPECT_FALSE (file.getSiblingFile ("sample_pads.xml.tmp").exists());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const auto root = XmlReader::parseText (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "ZembraxSamplePads");
    EXPECT_EQ (root->getNumAttributes(), 0);
    ASSERT_EQ (root->getNumChildElements(), 2);
    const auto* first = root->getChildElement (0);
    EXPECT_EQ (first->getTagName(), "Pad");
    ASSERT_EQ (first->getNumAttributes(), 2) << "only the assignment is kept";
    EXPECT_EQ (first->getAttributeName (0), "index");
    EXPECT_EQ (first->getIntAttribute ("index"), 1);
    EXPECT_EQ (first->getStringAttribute ("path"), a);
    // The index is the pad's own number, not the record's place: the second record belongs to pad
    // 6.
    EXPECT_EQ (root->getChildElement (1)->getIntAttribute ("index"), 6);

    SamplePadEngine restored;
    ASSERT_TRUE (SamplePadFile::load (file, restored));
    EXPECT_EQ (padPaths (restored), padPaths (pads));
}

TEST_F (SamplePadFileTest, EmptyPadsAreWrittenAsABareRootAndGonePadsAreStillWritten)
{
    SamplePadEngine pads;
    ASSERT_TRUE (SamplePadFile::save (file, pads));
    EXPECT_EQ (XmlReader::parseFile (file)->getNumChildElements(), 0);

    const auto gone = writeWav (folder, "gone.wav");
    ASSERT_TRUE (pads.loadPadSample (4, gone.getFullPathName()));
    // Deleted after loading, so the engine still holds the path. The save must write it without
    // looking at the disk; otherwise a sample that is away for a while would lose its pad.
    ASSERT_TRUE (gone.deleteFile());
    ASSERT_TRUE (SamplePadFile::save (file, pads));
    EXPECT_EQ (XmlReader::parseFile (file)->getChildElement (0)->getStringAttribute ("path"), gone.getFullPathName());

    SamplePadEngine restored;
    ASSERT_TRUE (SamplePadFile::load (file, restored));
    EXPECT_FALSE (restored.slots[4].loaded) << "a file that is gone is skipped on reading";
}

TEST_F (SamplePadFileTest, ReadsRecordsAsTheyComeAndSkipsTheUnusableOnes)
{
    const auto missing = folder.getChildFile ("missing.wav").getFullPathName();

    struct Case
    {
        const char* what;
        juce::String records;
        std::map<int, juce::String> expected;   ///< the loaded pads; the others stay empty
    };

    // Two results need care. Read the C way, "3abc" is 3 and "abc" is 0, so the second record
    // lands on pad 0, while a record with no index at all lands nowhere. 4294967296 is 2 to the
    // power 32, which would wrap to pad 0 if it were cut to 32 bits; it has to be skipped instead.
    const Case cases[] = {
        { "any element name", "<Sample index=\"2\" path=\"" + a + "\"/>", { { 2, a } } },
        { "a missing index is skipped, never pad 0", "<Pad path=\"" + a + "\"/>", {} },
        { "indexes are read the C way", "<Pad index=\"3abc\" path=\"" + a + "\"/><Pad index=\"abc\" path=\"" + b + "\"/>",
          { { 0, b }, { 3, a } } },
        { "indexes outside 0..7 are skipped", "<Pad index=\"8\" path=\"" + a + "\"/><Pad index=\"-1\" path=\"" + a + "\"/>"
                                              "<Pad index=\"4294967296\" path=\"" + a + "\"/>", {} },
        { "missing files, empty and relative paths and folders are skipped",
          "<Pad index=\"1\" path=\"" + missing + "\"/><Pad index=\"2\" path=\"\"/><Pad index=\"3\" path=\"a.wav\"/>"
          "<Pad index=\"4\" path=\"" + folder.getFullPathName() + "\"/><Pad index=\"5\"/>", {} },
        { "a later record for the same pad wins", "<Pad index=\"7\" path=\"" + a + "\"/><Pad index=\"7\" path=\"" + b + "\"/>",
          { { 7, b } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("<ZembraxSamplePads>" + c.records + "</ZembraxSamplePads>"));
        // A new engine for each case, so that no pad stays loaded from the case before.
        SamplePadEngine pads;
        // Loading succeeds even when no record is usable: true means that the file was read and
        // had the right root, not that a pad was filled.
        EXPECT_TRUE (SamplePadFile::load (file, pads));
        // Starts as eight empty strings, so the comparison also fails when a pad that the case
        // does not list was loaded.
        std::array<juce::String, SamplePadEngine::numPads> expected;

        for (const auto& [pad, path] : c.expected)
            expected[(size_t) pad] = path;

        EXPECT_EQ (padPaths (pads), expected);
    }
}

TEST_F (SamplePadFileTest, ForeignOrBrokenFilesLoadNothing)
{
    // In turn: the root's name in the wrong case, another file's root, a root that is never
    // closed, and an empty file. The first three name pad 0 with a sample that exists, so an empty
    // slot 0 shows that the file was refused and not merely its record.
    const juce::String contents[] = { "<zembraxsamplepads><Pad index=\"0\" path=\"" + a + "\"/></zembraxsamplepads>",
                                      "<ZembraxSettings><Pad index=\"0\" path=\"" + a + "\"/></ZembraxSettings>",
                                      "<ZembraxSamplePads><Pad index=\"0\" path=\"" + a + "\"/>", "" };

    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    for (const auto& text : contents)
    {
        SCOPED_TRACE (text.toStdString());
        ASSERT_TRUE (file.replaceWithText (text));
        SamplePadEngine pads;
        EXPECT_FALSE (SamplePadFile::load (file, pads));
        EXPECT_FALSE (pads.slots[0].loaded);
    }

    SamplePadEngine pads;
    EXPECT_FALSE (SamplePadFile::load (folder.getChildFile ("none.xml"), pads));
    EXPECT_FALSE (SamplePadFile::load (folder, pads));
}

TEST_F (SamplePadFileTest, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    SamplePadEngine pads;
    ASSERT_TRUE (pads.loadPadSample (0, a));

    // The parent is a regular file, so the folder that the save needs can never be made.
    const auto underAFile = folder.getChildFile ("a.wav").getChildFile ("sample_pads.xml");
    EXPECT_FALSE (SamplePadFile::save (underAFile, pads));

    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("<ZembraxSamplePads/>"));
    {
        // The braces limit the helper to this one save.
        UnwritableFolder readOnly (file.getParentDirectory());
        EXPECT_FALSE (SamplePadFile::save (file, pads));
    }
    EXPECT_EQ (file.loadFileAsString(), "<ZembraxSamplePads/>");
}

// One broken byte lost every pad: the file did not read at the start, and the first pad change
// wrote over it with only that pad.
TEST_F (SamplePadFileTest, AFileThatCannotBeReadIsKeptAsBackupBeforeTheFirstWrite)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // XML 1.0 does not allow the character 0x01. It stands in the second record, so the first is
    // still sound, yet the file as a whole must fail to load.
    const auto broken = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ZembraxSamplePads>\r\n  <Pad index=\"0\" path=\""
                        + a + "\"/>\r\n  <Pad index=\"1\" path=\"" + b + "\"\x01/>\r\n</ZembraxSamplePads>\r\n";
    ASSERT_TRUE (file.replaceWithText (broken));

    SamplePadEngine pads;
    juce::String error;
    EXPECT_FALSE (SamplePadFile::load (file, pads, &error));
    EXPECT_TRUE (error.isNotEmpty());

    // The engine now holds pad 5 alone. Saving it replaces a file that named pads 0 and 1, and
    // from then on only the ".bak" still has them.
    ASSERT_TRUE (pads.loadPadSample (5, b));
    ASSERT_TRUE (SamplePadFile::save (file, pads));
    EXPECT_EQ (file.getSiblingFile ("sample_pads.xml.bak").loadFileAsString(), broken);

    SamplePadEngine reread;
    ASSERT_TRUE (SamplePadFile::load (file, reread));
    EXPECT_EQ (padPaths (reread)[5], b);

    // Once the file reads again, the copy is left alone.
    ASSERT_TRUE (pads.loadPadSample (6, a));
    ASSERT_TRUE (SamplePadFile::save (file, pads));
    // The second save found a readable file. Had it made a backup too, the copy would now hold the
    // text of the first save and the broken original would be gone.
    EXPECT_EQ (file.getSiblingFile ("sample_pads.xml.bak").loadFileAsString(), broken);
}

TEST (SamplePadFileLocation, LiesBesideTheSettingsInTheApplicationDataFolder)
{
    const auto location = SamplePadFile::getSamplePadsFile();
    EXPECT_EQ (location.getFileName(), "sample_pads.xml");
    EXPECT_EQ (location.getParentDirectory().getFileName(), "Zembrax");
    // The test home has to contain the path, or tests that use the default location would write
    // into the real user's data.
    EXPECT_TRUE (location.isAChildOf (TestEnvironment::home()));
}
