#include "persistence/XmlFile.h"
#include "support/TestEnvironment.h"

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
