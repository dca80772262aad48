#include "persistence/InPlaceWrite.h"
#include "persistence/SessionFile.h"
#include "persistence/SettingsFile.h"
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "support/KilledSave.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using KilledSave::bytesOf;
using KilledSave::writeStraight;

// The child's part: saves in turn over the target until it is killed. Run only as that child.
TEST (InPlaceWriteKilled, DISABLED_SavesUntilKilled)
{
    if (std::getenv ("ZBX_KILLED_SAVE_TARGET") == nullptr || std::getenv ("ZBX_KILLED_SAVE_ROAD") == nullptr)
        GTEST_SKIP() << "run by the tests InPlaceWriteKilled.EveryReadAfterAKilledSave...";

    KilledSave::saveUntilKilled();
}

namespace
{
    // A save of a file with a second name by the road given is killed at moments spread across
    // it (KilledSave::killMidSave). Whatever the moment, every read after it gives one of the two
    // texts whole, through the one reader and through the console's loaders.
    void expectEveryReadAfterAKillGivesTheOldTextOrTheNew (const KilledSave::Road& road)
    {
        constexpr int killsPerRoad = 30;

        SCOPED_TRACE (road.name);
        const auto oldBytes = road.oldText().toStdString(), newBytes = road.newText().toStdString();
        ASSERT_GT (newBytes.size(), (size_t) 2'000'000);

        const auto saveTime = KilledSave::timeOfASave (road);
        int leftHalfWritten = 0, leftARecord = 0;

        for (int kill = 0; kill < killsPerRoad; ++kill)
        {
            SCOPED_TRACE (kill);
            const auto folder = TestEnvironment::makeTempFolder ("killed-save");
            const auto file = folder.getChildFile (road.isSession ? "gig.zbx" : "settings.xml");
            const auto otherName = folder.getChildFile ("second-name.xml");
            writeStraight (file, road.oldText());
            ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);

            ASSERT_TRUE (KilledSave::killMidSave (file, road, kill, killsPerRoad, saveTime));

            const auto left = bytesOf (file);
            leftHalfWritten += left != oldBytes && left != newBytes;
            leftARecord += InPlaceWrite::recordOf (file).exists();

            // Through the one reader, and through the console's own loader.
            const auto read = XmlReader::parseFile (file);
            ASSERT_NE (read, nullptr);
            const auto now = bytesOf (file);
            ASSERT_TRUE (now == oldBytes || now == newBytes) << "neither text: " << now.size() << " bytes";
            EXPECT_EQ (read->getStringAttribute ("mark"), now == oldBytes ? "old" : "new");
            EXPECT_EQ (read->getNumChildElements(), 1 + (now == oldBytes ? road.oldRows : road.newRows));
            const auto loaded = road.load (file);
            ASSERT_NE (loaded, nullptr);
            EXPECT_EQ (loaded->getStringAttribute ("mark"), read->getStringAttribute ("mark"));

            // The write was finished in place: the second name has the same text, and nothing is left over.
            EXPECT_TRUE (bytesOf (otherName) == now);
            EXPECT_FALSE (InPlaceWrite::recordOf (file).exists());

            if (road.isSession)
            {
                const auto mappings = SessionFile::readSidecar (SessionFile::sidecarFor (file));

                if (mappings != nullptr)
                    EXPECT_TRUE (mappings->getStringAttribute ("mark") == "old" || mappings->getStringAttribute ("mark") == "new");
                else
                    EXPECT_FALSE (SessionFile::sidecarFor (file).exists()) << "a sidecar is whole or not there";
            }

            // And the next save goes through as ever (looked at now and then: a save is slow here).
            if (kill % 5 == 0)
            {
                ASSERT_TRUE (road.save (file, road.newText()));
                EXPECT_TRUE (bytesOf (otherName) == newBytes);
            }

            folder.deleteRecursively();
        }

        std::cout << "[          ] " << road.name << ": " << killsPerRoad << " kills, saves of " << saveTime.count()
                  << " us; " << leftHalfWritten << " left the file half written, " << leftARecord
                  << " left a record of the write" << std::endl;
    }
}

// One test per road, each well inside the time a test may take on a loaded machine.
TEST (InPlaceWriteKilled, EveryReadAfterAKilledSaveOfSettingsGivesTheOldTextOrTheNew)
{
    expectEveryReadAfterAKillGivesTheOldTextOrTheNew (KilledSave::roadNamed ("settings"));
}

TEST (InPlaceWriteKilled, EveryReadAfterAKilledSaveOfASessionGivesTheOldTextOrTheNew)
{
    expectEveryReadAfterAKillGivesTheOldTextOrTheNew (KilledSave::roadNamed ("session"));
}

// A record is made whole under a name of its own before it takes its name; one that is not whole
// all the same (a disk that lost its end) was never relied on, and leaves the file as it is.
TEST (InPlaceWrite, ARecordThatIsNotWholeLeavesTheFileAsItIs)
{
    const auto folder = TestEnvironment::makeTempFolder ("spoilt-record");
    const auto file = folder.getChildFile ("settings.xml");
    const auto otherName = folder.getChildFile ("dotfiles-settings.xml");
    writeStraight (file, "<ZembraxSettings v=\"old\"/>");
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);
    const auto record = InPlaceWrite::recordOf (file);
    writeStraight (record, "ZembraxSaving 1\nfile 2049 1");

    const auto read = SettingsFile::read (file);
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("v"), "old");
    EXPECT_FALSE (record.exists());

    ASSERT_TRUE (SettingsFile::update (file, [] (juce::XmlElement& root) { root.setAttribute ("v", "new"); }));
    EXPECT_EQ (SettingsFile::read (otherName)->getStringAttribute ("v"), "new");
}

// Whatever has the record's name and is not a record is the user's: it is never written over or
// removed, and the write in place that needs its name does not happen.
TEST (InPlaceWrite, AFileOfTheRecordsNameThatIsNotOneIsTheUsersAndIsKept)
{
    const auto folder = TestEnvironment::makeTempFolder ("users-record-name");
    const auto file = folder.getChildFile ("gig.zbx");
    const auto otherName = folder.getChildFile ("tonight.zbx");
    const juce::String old ("<ZembraxSession v=\"old\"/>");
    writeStraight (file, old);
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);
    const auto usersFile = InPlaceWrite::recordOf (file);
    EXPECT_EQ (usersFile.getFileName(), "gig.zbx.saving");
    writeStraight (usersFile, "the user's notes on saving the gig");

    EXPECT_NE (XmlReader::parseFile (file), nullptr);
    EXPECT_FALSE (XmlFile::replaceWithText (file, "<ZembraxSession v=\"new\"/>"));
    const auto outcome = XmlFile::replaceTogether ({ { SessionFile::sidecarFor (file), "<ZembraxMidi/>" },
                                                     { file, "<ZembraxSession v=\"new\"/>" } });
    EXPECT_FALSE (outcome.written);
    EXPECT_EQ (outcome.failedFile, file);
    EXPECT_EQ (outcome.reason, "a file the console did not make has the name its save goes through");

    EXPECT_EQ (bytesOf (file), old);
    EXPECT_EQ (bytesOf (otherName), old);
    EXPECT_FALSE (SessionFile::sidecarFor (file).exists());
    EXPECT_EQ (bytesOf (usersFile), "the user's notes on saving the gig");
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*.tmp").isEmpty());
}

namespace
{
    /** While it lives, the calling thread may make files in the folder but not write the file in
        it, which is read-only: as root too, whose file access then runs as "nobody". */
    class ReadOnlyFileInWritableFolder
    {
    public:
        ReadOnlyFileInWritableFolder (const juce::File& folder, const juce::File& file)
            : file (file)
        {
            // "nobody" must be able to walk down to the folder and make files in it.
            for (auto above = folder; above.isAChildOf (TestEnvironment::home().getParentDirectory());
                 above = above.getParentDirectory())
                saved.push_back ({ above, modeOf (above) });

            for (const auto& s : saved)
                ::chmod (s.folder.getFullPathName().toRawUTF8(), s.mode | S_IXOTH);

            ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
            ::chmod (file.getFullPathName().toRawUTF8(), 0444);

            if (::geteuid() == 0)
            {
                previousGroup = (gid_t) ::setfsgid (65534);
                ::setfsuid (65534);
                actingAsNobody = ::setfsuid ((uid_t) -1) == 65534;
            }
        }

        ~ReadOnlyFileInWritableFolder()
        {
            if (actingAsNobody)
            {
                ::setfsuid (0);
                ::setfsgid (previousGroup);
            }

            ::chmod (file.getFullPathName().toRawUTF8(), 0644);

            for (auto s = saved.rbegin(); s != saved.rend(); ++s)
                ::chmod (s->folder.getFullPathName().toRawUTF8(), s->mode);
        }

    private:
        static mode_t modeOf (const juce::File& folder)
        {
            struct stat status {};
            ::stat (folder.getFullPathName().toRawUTF8(), &status);
            return status.st_mode & 07777;
        }

        struct Saved { juce::File folder; mode_t mode; };
        juce::File file;
        std::vector<Saved> saved;
        bool actingAsNobody = false;
        gid_t previousGroup = 0;
    };
}

// A hard-linked file that is read-only cannot be written in place: the save fails and leaves
// nothing behind, so that no later read, once the file may be written again, puts in the text of
// a save the performer was told had failed.
TEST (InPlaceWrite, AReadOnlyFileWithOtherNamesFailsItsSaveAndKeepsItsText)
{
    const auto folder = TestEnvironment::makeTempFolder ("read-only-linked");
    const auto file = folder.getChildFile ("settings.xml");
    const auto otherName = folder.getChildFile ("dotfiles-settings.xml");
    const juce::String old ("<ZembraxSettings v=\"old\"/>");
    writeStraight (file, old);
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);

    {
        const ReadOnlyFileInWritableFolder readOnly (folder, file);
        EXPECT_FALSE (XmlFile::replaceWithText (file, "<ZembraxSettings v=\"refused\"/>"));
    }

    EXPECT_FALSE (InPlaceWrite::recordOf (file).exists());
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, "*.tmp").isEmpty());

    const auto read = XmlReader::parseFile (file);
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("v"), "old");
    EXPECT_EQ (bytesOf (otherName), old);

    ASSERT_TRUE (XmlFile::replaceWithText (file, "<ZembraxSettings v=\"new\"/>"));
    EXPECT_EQ (bytesOf (otherName), "<ZembraxSettings v=\"new\"/>");
}
