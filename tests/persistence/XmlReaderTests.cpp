/*
 * Feeds documents to XmlReader as text, as raw bytes and as files, and checks either the
 * juce::XmlElement tree it returns or that the result is null. Most refusals are also checked for
 * a message in the optional error string, so both halves of a failure are held to. Further tests
 * take a tree through XmlFile and back, or compare it with what juce::parseXML builds from the
 * same text. Files are written in folders from TestEnvironment::makeTempFolder, and a file must be
 * written in full before parseFile is asked about it.
 */
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "platform/OutsideText.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (XmlReader, BuildsTheTreeWithAttributesInOrderTextAndEntities)
{
    // The attributes stand in the order z, a, m, so a reader that sorted them by name would fail
    // the index checks below. The value of a is made of named entities and becomes <2>, while m is
    // a numeric reference: hexadecimal 41 is the letter A.
    auto root = XmlReader::parseText ("<?xml version=\"1.0\"?>\n<Root z=\"1\" a=\"&lt;2&gt;\" m=\"&#x41;\">\n"
                                      "  <!-- note -->\n  <Child>fish &amp; chips</Child>\n  <?pi data?>\n"
                                      "  <Empty/>\n</Root>\n");
    // The ASSERT forms end the test here on a null tree; with EXPECT the next line would
    // dereference it.
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "Root");
    ASSERT_EQ (root->getNumAttributes(), 3);
    EXPECT_EQ (root->getAttributeName (0), "z");
    EXPECT_EQ (root->getAttributeName (1), "a");
    EXPECT_EQ (root->getStringAttribute ("a"), "<2>");
    EXPECT_EQ (root->getStringAttribute ("m"), "A");

    // Whitespace between elements is not kept; real text is.
    ASSERT_EQ (root->getNumChildElements(), 2);
    // The two children counted are Child and Empty, so the comment, the processing instruction and
    // the line breaks around them have left no nodes.
    EXPECT_EQ (root->getChildElement (0)->getAllSubText(), "fish & chips");
    EXPECT_NE (root->getChildByName ("Empty"), nullptr);
}

TEST (XmlReader, RefusesWhatIsNotWellFormed)
{
    // These fail in different ways: no root, a tag left open, a closing tag without its last
    // bracket, crossed tags, a repeated attribute, two roots, or no element at all. The DOCTYPE
    // entry declares its entity before using it, so what it pins down is that such a document
    // yields no tree either.
    const char* documents[] = {
        "",
        "<Z>",
        "<Z>&<->&#x;",
        "<ZembraxSettings><?x?>t</ZembraxSettings",
        "<a><b></a></b>",
        "<a x=\"1\" x=\"2\"/>",
        "<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>",
        "<a/><b/>",
        "text only",
    };

    for (auto* document : documents)
    {
        // A fresh string for each document, so that a message left by the previous one cannot
        // satisfy the check.
        juce::String error;
        EXPECT_EQ (XmlReader::parseText (document, &error), nullptr) << document;
        EXPECT_TRUE (error.isNotEmpty()) << document;
    }

    // 0xe2 opens a three-byte UTF-8 sequence whose other two bytes never come. The array has no
    // terminating zero, so the reader has to stop at the four bytes that sizeof gives it.
    const char cutInsideUtf8[] = { '<', 'Z', '>', static_cast<char> (0xe2) };
    EXPECT_EQ (XmlReader::parseBytes (cutInsideUtf8, sizeof (cutInsideUtf8)), nullptr);
}

namespace
{
    /** True when every name, value and text of the tree is strict UTF-8. */
    bool holdsOnlyStrictText (const juce::XmlElement& element)
    {
        // A text node carries its content in getText and an element its name in getTagName, so the
        // node's kind decides which is checked. Children are then visited by recursion, and the
        // first bad string ends the walk.
        if (! OutsideText::isStrict (element.isTextElement() ? element.getText() : element.getTagName()))
            return false;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            if (! OutsideText::isStrict (element.getAttributeName (i)) || ! OutsideText::isStrict (element.getAttributeValue (i)))
                return false;

        for (const auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
            if (! holdsOnlyStrictText (*child))
                return false;

        return true;
    }
}

TEST (XmlReader, RefusesEveryMalformedUtf8SequenceInNamesValuesAndText)
{
    // The tree's text goes to the framework's trusting UTF-8 reader: expat must refuse all of these.
    const char* sequences[] = {
        "\xc0\x80",               // overlong NUL
        "\xc1\xbf",               // overlong in two bytes
        "\xe0\x80\xaf",           // overlong slash in three
        "\xf0\x80\x80\x80",       // overlong NUL in four
        "\xed\xa0\x80",           // high surrogate
        "\xed\xbf\xbf",           // low surrogate
        "\xf4\x90\x80\x80",       // past U+10FFFF
        "\x80",                   // lone continuation byte
        "\xbf\xbf",               // two of them
        "\xc3",                   // lead byte before ASCII
        "\xe2\x9c",               // three-byte form cut short
        "\xf8\x88\x80\x80\x80",   // five-byte form
        "\xfe",
        "\xe9t\xe9",              // Latin-1 in a document that says nothing of its encoding
    };

    // One path serves for every document, each write replacing the one before.
    const auto file = TestEnvironment::makeTempFolder ("xml-bytes").getChildFile ("settings.xml");

    for (auto* sequence : sequences)
    {
        // This constructor stops at a zero byte. None of the sequences holds one: the overlong NUL
        // is the two bytes c0 80.
        const std::string bad (sequence);
        // The sequence goes into an element name, an attribute name, an attribute value, text,
        // CDATA, and text under a declared encoding. An ASCII character follows it in each, so a
        // form cut short, such as e2 9c, cannot be completed by its neighbour.
        const std::string documents[] = {
            "<Pad" + bad + " a=\"1\"/>",
            "<Pad " + bad + "name=\"1\"/>",
            "<Pad name=\"Kick " + bad + std::string (200, 'A') + "\"/>",
            "<Pad>Kick " + bad + std::string (200, 'A') + "</Pad>",
            "<Pad><![CDATA[" + bad + "]]></Pad>",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Pad>" + bad + "</Pad>",
        };

        for (const auto& document : documents)
        {
            juce::String error;
            EXPECT_EQ (XmlReader::parseBytes (document.data(), document.size(), &error), nullptr) << juce::String::toHexString (document.data(), (int) document.size());
            EXPECT_TRUE (error.isNotEmpty());

            // The same bytes go through parseFile as well. If the write failed, the file would
            // still hold the previous document and the check would prove nothing about this one.
            ASSERT_TRUE (file.replaceWithData (document.data(), document.size()));
            EXPECT_EQ (XmlReader::parseFile (file, XmlReader::maximumSettingsBytes), nullptr);
        }
    }
}

TEST (XmlReader, ADocumentInAnotherEncodingBecomesStrictUtf8)
{
    // In Latin-1 every byte is a character of its own. The pair c0 80, refused above as an
    // overlong NUL, is two characters here, and e9 has to come out as the UTF-8 pair c3 a9.
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Pad name=\"Caf\xe9\">\xc0\x80 dub</Pad>";
    const auto fromLatin1 = XmlReader::parseBytes (latin1.data(), latin1.size());
    ASSERT_NE (fromLatin1, nullptr);
    EXPECT_TRUE (holdsOnlyStrictText (*fromLatin1));
    EXPECT_EQ (fromLatin1->getStringAttribute ("name"), juce::String::fromUTF8 ("Caf\xc3\xa9"));

    // UTF-16 with a surrogate that has no partner: refused, or read as a whole character, but
    // never handed on as the bytes of half a one.
    const auto utf16 = [] (std::initializer_list<char16_t> units)
    {
        // ff fe is the byte order mark of little-endian UTF-16, so each unit below is written low
        // byte first: 0xd83c becomes 3c d8.
        std::string bytes = "\xff\xfe";

        for (auto unit : units)
        {
            bytes += (char) (unit & 0xff);
            bytes += (char) (unit >> 8);
        }

        return bytes;
    };

    // In turn: a high surrogate before a letter, a low one alone, a high one before the closing
    // quote of an attribute, and a proper pair. The pair d83c dfb6 is U+1F3B6, in UTF-8 f0 9f 8e
    // b6.
    const std::string documents[] = {
        utf16 ({ u'<', u'P', u'>', 0xd800, u'A', u'<', u'/', u'P', u'>' }),
        utf16 ({ u'<', u'P', u'>', 0xdc00, u'A', u'<', u'/', u'P', u'>' }),
        utf16 ({ u'<', u'P', u' ', u'n', u'=', u'"', 0xdbff, u'"', u'/', u'>' }),
        utf16 ({ u'<', u'P', u'>', u'd', 0xd83c, 0xdfb6, u'b', u'<', u'/', u'P', u'>' }),
    };

    for (const auto& document : documents)
        if (const auto root = XmlReader::parseBytes (document.data(), document.size()))
            EXPECT_TRUE (holdsOnlyStrictText (*root)) << juce::String::toHexString (document.data(), (int) document.size());

    // The loop above accepts a refusal, so the well-formed pair is read again here, where null
    // fails the test.
    const auto paired = XmlReader::parseBytes (documents[3].data(), documents[3].size());
    ASSERT_NE (paired, nullptr);
    EXPECT_EQ (paired->getAllSubText(), juce::String::fromUTF8 ("d\xf0\x9f\x8e\xb6" "b"));
}

TEST (XmlReader, ReadsTheProcessingInstructionDocumentThatHungTheOldReader)
{
    // This differs only by its final bracket from the ZembraxSettings entry refused in
    // RefusesWhatIsNotWellFormed.
    auto root = XmlReader::parseText ("<ZembraxSettings><?x?>t</ZembraxSettings>");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getAllSubText(), "t");
}

TEST (XmlReader, RefusesDocumentsNestedTooDeeply)
{
    // Every tag opened is closed again, so the nesting, one level past the limit, is all there is
    // to refuse.
    juce::String deep;
    for (int i = 0; i < XmlReader::maximumDepth + 1; ++i)  deep << "<a>";
    for (int i = 0; i < XmlReader::maximumDepth + 1; ++i)  deep << "</a>";

    EXPECT_EQ (XmlReader::parseText (deep), nullptr);
}

TEST (XmlReader, ManySiblingsKeepTheirOrder)
{
    juce::MemoryOutputStream text;
    text << "<List>";
    for (int i = 0; i < 20000; ++i)
        text << "<Track i=\"" << i << "\"/>";
    text << "</List>";

    auto root = XmlReader::parseBytes (text.getData(), text.getDataSize());
    ASSERT_NE (root, nullptr);
    // Finding a child by index walks the sibling list from its start, so looking up all 20000 this
    // way would take about 200 million steps; the two ends are compared instead.
    ASSERT_EQ (root->getNumChildElements(), 20000);
    EXPECT_EQ (root->getChildElement (0)->getIntAttribute ("i"), 0);
    EXPECT_EQ (root->getChildElement (19999)->getIntAttribute ("i"), 19999);
}

TEST (XmlReader, WhatTheProgramWritesReadsBackIdentically)
{
    juce::XmlElement root ("ZembraxSession");
    root.setAttribute ("version", 1);
    auto* deck = root.createNewChildElement ("Deck1");
    deck->setAttribute ("path", "/music/Dub & Roots/\"Track\" <1>.wav");
    deck->setAttribute ("gain", 0.3100000023841858);
    deck->setAttribute ("unicode", juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe2\x80\x94 dub"));
    root.createNewChildElement ("Note")->addTextElement ("line one & two");

    const auto file = TestEnvironment::makeTempFolder ("xml").getChildFile ("session.zbx");
    ASSERT_TRUE (XmlFile::write (file, root));

    auto read = XmlReader::parseFile (file);
    ASSERT_NE (read, nullptr);
    // The false means that attribute order counts too. The next check goes further: writing the
    // tree that was read must reproduce the file's text.
    EXPECT_TRUE (read->isEquivalentTo (&root, false));
    EXPECT_EQ (XmlFile::toText (*read), file.loadFileAsString());
}

TEST (XmlReader, FileErrorsAreReported)
{
    juce::String error;
    EXPECT_EQ (XmlReader::parseFile (TestEnvironment::makeTempFolder ("xml").getChildFile ("missing.xml"), &error), nullptr);
    EXPECT_TRUE (error.isNotEmpty());
}

TEST (XmlReader, AFileIsReadOnlyUpToTheLimitOfItsKind)
{
    const auto file = TestEnvironment::makeTempFolder ("xml").getChildFile ("large.xml");
    // The spaces alone fill the limit, and the two tags carry the file 35 bytes past it.
    ASSERT_TRUE (file.replaceWithText ("<ZembraxSettings>" + juce::String::repeatedString (" ", (int) XmlReader::maximumSettingsBytes)
                                       + "</ZembraxSettings>"));

    juce::String error;
    EXPECT_EQ (XmlReader::parseFile (file, XmlReader::maximumSettingsBytes, &error), nullptr);
    EXPECT_EQ (error, "the file is too large");
    // The same file is accepted under the larger limit, so its size was the only ground for the
    // refusal.
    EXPECT_NE (XmlReader::parseFile (file, XmlReader::maximumDocumentBytes), nullptr);
}

TEST (XmlReader, GivesTheTreeJucesOwnReaderGaveForTheProgramsFiles)
{
    // Our own text only: the old reader must never see a user's bytes.
    juce::XmlElement root ("ZembraxSettings");
    root.setAttribute ("uiTheme", "Carbon");
    root.setAttribute ("compactBg", -15329770);
    root.setAttribute ("audioOutputDevice", juce::String::repeatedString ("Device & Co ", 8));
    auto* pads = root.createNewChildElement ("Pads");
    for (int i = 0; i < 3; ++i)
        pads->createNewChildElement ("Pad")->setAttribute ("index", i);
    // This name differs from Pads only in case, and its text starts and ends with two spaces that
    // both readers must keep.
    root.createNewChildElement ("pads")->addTextElement ("  lower case, with spaces  ");
    root.createNewChildElement ("Empty");

    const auto text = XmlFile::toText (root);
    const auto ours = XmlReader::parseText (text);
    const auto juces = juce::parseXML (text);
    ASSERT_NE (ours, nullptr);
    ASSERT_NE (juces, nullptr);

    EXPECT_TRUE (ours->isEquivalentTo (juces.get(), false));
    EXPECT_EQ (XmlFile::toText (*ours), text);

    // Lookups on the tree behave as they did, case and all.
    for (const auto* name : { "Pads", "pads", "PADS", "Empty", "Pad", "Missing" })
    {
        SCOPED_TRACE (name);
        // Only direct children are searched: Pad exists solely one level further down, so it is as
        // absent here as Missing. The two readers must agree on that before the nodes are
        // compared.
        const auto* a = ours->getChildByName (name);
        const auto* b = juces->getChildByName (name);
        ASSERT_EQ (a != nullptr, b != nullptr);
        if (a != nullptr)
            EXPECT_TRUE (a->isEquivalentTo (b, false));
    }

    const auto* pad = ours->getChildByName ("Pads")->getChildByAttribute ("index", "2");
    ASSERT_NE (pad, nullptr);
    EXPECT_EQ (pad, ours->getChildByName ("Pads")->getChildElement (2));
}
