#include "persistence/InPlaceWrite.h"
#include "persistence/SessionFile.h"
#include "persistence/SettingsFile.h"
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "platform/RegularFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
    /** A document of a few megabytes: rows enough that a kill can land inside its write. */
    juce::String documentText (const juce::String& rootName, const juce::String& mark, int rows)
    {
        juce::XmlElement root (rootName);
        root.setAttribute ("mark", mark);

        // Put in from the last: appending walks the whole list of children each time.
        for (int i = rows; --i >= 0;)
        {
            auto* row = new juce::XmlElement ("Row");
            row->setAttribute ("index", i);
            row->setAttribute ("text", mark + " " + juce::String::repeatedString ("dub ", 8) + juce::String (i));
            root.prependChildElement (row);
        }

        return XmlFile::toText (root);
    }

    /** One way the console saves a hard-linked file, with the loaders that read it back. */
    struct Road
    {
        const char* name;
        bool isSession;
        const char* rootName;
        int oldRows, newRows;
        std::function<bool (const juce::File& file, const juce::String& text)> save;
        std::function<std::unique_ptr<juce::XmlElement> (const juce::File& file)> load;

        /** Made when first asked for: a child makes only its own road's. */
        const juce::String& oldText() const   { return textOf (oldCache, "old", oldRows); }
        const juce::String& newText() const   { return textOf (newCache, "new", newRows); }

        const juce::String& textOf (juce::String& cache, const char* mark, int rows) const
        {
            if (cache.isEmpty())
                cache = documentText (rootName, mark, rows);

            return cache;
        }

        mutable juce::String oldCache, newCache;
    };

    const std::vector<Road>& roads()
    {
        static const std::vector<Road> all {
            { "settings", false, SettingsFile::rootName, 26000, 29000,
              [] (const juce::File& file, const juce::String& text)
              {
                  const auto document = XmlReader::parseText (text);
                  return SettingsFile::update (file, [&document] (juce::XmlElement& root) { root = *document; });
              },
              [] (const juce::File& file) { return SettingsFile::read (file); } },
            { "session", true, SessionFile::rootName, 42000, 38000,
              [] (const juce::File& file, const juce::String& text)
              {
                  // As the console saves a session: its mappings beside it, both or neither.
                  const auto mappings = "<ZembraxMidi mark=\"" + text.fromFirstOccurrenceOf ("mark=\"", false, false)
                                                                      .upToFirstOccurrenceOf ("\"", false, false)
                                        + "\"><MidiMappings/><KeyMappings/></ZembraxMidi>";
                  return XmlFile::replaceTogether ({ { SessionFile::sidecarFor (file), mappings }, { file, text } }).written;
              },
              [] (const juce::File& file) { return SessionFile::read (file); } },
        };

        return all;
    }

    const Road& roadNamed (const juce::String& name)
    {
        for (const auto& road : roads())
            if (name == road.name)
                return road;

        return roads().front();
    }

    constexpr int reportDescriptor = 3;

    /** The test binary itself, run as the child that saves until it is killed. */
    struct SavingChild
    {
        pid_t pid = -1;
        int report = -1;

        SavingChild (const juce::File& target, const Road& road, const juce::File& scratch)
        {
            int ends[2];

            if (::pipe2 (ends, O_CLOEXEC) != 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, ends[1], reportDescriptor);
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

            // Its own HOME goes in the scratch folder, removed with it, since it is never let clean up.
            std::vector<std::string> settings { "ZBX_KILLED_SAVE_TARGET=" + target.getFullPathName().toStdString(),
                                                std::string ("ZBX_KILLED_SAVE_ROAD=") + road.name,
                                                "TMPDIR=" + scratch.getFullPathName().toStdString() };
            std::vector<char*> environment;

            for (auto& setting : settings)
                environment.push_back (setting.data());

            for (auto** variable = environ; *variable != nullptr; ++variable)
                if (std::strncmp (*variable, "TMPDIR=", 7) != 0)
                    environment.push_back (*variable);

            environment.push_back (nullptr);

            std::string self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName().toStdString();
            std::string also = "--gtest_also_run_disabled_tests";
            std::string filter = "--gtest_filter=InPlaceWriteKilled.DISABLED_SavesUntilKilled";
            char* arguments[] = { self.data(), also.data(), filter.data(), nullptr };

            if (posix_spawn (&pid, self.c_str(), &actions, nullptr, arguments, environment.data()) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
            ::close (ends[1]);
            report = ends[0];
        }

        ~SavingChild()
        {
            kill();

            if (report >= 0)
                ::close (report);
        }

        /** Waits until the child has begun its n-th save; false when it ended first. */
        bool waitForSave (int n)
        {
            for (int begun = 0; begun < n;)
            {
                char mark = 0;
                const auto got = ::read (report, &mark, 1);

                if (got < 0 && errno == EINTR)
                    continue;

                if (got <= 0)
                    return false;

                ++begun;
            }

            return true;
        }

        void kill()
        {
            if (pid <= 0)
                return;

            ::kill (pid, SIGKILL);
            int status = 0;
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
            pid = -1;
        }
    };

    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }

    /** Tells when a file in the folder is made or opened: the moments a save reaches a stage. */
    struct FolderWatch
    {
        explicit FolderWatch (const juce::File& folder)
            : descriptor (::inotify_init1 (IN_CLOEXEC))
        {
            ::inotify_add_watch (descriptor, folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_OPEN);
        }

        ~FolderWatch()   { ::close (descriptor); }

        /** Waits, in the order they came, until the file of that name has had that event n more
            times; false when it has not within a minute, far longer than any save takes. */
        bool waitFor (uint32_t kind, const juce::String& name, int n)
        {
            while (n > 0)
            {
                if (at >= filled && ! readMore())
                    return false;

                const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
                at += sizeof (inotify_event) + event->len;

                if ((event->mask & kind) != 0 && event->len > 0 && name == juce::String::fromUTF8 (event->name))
                    --n;
            }

            return true;
        }

    private:
        bool readMore()
        {
            pollfd ready { descriptor, POLLIN, 0 };

            if (::poll (&ready, 1, 60'000) <= 0)
                return false;

            const auto got = ::read (descriptor, buffer, sizeof (buffer));
            at = 0;
            filled = got > 0 ? (size_t) got : 0;
            return filled > 0;
        }

        int descriptor;
        alignas (inotify_event) char buffer[64 * 1024];
        size_t at = 0, filled = 0;
    };

    /** Written over the file itself, to the disk, as a write in place is. */
    void writeStraight (const juce::File& file, const juce::String& text)
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (descriptor, 0);
        EXPECT_TRUE (RegularFiles::writeAll (descriptor, text.toRawUTF8(), text.getNumBytesAsUTF8()));
        EXPECT_EQ (::fsync (descriptor), 0);
        ::close (descriptor);
    }

    /** How long one save of the road takes here, to spread the kills across. */
    std::chrono::microseconds timeOfASave (const Road& road)
    {
        const auto folder = TestEnvironment::makeTempFolder ("timed-save");
        const auto file = folder.getChildFile ("file.xml");
        writeStraight (file, road.oldText());
        ::link (file.getFullPathName().toRawUTF8(), folder.getChildFile ("other.xml").getFullPathName().toRawUTF8());

        auto longest = std::chrono::microseconds (0);

        for (int i = 0; i < 3; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            road.save (file, i % 2 == 0 ? road.newText() : road.oldText());
            longest = std::max (longest, std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - start));
        }

        folder.deleteRecursively();
        return longest;
    }
}

// The child's part: saves the road's two texts in turn over the target, telling the parent as
// each save begins, until it is killed. Run only as that child.
TEST (InPlaceWriteKilled, DISABLED_SavesUntilKilled)
{
    const auto* target = std::getenv ("ZBX_KILLED_SAVE_TARGET");
    const auto* roadName = std::getenv ("ZBX_KILLED_SAVE_ROAD");

    if (target == nullptr || roadName == nullptr)
        GTEST_SKIP() << "run by InPlaceWriteKilled.EveryReadAfterAKillGivesTheOldTextOrTheNew";

    const auto& road = roadNamed (roadName);
    const juce::File file (juce::String::fromUTF8 (target));

    for (int round = 0;; ++round)
    {
        const char mark = 's';

        if (::write (reportDescriptor, &mark, 1) != 1)
            return;

        road.save (file, round % 2 == 0 ? road.newText() : road.oldText());
    }
}

// A save of a file with a second name is killed at moments spread across it: a third of the kills
// at moments spread across a whole save, the rest once the save has reached its write in place
// (its record is made and the file opened), at moments from none to a few milliseconds after, in the first save (old to new) or
// the second (new to old). Whatever the moment, every read after it gives one of the two texts
// whole, through the one reader and through the console's loaders.
TEST (InPlaceWriteKilled, EveryReadAfterAKillGivesTheOldTextOrTheNew)
{
    constexpr int killsPerRoad = 30, spread = killsPerRoad / 3;

    for (const auto& road : roads())
    {
        SCOPED_TRACE (road.name);
        const auto oldBytes = road.oldText().toStdString(), newBytes = road.newText().toStdString();
        ASSERT_GT (newBytes.size(), (size_t) 2'000'000);

        const auto saveTime = timeOfASave (road);
        int leftHalfWritten = 0, leftARecord = 0;

        for (int kill = 0; kill < killsPerRoad; ++kill)
        {
            SCOPED_TRACE (kill);
            const auto folder = TestEnvironment::makeTempFolder ("killed-save");
            const auto scratch = folder.getChildFile ("scratch");
            ASSERT_TRUE (scratch.createDirectory());
            const auto file = folder.getChildFile (road.isSession ? "gig.zbx" : "settings.xml");
            const auto otherName = folder.getChildFile ("second-name.xml");
            writeStraight (file, road.oldText());
            ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);

            {
                FolderWatch watch (folder);
                SavingChild child (file, road, scratch);
                ASSERT_GT (child.pid, 0);
                const auto step = kill % spread, save = 1 + (kill / spread) % 2;

                if (kill < spread)
                {
                    ASSERT_TRUE (child.waitForSave (save)) << "the child ended before it was killed";
                    std::this_thread::sleep_for (saveTime * step * 13 / (10 * spread));
                }
                else
                {
                    // Its record made, the next opening of the file is the one its bytes are written through.
                    ASSERT_TRUE (watch.waitFor (IN_CREATE, InPlaceWrite::recordOf (file).getFileName(), save));
                    ASSERT_TRUE (watch.waitFor (IN_OPEN, file.getFileName(), 1));
                    // Doubling delays, from none to five milliseconds: the write's moments on any machine.
                    std::this_thread::sleep_for (step == 0 ? std::chrono::microseconds (0) : std::chrono::microseconds (10 << step));
                }

                child.kill();
            }

            const auto left = bytesOf (file);
            leftHalfWritten += left != oldBytes && left != newBytes;
            leftARecord += InPlaceWrite::recordOf (file).exists();

            // Through the one reader, and through the console's own loader.
            const auto read = XmlReader::parseFile (file);
            ASSERT_NE (read, nullptr);
            const auto now = bytesOf (file);
            ASSERT_TRUE (now == oldBytes || now == newBytes) << "neither text: " << now.size() << " bytes";
            EXPECT_EQ (read->getStringAttribute ("mark"), now == oldBytes ? "old" : "new");
            EXPECT_EQ (read->getNumChildElements(), now == oldBytes ? road.oldRows : road.newRows);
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
                  << " us; " << leftHalfWritten
                  << " left the file half written, " << leftARecord << " left a record of the write" << std::endl;
    }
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
