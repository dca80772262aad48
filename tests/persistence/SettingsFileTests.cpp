#include "persistence/SettingsFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    juce::File freshSettingsFile()
    {
        return TestEnvironment::makeTempFolder ("settings").getChildFile ("Zembrax").getChildFile ("settings.xml");
    }

    void setTheme (juce::XmlElement& root) { root.setAttribute ("uiTheme", "Carbon"); }
}

TEST (SettingsFile, CreatesFolderAndWritesOwnKeysInTheProgramsXmlForm)
{
    const auto file = freshSettingsFile();
    ASSERT_TRUE (SettingsFile::update (file, setTheme));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<ZembraxSettings uiTheme=\"Carbon\"/>\r\n"));
    EXPECT_FALSE (text.containsChar ('\n') && text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (file.getSiblingFile ("settings.xml.tmp").exists());
    EXPECT_FALSE (file.getSiblingFile ("settings.xml.bak").exists());
}

TEST (SettingsFile, KeepsOtherAttributesInPlaceAndChildren)
{
    const auto file = freshSettingsFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\"?>\n<ZembraxSettings uiTheme=\"Black\" compactBg=\"-15329770\">"
                          "<Extra a=\"1\"/></ZembraxSettings>\n");

    ASSERT_TRUE (SettingsFile::update (file, [] (juce::XmlElement& root)
    {
        root.setAttribute ("uiTheme", "Carbon");
        root.setAttribute ("knobRingAmber", 1);
    }));

    const auto root = SettingsFile::read (file);
    ASSERT_NE (root, nullptr);
    ASSERT_EQ (root->getNumAttributes(), 3);
    EXPECT_EQ (root->getAttributeName (0), "uiTheme");
    EXPECT_EQ (root->getAttributeValue (0), "Carbon");
    EXPECT_EQ (root->getAttributeName (1), "compactBg");
    EXPECT_EQ (root->getAttributeName (2), "knobRingAmber");
    ASSERT_NE (root->getChildByName ("Extra"), nullptr);
    EXPECT_EQ (root->getChildByName ("Extra")->getIntAttribute ("a"), 1);
}

TEST (SettingsFile, CorruptOrForeignFileIsKeptAsBackupBeforeWriting)
{
    const juce::String contents[] = { "<ZembraxSettings uiTheme=\"Carb", "<ZembraxSession version=\"2\"/>", "\xff\xfe garbage",
                                      "<zembraxsettings uiTheme=\"Black\"/>" };

    for (const auto& old : contents)
    {
        SCOPED_TRACE (old.toStdString());
        const auto file = freshSettingsFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (old);

        EXPECT_EQ (SettingsFile::read (file), nullptr);
        EXPECT_EQ (file.loadFileAsString(), old) << "reading never changes the file";

        ASSERT_TRUE (SettingsFile::update (file, setTheme));
        EXPECT_EQ (file.getSiblingFile ("settings.xml.bak").loadFileAsString(), old);

        const auto root = SettingsFile::read (file);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getNumAttributes(), 1);
        EXPECT_EQ (root->getStringAttribute ("uiTheme"), "Carbon");
    }
}

TEST (SettingsFile, MissingOrFolderReadsAsNothing)
{
    const auto file = freshSettingsFile();
    EXPECT_EQ (SettingsFile::read (file), nullptr);

    file.createDirectory();
    EXPECT_EQ (SettingsFile::read (file), nullptr);
    EXPECT_FALSE (SettingsFile::update (file, setTheme)) << "a folder in the file's place is not replaced";
    EXPECT_TRUE (file.isDirectory());
}
