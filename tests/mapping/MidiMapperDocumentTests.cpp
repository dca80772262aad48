/*
 * Pins down the XML document in which the mapper keeps its MIDI and key tables. Some tests fill
 * the tables, save them and compare the file byte for byte; others write a document as text, load
 * it and look at the tables it leaves. Entries in the MIDI table are stored under one integer, cc
 * + 256 * (ch + 1), with -1 for any channel, so many expectations are worked out from that key.
 * Loading replaces what was in both tables when the root is accepted and leaves them alone when it
 * is not. The last tests cover backups, failed writes and the feedback that a load sends.
 */
#include "mapping/MappingTestSupport.h"

#include "platform/AppFolders.h"
#include "support/TestEnvironment.h"

namespace
{
    class MidiMapperDocumentTest : public MidiMapperTest
    {
    protected:
        // The file member is built from the folder member, so their order of declaration has to
        // stay as it is.
        juce::File folder = TestEnvironment::makeTempFolder ("mappings");
        juce::File file = folder.getChildFile ("midi_mappings.xml");

        /** Reads a document given as text, as the console reads its file. */
        bool loadText (const juce::String& text)
        {
            file.replaceWithText (text);
            return mapper.loadMappingsFile (file);
        }

        // The root tag is a parameter so that a test can wrap a valid body in a root that must be
        // refused.
        static juce::String document (const juce::String& body, const juce::String& root = "ZembraxMidi")
        {
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">" + body + "</" + root + ">";
        }
    };

    void fillSmallTable (MidiMapper& mapper)
    {
        // The first entry has defaults nearly throughout and the second differs from them in each
        // stored field, so a field that is dropped or swapped shows up. Numbers from 128 up stand
        // for notes: 128 + 36 is note 36 and is written as cc 164. Its table key is 164 + 256 * 10
        // = 2724.
        addMapping (mapper, makeMapping (7, MidiMapping::anyChannel, "d1_vol"));
        auto pad = makeMapping (128 + 36, 9, "sample_1", MidiMappingMode::Trigger);
        pad.inv = true;
        pad.rmin = 0.25f;
        pad.rmax = 0.75f;
        pad.sval = 0.5f;
        pad.st = true;
        addMapping (mapper, pad);
        // The larger code goes in first, yet the file lists 32 before 97, because the table is
        // ordered by code.
        mapper.keyMappings[97] = "d1_playstop";
        mapper.keyMappings[32] = "siren_trigger";
    }
}

TEST_F (MidiMapperDocumentTest, SmallTableIsWrittenByteForByteTheSameTwice)
{
    fillSmallTable (mapper);

    // The text fixes the attribute order, the wrapped attribute lines, the CR LF endings and the
    // way whole floats are written, as in "1.0". A change to one of these would alter files that
    // already exist on disk.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<ZembraxMidi>\r\n"
        "  <MidiMappings>\r\n"
        "    <Map cc=\"7\" ch=\"-1\" param=\"d1_vol\" mode=\"-1\" inv=\"0\" rmin=\"0.0\" rmax=\"1.0\"\r\n"
        "         sval=\"1.0\" st=\"0\"/>\r\n"
        "    <Map cc=\"164\" ch=\"9\" param=\"sample_1\" mode=\"3\" inv=\"1\" rmin=\"0.25\"\r\n"
        "         rmax=\"0.75\" sval=\"0.5\" st=\"1\"/>\r\n"
        "  </MidiMappings>\r\n"
        "  <KeyMappings>\r\n"
        "    <Key code=\"32\" param=\"siren_trigger\"/>\r\n"
        "    <Key code=\"97\" param=\"d1_playstop\"/>\r\n"
        "  </KeyMappings>\r\n"
        "</ZembraxMidi>\r\n";

    ASSERT_TRUE (mapper.saveMappingsFile (file, false));
    juce::MemoryBlock first;
    ASSERT_TRUE (file.loadFileAsData (first));
    EXPECT_EQ (first.toString(), expected);

    // A second save over the existing file must give the same bytes, and it must leave no
    // temporary or backup file behind, since the old content was a valid document.
    ASSERT_TRUE (mapper.saveMappingsFile (file, false));
    juce::MemoryBlock second;
    ASSERT_TRUE (file.loadFileAsData (second));
    EXPECT_TRUE (first == second);

    // Nothing but the file itself is left in the folder.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1);
}

TEST_F (MidiMapperDocumentTest, ReadingBackRestoresEveryStoredFieldAndClearsTheRest)
{
    fillSmallTable (mapper);
    // The first entry is the one with the lowest key, 7, which is d1_vol. Its ranges get values
    // that a short decimal form would cut off, and its mode gets a number outside the known ones.
    // The flags below are run-time state and must not survive the round trip.
    auto& knob = mapper.mappings.begin()->second;
    knob.rmin = 0.123f;
    knob.rmax = 1.0e-7f;
    knob.mode = 9;
    knob.takeoverEngaged = true;
    knob.hasPreviousPress = true;
    knob.previousPressed = true;
    mapper.keyDownStates[97] = true;
    const auto stored = mapper.mappings;

    juce::XmlElement root ("ZembraxMidi");
    // The element is passed straight from writer to reader, so this test covers the fields alone,
    // without file handling. A separate mapper reads it, so that nothing can be left over from the
    // source.
    mapper.writeMappings (root);
    MidiMapper reader;
    reader.readMappings (root);

    ASSERT_EQ (reader.mappings.size(), stored.size());

    for (const auto& [key, original] : stored)
    {
        SCOPED_TRACE (key);
        const auto& read = reader.mappings.at (key);
        EXPECT_EQ (read.ch, original.ch);
        EXPECT_EQ (read.cc, original.cc);
        EXPECT_EQ (read.param, original.param);
        EXPECT_EQ (read.mode, original.mode);
        EXPECT_EQ (read.inv, original.inv);
        // Plain equality is meant here; a tolerance would hide rounding in the written text.
        EXPECT_EQ (read.rmin, original.rmin);       // exactly: no digits are lost
        EXPECT_EQ (read.rmax, original.rmax);
        EXPECT_EQ (read.sval, original.sval);
        EXPECT_EQ (read.st, original.st);
        EXPECT_FALSE (read.takeoverEngaged || read.hasPreviousValue || read.hasPreviousPress || read.previousPressed);
    }

    EXPECT_EQ (reader.keyMappings, mapper.keyMappings);
    // Key 97 was down in the source mapper, but both keys start as released after reading.
    // Otherwise the first real press would not be seen as a change.
    EXPECT_EQ (reader.keyDownStates, (std::map<int, bool> { { 32, false }, { 97, false } }));
    EXPECT_TRUE (reader.isTimerRunning());      // the key poll runs for the keys just read
}

TEST_F (MidiMapperDocumentTest, OnlyTheExactRootIsReadButChildTagsMatchInAnyCase)
{
    const juce::String body = "<midimappings><Map cc=\"1\" param=\"a\"/></midimappings>"
                              "<KEYMAPPINGS><Key code=\"98\" param=\"b\"/></KEYMAPPINGS>";

    for (const juce::String root : { "zembraxmidi", "ZEMBRAXMIDI", "ZembraxSettings" })
    {
        SCOPED_TRACE (root);
        // The tables are filled again on each pass, so the size check shows that the refused
        // document neither cleared nor replaced them.
        fillSmallTable (mapper);
        EXPECT_FALSE (loadText (document (body, root)));
        EXPECT_EQ (mapper.mappings.size(), 2u);     // untouched
    }

    EXPECT_TRUE (loadText (document (body)));
    ASSERT_EQ (mapper.mappings.size(), 1u);
    // The entry has no ch attribute and falls back to any channel, which gives the key 1 + 256 * 0
    // = 1.
    EXPECT_EQ (mapper.mappings.at (1).param, "a");
    EXPECT_EQ (mapper.keyMappings, (std::map<int, juce::String> { { 98, "b" } }));

    juce::String error;
    // The text breaks off inside an element, so it fails in the parser, and the optional error
    // argument receives the reason. A missing file and a folder return false as well.
    file.replaceWithText ("<ZembraxMidi><MidiMappings>");
    EXPECT_FALSE (mapper.loadMappingsFile (file, &error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_FALSE (mapper.loadMappingsFile (folder.getChildFile ("missing.xml")));
    EXPECT_FALSE (mapper.loadMappingsFile (folder));
}

TEST_F (MidiMapperDocumentTest, EntriesAreTakenOneByOneAndTheLaterDuplicateWins)
{
    // A bad entry is skipped without stopping the rest. An entry needs a number and a non-empty
    // param, while its tag name does not matter. Both cc 5 entries on channel 2 share the key 5 +
    // 256 * 3 = 773, so the second one replaces the first.
    ASSERT_TRUE (loadText (document (
        "<MidiMappings>"
        "  <Map cc=\"5\" ch=\"2\" param=\"first\" mode=\"0\"/>"
        "  <Map cc=\"5\" ch=\"2\" param=\"second\" mode=\"1\"/>"
        "  <Map ch=\"1\" param=\"no_number\"/>"
        "  <Map cc=\"6\" ch=\"1\"/>"
        "  <Map cc=\"6\" ch=\"1\" param=\"\"/>"
        "  <Map cc=\"8\" param=\"no_channel\"/>"
        "  <Whatever cc=\"9\" ch=\"-1\" param=\"any_tag\" inv=\"7\" rmin=\"2.5e-1\"/>"
        "  <Map cc=\"x\" param=\"text_reads_as_zero\"/>"
        "</MidiMappings>"
        "<KeyMappings>"
        "  <Key code=\"65\" param=\"upper_a\"/>"
        "  <Key code=\"65\" param=\"later_a\"/>"
        "  <Key code=\"0\" param=\"zero\"/>"
        "  <Key param=\"no_code\"/>"
        "  <Key code=\"99\"/>"
        "</KeyMappings>")));

    std::map<int, juce::String> params;

    for (const auto& [key, mapping] : mapper.mappings)
        params[key] = mapping.param;

    EXPECT_EQ (params, (std::map<int, juce::String> {
        { 0, "text_reads_as_zero" }, { 8, "no_channel" }, { 9, "any_tag" }, { 5 + 256 * 3, "second" } }));
    EXPECT_EQ (mapper.mappings.at (5 + 256 * 3).mode, 1);
    // A flag is true for a number other than zero, so inv="7" reads as true.
    EXPECT_TRUE (mapper.mappings.at (9).inv);
    EXPECT_FLOAT_EQ (mapper.mappings.at (9).rmin, 0.25f);
    // Code 65 stays 65 here, whereas learning a key turns it into 97. Code 0 is refused, and so
    // are entries that lack a code or a param.
    EXPECT_EQ (mapper.keyMappings, (std::map<int, juce::String> { { 65, "later_a" } }));   // no folding

    // A document without the two lists empties both tables.
    ASSERT_TRUE (loadText (document ("")));
    EXPECT_TRUE (mapper.mappings.empty());
    EXPECT_TRUE (mapper.keyMappings.empty());
}

TEST_F (MidiMapperDocumentTest, UnsafeValuesAreRefusedPerEntryAndEverythingElseLoads)
{
    struct Case { const char* attributes; bool accepted; };
    // The limits follow from the table key: cc may be 0 to 255 and ch -1 to 15. With cc 256 on
    // channel 0 the key would be 256 + 256 = 512, the same as 0 + 512 for cc 0 on channel 1. The
    // number 4294967297 is 2^32 + 1. A float that is too large is refused, but one that is too
    // small, such as 1e-50, is accepted.
    const Case cases[] = {
        { "cc=\"0\" ch=\"-1\"",                     true },
        { "cc=\"255\" ch=\"15\"",                   true },
        { "cc=\"256\" ch=\"0\"",                    false },    // would share the key of cc 0 on channel 1
        { "cc=\"4294967297\"",                      false },    // must not wrap round to 1
        { "cc=\"-2147483648\"",                     false },
        { "cc=\"-1\"",                              false },
        { "cc=\"1\" ch=\"-2\"",                     false },    // an invalid status byte in feedback
        { "cc=\"1\" ch=\"16\"",                     false },
        { "cc=\"1\" rmin=\"nan\"",                  false },
        { "cc=\"1\" rmax=\"inf\"",                  false },
        { "cc=\"1\" sval=\"-inf\"",                 false },
        { "cc=\"1\" rmin=\"1e39\"",                 false },    // beyond a float
        { "cc=\"1\" rmax=\"1e3955555555555555555\"",  false },    // an exponent no reader may overflow on
        { "cc=\"1\" rmin=\"1e-50\"",                true },
        { "cc=\"1\" rmin=\" +0.5\" sval=\"abc\"",   true },     // text that is no number reads as 0
        { "cc=\"1\" mode=\"9\"",                    true },     // unknown modes are kept
        { "cc=\"1\" mode=\"-5\"",                   true },
        { "cc=\"1\" mode=\"99999999999\"",          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        // Each pass loads a fresh document, so no candidate from an earlier case is left in the
        // table. The neighbour sits under key 100 + 256 * 4 = 1124, which no accepted candidate
        // uses.
        ASSERT_TRUE (loadText (document ("<MidiMappings>"
                                         "<Map cc=\"100\" ch=\"3\" param=\"kept\"/>"
                                         "<Map " + juce::String (c.attributes) + " param=\"candidate\"/>"
                                         "</MidiMappings>")));
        EXPECT_EQ (mapper.hasMidiMapping ("candidate"), c.accepted);
        EXPECT_TRUE (mapper.hasMidiMapping ("kept"));
    }

    ASSERT_TRUE (loadText (document ("<MidiMappings><Map cc=\"1\" mode=\"9\" param=\"m\"/>"
                                     "<Map cc=\"2\" mode=\"-5\" param=\"n\"/></MidiMappings>")));
    EXPECT_EQ (mapper.mappings.at (1).mode, 9);
    EXPECT_EQ (mapper.mappings.at (2).mode, -5);
}

TEST_F (MidiMapperDocumentTest, EmptyTablesAreWrittenOnlyWithForce)
{
    const juce::String old = document ("<MidiMappings><Map cc=\"1\" param=\"old\"/></MidiMappings>");
    file.replaceWithText (old);
    // The comparison uses the text read back from disk and not the string itself, because
    // replaceWithText may change line endings as it writes.
    const auto before = file.loadFileAsString();

    // Saving nothing counts as success, but the file keeps its old mappings. Only the forced save
    // below may replace them with empty lists.
    EXPECT_TRUE (mapper.saveMappingsFile (file, false));
    EXPECT_EQ (file.loadFileAsString(), before);

    EXPECT_TRUE (mapper.saveMappingsFile (file, true));
    EXPECT_EQ (file.loadFileAsString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<ZembraxMidi>\r\n"
               "  <MidiMappings/>\r\n  <KeyMappings/>\r\n</ZembraxMidi>\r\n");

    // Full tables make the load visible: empty list elements must clear them just as missing ones
    // do.
    fillSmallTable (mapper);
    ASSERT_TRUE (mapper.loadMappingsFile (file));
    EXPECT_TRUE (mapper.mappings.empty());
    EXPECT_TRUE (mapper.keyMappings.empty());
}

TEST_F (MidiMapperDocumentTest, AFileThatIsNotOursIsKeptAndAFailedWriteChangesNothing)
{
    const juce::String foreign = "not a mapping file at all <<<";
    file.replaceWithText (foreign);
    fillSmallTable (mapper);

    ASSERT_TRUE (mapper.saveMappingsFile (file, false));
    // Content that does not parse as a mapping document is moved to a .bak file beside it before
    // the new document takes its place. The .tmp file must be gone once the save has succeeded.
    EXPECT_EQ (file.getSiblingFile ("midi_mappings.xml.bak").loadFileAsString(), foreign);
    EXPECT_FALSE (file.getSiblingFile ("midi_mappings.xml.tmp").exists());
    EXPECT_TRUE (mapper.loadMappingsFile (file));

    // A folder where the file should be, or a file where its folder should be.
    EXPECT_FALSE (mapper.saveMappingsFile (folder, true));
    const auto blocker = folder.getChildFile ("blocker");
    blocker.replaceWithText ("x");
    EXPECT_FALSE (mapper.saveMappingsFile (blocker.getChildFile ("midi_mappings.xml"), true));
    EXPECT_EQ (blocker.loadFileAsString(), "x");
}

TEST_F (MidiMapperDocumentTest, ReadingResendsFeedbackAndTheFileLivesInTheApplicationFolder)
{
    std::vector<juce::MidiMessage> sent;
    RecordingTarget vol;
    vol.registerIn (mapper, "vol");
    vol.value = 1.0f;
    // The value 1.0 gives 127, which is also the value remembered as last sent. A tick that looks
    // for changes would stay silent, so the one message below has to come from the load itself.
    mapper.feedbackLastSent["vol"] = 127;
    mapper.environment.outputSink = [&] (const juce::MidiMessage& message) { sent.push_back (message); };

    ASSERT_TRUE (loadText (document ("<MidiMappings><Map cc=\"7\" param=\"vol\"/></MidiMappings>")));
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].getControllerValue(), 127);
    // The memory of sent values is emptied as well, so the next tick treats each value as not sent
    // yet.
    EXPECT_TRUE (mapper.feedbackLastSent.empty());
    EXPECT_TRUE (mapper.isTimerRunning());

    const auto location = MidiMapper::getMidiMappingsFile();
    EXPECT_EQ (location, AppFolders::appData().getChildFile ("midi_mappings.xml"));
}
