/*
 * Runs the console's file readers and writers against a FIFO, a link to /dev/zero and a folder,
 * and checks that each call reports failure, comes back without waiting on the FIFO and leaves the
 * path as it was. The table from everyReader() wraps calls of different signatures into one
 * predicate, and the first test crosses that table with the three paths. The other tests cover
 * lists of paths, which must drop such entries, and a save that finds a FIFO under a temporary
 * name beside its target.
 */
#include "engine/SamplePadEngine.h"
#include "mapping/MidiMapper.h"
#include "panels/echo_reverb/PresetFileValues.h"
#include "panels/mixer/EQPresetFile.h"
#include "persistence/PresetListing.h"
#include "persistence/RecentSessions.h"
#include "persistence/SamplePadFile.h"
#include "persistence/SessionFile.h"
#include "persistence/SettingsFile.h"
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "platform/AppFolders.h"
#include "platform/RegularFiles.h"
#include "playlist/PlaylistFile.h"
#include "support/MessageThreadTest.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include <sys/stat.h>

namespace
{
    /** What stands at a path: it must still stand there, untouched, after a reader refused it. */
    enum class Kind { fifo, device, folder };

    bool stillThere (const juce::File& path, Kind kind)
    {
        struct stat status {};

        // lstat looks at the name itself and does not follow a link. With stat, the link to
        // /dev/zero would report a character device, and a link swapped for another could not be
        // told from a real node.
        if (::lstat (path.getFullPathName().toRawUTF8(), &status) != 0)
            return false;

        switch (kind)
        {
            case Kind::fifo:   return S_ISFIFO (status.st_mode);
            // The tests reach the device through a symbolic link, so the link is what has to
            // survive, not a device node.
            case Kind::device: return S_ISLNK (status.st_mode);
            case Kind::folder: return S_ISDIR (status.st_mode);
        }

        return false;
    }

    // The name only goes into failure messages; the loop in the test knows nothing else about the
    // call it makes.
    struct Reader
    {
        const char* name;
        std::function<bool (const juce::File&)> refuses;   // true when it took nothing from the path
    };

    // Each entry turns one call's own sign of failure (null, false, an empty list, no value) into
    // true. A new reader or writer of files is covered by adding a line here.
    std::vector<Reader> everyReader()
    {
        return {
            { "XmlReader::parseFile", [] (const juce::File& f)
              {
                  // The reason is compared as well as the null result, because a null alone would
                  // also come from a file that was opened and failed to parse.
                  juce::String error;
                  return XmlReader::parseFile (f, XmlReader::maximumSettingsBytes, &error) == nullptr
                      && error == "it is not an ordinary file";
              } },
            { "SettingsFile::read", [] (const juce::File& f) { return SettingsFile::read (f) == nullptr; } },
            { "SettingsFile::update", [] (const juce::File& f)
              {
                  // A ".bak" beside the path would mean that the update had taken it for a damaged
                  // file and set a copy aside, so its absence is part of the refusal.
                  return ! SettingsFile::update (f, [] (juce::XmlElement& root) { root.setAttribute ("uiTheme", "Black"); })
                      && ! f.getSiblingFile (f.getFileName() + ".bak").exists();
              } },
            { "SessionFile::read", [] (const juce::File& f) { return SessionFile::read (f) == nullptr; } },
            { "SessionFile::readSidecar", [] (const juce::File& f) { return SessionFile::readSidecar (f) == nullptr; } },
            { "SamplePadFile::load", [] (const juce::File& f)
              {
                  SamplePadEngine pads;
                  juce::String error;
                  return ! SamplePadFile::load (f, pads, &error) && error == "it is not an ordinary file";
              } },
            { "SamplePadFile::save", [] (const juce::File& f)
              {
                  SamplePadEngine pads;
                  return ! SamplePadFile::save (f, pads);
              } },
            { "RecentSessions::read", [] (const juce::File& f) { return RecentSessions::read (f).isEmpty(); } },
            { "RecentSessions::add", [] (const juce::File& f) { return ! RecentSessions::add (f, "/x.zbx"); } },
            { "PlaylistFile::read", [] (const juce::File& f) { return ! PlaylistFile::read (f).has_value(); } },
            { "EQPresetFile::read", [] (const juce::File& f) { return ! EQPresetFile::read (f).has_value(); } },
            { "PresetFileValues::readRoot", [] (const juce::File& f)
              {
                  // The wording is left open here: the reader must give some reason, whichever it
                  // is.
                  juce::String problem;
                  return PresetFileValues::readRoot (f, "ReverbPreset", problem) == nullptr && problem.isNotEmpty();
              } },
            { "MidiMapper::loadMappingsFile", [] (const juce::File& f)
              {
                  MidiMapper mapper;
                  juce::String error;
                  return ! mapper.loadMappingsFile (f, &error) && error == "it is not an ordinary file";
              } },
            { "MidiMapper::saveMappingsFile", [] (const juce::File& f)
              {
                  MidiMapper mapper;
                  return ! mapper.saveMappingsFile (f, true);
              } },
            { "XmlFile::write", [] (const juce::File& f) { return ! XmlFile::write (f, juce::XmlElement ("ZembraxPlaylist")); } },
        };
    }
}

class NonRegularPaths : public MessageThreadTest {};

// A FIFO waited for ever for a writer, "/dev/zero" read on without end, and a folder was taken
// for a file by some readers: each is refused at once and left where it is.
TEST_F (NonRegularPaths, EveryReaderAndWriterRefusesAFifoADeviceOrAFolderAtOnce)
{
    const auto folder = TestEnvironment::makeTempFolder ("non-regular");
    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("settings.xml"));
    const auto device = SpecialFiles::makeLink (folder.getChildFile ("zero.xml"), "/dev/zero");
    const auto subfolder = folder.getChildFile ("folder.xml");
    ASSERT_TRUE (subfolder.createDirectory());
    // A default File here would mean that the special file was not made, and the loop below would
    // then try an ordinary bad path and prove nothing.
    ASSERT_NE (fifo, juce::File());
    ASSERT_NE (device, juce::File());

    const std::pair<juce::File, Kind> paths[] = { { fifo, Kind::fifo }, { device, Kind::device }, { subfolder, Kind::folder } };

    // The same three paths serve the whole table. A reader that replaced one of them would spoil
    // the check for those after it, which is why stillThere() runs after each call.
    for (const auto& reader : everyReader())
    {
        for (const auto& [path, kind] : paths)
        {
            // Starts as false, so that a call which never reaches its result counts as not
            // refused.
            bool refused = false;
            // The FIFO is handed to the helper for the device and the folder too; only the path
            // given to the reader changes.
            EXPECT_TRUE (SpecialFiles::returnsWithoutAWriter (fifo, [&] { refused = reader.refuses (path); }))
                << reader.name << " waited on " << path.getFileName();
            EXPECT_TRUE (refused) << reader.name << " took " << path.getFileName();
            EXPECT_TRUE (stillThere (path, kind)) << reader.name << " replaced " << path.getFileName();
        }
    }
}

TEST_F (NonRegularPaths, ListsOfPathsKeepOnlyRegularFiles)
{
    const auto folder = TestEnvironment::makeTempFolder ("non-regular");
    const auto session = folder.getChildFile ("Night.zbx");
    ASSERT_TRUE (session.replaceWithText ("x"));
    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("Fifo.zbx"));

    // As make-special-inputs writes it, with the FIFO and the folder besides.
    const auto list = folder.getChildFile ("recent_sessions.txt");
    // The one good line comes last, so the reader has to pass over the device, the FIFO and the
    // folder and still go on to the end.
    ASSERT_TRUE (list.replaceWithText ("/dev/zero\r\n" + fifo.getFullPathName() + "\r\n" + folder.getFullPathName()
                                       + "\r\n" + session.getFullPathName()));
    EXPECT_EQ (RecentSessions::read (list), juce::StringArray (session.getFullPathName()));

    // A preset menu offers no preset that can never load.
    const auto presets = AppFolders::presets();
    // The presets folder is found through AppFolders and not made for this test, so it is emptied
    // first: presets left in it would show up in the list.
    presets.deleteRecursively();
    ASSERT_TRUE (presets.createDirectory());
    ASSERT_TRUE (presets.getChildFile ("Room.zbverb").replaceWithText ("<ReverbPreset/>"));
    SpecialFiles::makeFifo (presets.getChildFile ("Pipe.zbverb"));
    SpecialFiles::makeLink (presets.getChildFile ("Zero.zbverb"), "/dev/zero");
    // All three entries have the right extension, so the name cannot be what drops the pipe and
    // the link; it is what stands at the path.
    EXPECT_EQ (listPresetFiles ("zbverb"), juce::StringArray (presets.getChildFile ("Room.zbverb").getFullPathName()));
    presets.deleteRecursively();
}

TEST_F (NonRegularPaths, AFifoLeftUnderATemporaryNameIsNotWrittenThrough)
{
    const auto folder = TestEnvironment::makeTempFolder ("non-regular");
    const auto target = folder.getChildFile ("sample_pads.xml");
    // This is the target's own name with ".tmp" added, taken before the save begins.
    const auto fifo = SpecialFiles::makeFifo (folder.getChildFile ("sample_pads.xml.tmp"));

    bool written = false;
    // Opening a FIFO in the usual way blocks until its other end is opened, so a save that opened
    // this name would hang. It must succeed all the same and put the text in the target.
    EXPECT_TRUE (SpecialFiles::returnsWithoutAWriter (fifo, [&] { written = XmlFile::replaceWithText (target, "<ZembraxSamplePads/>"); }));
    EXPECT_TRUE (written);
    EXPECT_EQ (target.loadFileAsString(), "<ZembraxSamplePads/>");
    EXPECT_TRUE (fifo.exists()) << "whoever made it still has it";
}
