/*
 * Checks how settings go to and from an XML file on disk. The tests take a path from
 * freshSettingsFile, put there whatever old contents they need, then change the root element
 * through a callback given to SettingsFile::update. The outcome is checked through
 * SettingsFile::read, which gives a null pointer where it finds no readable settings document, and
 * as raw text where exact bytes matter. Old contents that cannot be read must be found in
 * settings.xml.bak after an update that started from an empty root.
 */
#include "persistence/SettingsFile.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    // Builds a path and creates neither the file nor the "Zembrax" folder above it. A test that
    // needs old contents must create the parent folder first; the others leave that to
    // SettingsFile::update.
    juce::File freshSettingsFile()
    {
        return TestEnvironment::makeTempFolder ("settings").getChildFile ("Zembrax").getChildFile ("settings.xml");
    }

    // Sets a single attribute, so a root that began empty ends with exactly one. The corrupt file
    // test counts on that.
    void setTheme (juce::XmlElement& root) { root.setAttribute ("uiTheme", "Carbon"); }
}

TEST (SettingsFile, CreatesFolderAndWritesOwnKeysInTheProgramsXmlForm)
{
    const auto file = freshSettingsFile();
    ASSERT_TRUE (SettingsFile::update (file, setTheme));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("<ZembraxSettings uiTheme=\"Carbon\"/>\r\n"));
    // Taking out each CRLF pair must leave no line feed behind. A text such as "a\r\nb\n" would be
    // reduced to "ab\n" and fail here.
    EXPECT_FALSE (text.containsChar ('\n') && text.replace ("\r\n", "").containsChar ('\n'));
    EXPECT_FALSE (file.getSiblingFile ("settings.xml.tmp").exists());
    // There was no earlier file, so there is nothing to keep and no backup may appear.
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
    // Two old attributes and one new one. Overwriting uiTheme must leave it at index 0 and
    // compactBg at 1, while knobRingAmber, which is new, goes to the end at 2.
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
    // In order: a document cut off inside an attribute value, a well-formed one with another root
    // name, something that is not XML, and a root name that differs from ours in case alone, which
    // counts as foreign too.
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
        // One attribute shows that the new root was built from nothing: the version attribute of
        // the foreign document, for one, is not carried over.
        EXPECT_EQ (root->getNumAttributes(), 1);
        EXPECT_EQ (root->getStringAttribute ("uiTheme"), "Carbon");
    }
}

TEST (SettingsFile, MissingOrFolderReadsAsNothing)
{
    const auto file = freshSettingsFile();
    EXPECT_EQ (SettingsFile::read (file), nullptr);

    // This makes a folder named settings.xml, together with its parents, so the path exists but is
    // not a file.
    file.createDirectory();
    EXPECT_EQ (SettingsFile::read (file), nullptr);
    EXPECT_FALSE (SettingsFile::update (file, setTheme)) << "a folder in the file's place is not replaced";
    EXPECT_TRUE (file.isDirectory());
}

// One file serves all the values, so each round overwrites the device name left by the round
// before. The values cover markup characters, white space that XML parsers may normalise,
// characters of two to four UTF-8 bytes, and text that already looks like escapes.
TEST (SettingsFile, WhatTheProgramWritesReadsBackByteForByte)
{
    // Device names come from drivers and may hold anything; theme keys are plain words.
    const juce::String values[] = {
        "Carbon", "hw:CARD=PCH,DEV=0", "Dub & Roots <Live> \"A\" 'B'", "tab\there", "line\nbreak", "cr\rhere",
        "  spaces kept  ", juce::CharPointer_UTF8 ("Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x94\x8a"), juce::String::repeatedString ("long ", 40),
        "]]> & &amp; &#38;", juce::String::charToString (0x7f),
    };

    const auto file = freshSettingsFile();

    for (const auto& value : values)
    {
        SCOPED_TRACE (value.toStdString());
        ASSERT_TRUE (SettingsFile::update (file, [&] (juce::XmlElement& root)
        {
            root.setAttribute ("audioOutputDevice", value);
            root.setAttribute ("audioSampleRate", 44100.0);
            root.setAttribute ("audioBufferSize", 512);
            root.setAttribute ("uiTheme", "Carbon");
        }));

        const auto written = file.loadFileAsString();
        const auto root = SettingsFile::read (file);
        ASSERT_NE (root, nullptr);
        EXPECT_EQ (root->getStringAttribute ("audioOutputDevice"), value);
        // Writing the parsed tree out again must give the very text on disk. This covers what
        // comparing single values would miss: attribute order, escaping, line ends and the form of
        // the numbers.
        EXPECT_EQ (SettingsFile::toText (*root), written);
    }

    // Control characters have no form in XML: they come back as U+FFFD instead of making the
    // whole file unreadable.
    ASSERT_TRUE (SettingsFile::update (file, [] (juce::XmlElement& root)
    {
        root.setAttribute ("audioOutputDevice", "bell\x01 unit\x1f");
    }));
    const auto root = SettingsFile::read (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("audioOutputDevice"),
               juce::String ("bell") + juce::String::charToString (0xfffd) + " unit" + juce::String::charToString (0xfffd));
    // This update did not set the theme. The value was left by the last round of the loop, so
    // finding it shows that the file was still readable and was not started afresh.
    EXPECT_EQ (root->getStringAttribute ("uiTheme"), "Carbon");
}

TEST (SettingsFile, DocumentsThatHungOrOverReadTheOldReaderAreHandledAtOnce)
{
    // Well-formed: read, with nothing of ours in it. Cut inside a character or with broken
    // references: corrupt, and kept as the backup when the settings are next written.
    struct Case { std::string bytes; bool wellFormed; };
    // The byte 0xe2 opens a three-byte UTF-8 sequence, so the second document ends after the first
    // byte of a character. In the third, "&#x;" is a character reference without any digits.
    const Case cases[] = {
        { "<ZembraxSettings><?x?>t</ZembraxSettings>", true },
        { "<ZembraxSettings>\xe2", false },
        { "<ZembraxSettings>&<->&#x;", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        const auto file = freshSettingsFile();
        file.getParentDirectory().createDirectory();
        // Written as raw data, since a broken UTF-8 sequence might not survive a trip through a
        // juce::String.
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        const auto root = SettingsFile::read (file);
        EXPECT_EQ (root != nullptr, c.wellFormed);

        ASSERT_TRUE (SettingsFile::update (file, setTheme));
        const auto backup = file.getSiblingFile ("settings.xml.bak");
        // A backup is made just for the documents that could not be read. The well-formed one is
        // edited and saved with no copy kept.
        EXPECT_EQ (backup.existsAsFile(), ! c.wellFormed);

        if (! c.wellFormed)
        {
            juce::MemoryBlock kept;
            backup.loadFileAsData (kept);
            EXPECT_EQ (kept.toString().toStdString(), c.bytes);
        }

        EXPECT_EQ (SettingsFile::read (file)->getStringAttribute ("uiTheme"), "Carbon");
    }
}

TEST (SettingsFile, ASettingsFileLinkedFromADotfilesFolderIsUpdatedThereAndStaysALink)
{
    const auto file = freshSettingsFile();
    file.getParentDirectory().createDirectory();
    const auto dotfiles = TestEnvironment::makeTempFolder ("dotfiles");
    const auto linked = dotfiles.getChildFile ("zembrax-settings.xml");
    ASSERT_TRUE (linked.replaceWithText ("<?xml version=\"1.0\"?>\n<ZembraxSettings uiTheme=\"Black\" compactBg=\"-15329770\"/>\n"));
    // The settings path itself becomes the link, and the dotfiles folder holds the real file. An
    // empty File returned here would mean that the link was not made.
    ASSERT_NE (SpecialFiles::makeLink (file, linked.getFullPathName()), juce::File());

    // The user's own file under the name the old writer used for its temporary.
    const auto usersTmp = file.getSiblingFile ("settings.xml.tmp");
    ASSERT_TRUE (usersTmp.replaceWithText ("kept by the user"));

    ASSERT_TRUE (SettingsFile::update (file, setTheme));

    EXPECT_TRUE (file.isSymbolicLink());
    // Read by the real file's own path and not through the link. Had the link been replaced by a
    // plain file, the old theme would still be found here.
    const auto root = SettingsFile::read (linked);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("uiTheme"), "Carbon");
    EXPECT_EQ (root->getStringAttribute ("compactBg"), "-15329770");
    EXPECT_EQ (usersTmp.loadFileAsString(), "kept by the user");

    // The linked file removed: the next save makes it again where the link points.
    ASSERT_TRUE (linked.deleteFile());
    ASSERT_TRUE (SettingsFile::update (file, setTheme));
    EXPECT_TRUE (file.isSymbolicLink());
    ASSERT_NE (SettingsFile::read (linked), nullptr);
    EXPECT_EQ (SettingsFile::read (linked)->getStringAttribute ("uiTheme"), "Carbon");
}
