#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (XmlReader, BuildsTheTreeWithAttributesInOrderTextAndEntities)
{
    auto root = XmlReader::parseText ("<?xml version=\"1.0\"?>\n<Root z=\"1\" a=\"&lt;2&gt;\" m=\"&#x41;\">\n"
                                      "  <!-- note -->\n  <Child>fish &amp; chips</Child>\n  <?pi data?>\n"
                                      "  <Empty/>\n</Root>\n");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "Root");
    ASSERT_EQ (root->getNumAttributes(), 3);
    EXPECT_EQ (root->getAttributeName (0), "z");
    EXPECT_EQ (root->getAttributeName (1), "a");
    EXPECT_EQ (root->getStringAttribute ("a"), "<2>");
    EXPECT_EQ (root->getStringAttribute ("m"), "A");

    // Whitespace between elements is not kept; real text is.
    ASSERT_EQ (root->getNumChildElements(), 2);
    EXPECT_EQ (root->getChildElement (0)->getAllSubText(), "fish & chips");
    EXPECT_NE (root->getChildByName ("Empty"), nullptr);
}

TEST (XmlReader, RefusesWhatIsNotWellFormed)
{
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
        juce::String error;
        EXPECT_EQ (XmlReader::parseText (document, &error), nullptr) << document;
        EXPECT_TRUE (error.isNotEmpty()) << document;
    }

    const char cutInsideUtf8[] = { '<', 'Z', '>', static_cast<char> (0xe2) };
    EXPECT_EQ (XmlReader::parseBytes (cutInsideUtf8, sizeof (cutInsideUtf8)), nullptr);
}

TEST (XmlReader, ReadsTheProcessingInstructionDocumentThatHungTheOldReader)
{
    auto root = XmlReader::parseText ("<ZembraxSettings><?x?>t</ZembraxSettings>");
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getAllSubText(), "t");
}

TEST (XmlReader, RefusesDocumentsNestedTooDeeply)
{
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
    ASSERT_TRUE (file.replaceWithText ("<ZembraxSettings>" + juce::String::repeatedString (" ", (int) XmlReader::maximumSettingsBytes)
                                       + "</ZembraxSettings>"));

    juce::String error;
    EXPECT_EQ (XmlReader::parseFile (file, XmlReader::maximumSettingsBytes, &error), nullptr);
    EXPECT_EQ (error, "the file is too large");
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
