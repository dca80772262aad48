#include "persistence/XmlFile.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnvironment.h"
#include "support/UnwritableFolder.h"

#include <gtest/gtest.h>

TEST (XmlFile, ReplacesTheTargetAndLeavesNoTemporary)
{
    const auto file = TestEnvironment::makeTempFolder ("xmlfile").getChildFile ("a.xml");
    ASSERT_TRUE (file.replaceWithText ("old"));

    ASSERT_TRUE (XmlFile::replaceWithText (file, "new"));
    EXPECT_EQ (file.loadFileAsString(), "new");
    EXPECT_FALSE (file.getSiblingFile ("a.xml.tmp").exists());
}

TEST (XmlFile, AFailedWriteKeepsTheOldFile)
{
    const auto folder = TestEnvironment::makeTempFolder ("xmlfile");
    const auto file = folder.getChildFile ("a.xml");
    ASSERT_TRUE (file.replaceWithText ("old"));

    // The temporary cannot be created when a folder stands in its place.
    ASSERT_TRUE (folder.getChildFile ("a.xml.tmp").createDirectory());
    EXPECT_FALSE (XmlFile::replaceWithText (file, "new"));
    EXPECT_EQ (file.loadFileAsString(), "old");

    EXPECT_FALSE (XmlFile::replaceWithText (folder, "new"));
    EXPECT_TRUE (folder.isDirectory());
}

TEST (XmlFile, UpdateKeepsAForeignOrCorruptFileAsBackup)
{
    const auto folder = TestEnvironment::makeTempFolder ("xmlfile");

    for (const juce::String old : { "<Other a=\"1\"/>", "<Mine a=\"1\"", "<mine a=\"1\"/>" })
    {
        const auto file = folder.getChildFile ("m.xml");
        file.getSiblingFile ("m.xml.bak").deleteFile();
        ASSERT_TRUE (file.replaceWithText (old));

        ASSERT_TRUE (XmlFile::update (file, "Mine", [] (juce::XmlElement& root) { root.setAttribute ("b", 2); }));
        EXPECT_EQ (file.getSiblingFile ("m.xml.bak").loadFileAsString(), old);
        EXPECT_EQ (file.loadFileAsString(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Mine b=\"2\"/>\r\n");
    }
}

namespace
{
    struct OldPair
    {
        juce::File folder, first, second;

        explicit OldPair (const juce::String& name)
            : folder (TestEnvironment::makeTempFolder (name)),
              first (folder.getChildFile ("Set_midi.xml")),
              second (folder.getChildFile ("Set.zbx"))
        {
            first.replaceWithText ("old mappings");
            second.replaceWithText ("old session");
        }

        XmlFile::Outcome replace() const
        {
            return XmlFile::replaceTogether ({ { first, "new mappings" }, { second, juce::String::repeatedString ("new session ", 1000) } });
        }

        bool unchanged() const
        {
            return first.loadFileAsString() == "old mappings" && second.loadFileAsString() == "old session"
                && folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.tmp").isEmpty();
        }
    };
}

TEST (XmlFile, FilesReplacedTogetherAllChangeOrNoneDoes)
{
    {
        const OldPair pair ("together");
        const auto outcome = pair.replace();
        EXPECT_TRUE (outcome.written);
        EXPECT_EQ (pair.first.loadFileAsString(), "new mappings");
        EXPECT_TRUE (pair.second.loadFileAsString().startsWith ("new session"));
        EXPECT_TRUE (pair.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.tmp").isEmpty());
    }

    {
        // The second file's temporary cannot be made: the first, already written, stays old.
        const OldPair pair ("together");
        ASSERT_TRUE (pair.folder.getChildFile ("Set.zbx.tmp").createDirectory());
        const auto outcome = pair.replace();
        pair.folder.getChildFile ("Set.zbx.tmp").deleteRecursively();
        EXPECT_FALSE (outcome.written);
        EXPECT_EQ (outcome.failedFile, pair.second);
        EXPECT_EQ (outcome.reason, "a folder is in the way of its temporary file");
        EXPECT_TRUE (pair.unchanged());
    }

    {
        const OldPair pair ("together");
        FileSizeLimit fullDisk (4000);
        const auto outcome = pair.replace();
        EXPECT_FALSE (outcome.written);
        EXPECT_EQ (outcome.failedFile, pair.second);
        EXPECT_EQ (outcome.reason, "the file is larger than the system allows");
        EXPECT_TRUE (pair.unchanged());
    }

    {
        const OldPair pair ("together");
        juce::String reason;
        {
            UnwritableFolder readOnly (pair.folder);
            const auto outcome = pair.replace();
            EXPECT_FALSE (outcome.written);
            EXPECT_EQ (outcome.failedFile, pair.first);
            reason = outcome.reason;
        }
        EXPECT_EQ (reason, "the folder is not writable");
        EXPECT_TRUE (pair.unchanged());
    }
}
