/*
 * Kills a process in the middle of saving a file, so that a test can examine what is left on disk.
 * killMidSave() puts the old and new texts in a scratch folder and starts this same executable
 * again as a SavingChild, told through environment variables what to save and where. The child's
 * side is saveUntilKilled(), which sends one byte down a pipe before each save. The parent picks
 * its moment from those bytes and a delay, or from inotify events in the file's folder, then kills
 * and reaps the child. A Road bundles what differs between kinds of file: the root name, the
 * texts, and how to save and read them.
 */
#include "support/KilledSave.h"

#include "persistence/InPlaceWrite.h"
#include "persistence/SessionFile.h"
#include "persistence/SettingsFile.h"
#include "persistence/XmlFile.h"
#include "persistence/XmlReader.h"
#include "platform/RegularFiles.h"
#include "support/TestEnvironment.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace
{
    // Both processes agree on this number: the parent places the pipe's write end here when
    // spawning, and the child writes to it without being told where it is.
    constexpr int reportDescriptor = 3;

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

        // Put in front after the rows, so it ends up as the first child. Its gain differs between
        // the texts as well: 0.25 for the old one, 0.5 otherwise.
        auto* master = new juce::XmlElement ("Master");
        master->setAttribute ("gain", mark == "old" ? 0.25 : 0.5);
        root.prependChildElement (master);
        return XmlFile::toText (root);
    }

    // Builds the text on first use and keeps it. A cache that is already filled is returned as it
    // is, which is how saveUntilKilled() supplies ready-made texts.
    const juce::String& textOf (juce::String& cache, const KilledSave::Road& road, const char* mark, int rows)
    {
        if (cache.isEmpty())
            cache = documentText (road.rootName, mark, rows);

        return cache;
    }
}

namespace KilledSave
{
    const juce::String& Road::oldText() const   { return textOf (oldCache, *this, "old", oldRows); }
    const juce::String& Road::newText() const   { return textOf (newCache, *this, "new", newRows); }

    const std::vector<Road>& roads()
    {
        // The two row counts of a road differ, so with saves alternating between its texts the
        // file both grows and shrinks. Built once, the list keeps references to its roads valid.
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
                  // The mappings repeat the mark cut from the session text: a session with
                  // mark="new" gets a sidecar marked "new", so a mismatch on disk shows that the
                  // two come from different saves.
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

        // An unknown name falls back to the first road, so the reference returned is valid.
        return roads().front();
    }

    // Runs in the child and relies on the variables set by SavingChild. It has no end of its own:
    // it goes on until the process is killed or the report byte cannot be written.
    void saveUntilKilled()
    {
        const auto& road = roadNamed (std::getenv ("ZBX_KILLED_SAVE_ROAD"));
        const juce::File file (juce::String::fromUTF8 (std::getenv ("ZBX_KILLED_SAVE_TARGET")));

        // The texts as the parent made them: making them again in every child would take most of its time.
        if (const auto* texts = std::getenv ("ZBX_KILLED_SAVE_TEXTS"))
        {
            const juce::File folder (juce::String::fromUTF8 (texts));
            road.oldCache = juce::String::fromUTF8 (bytesOf (folder.getChildFile ("old-text")).c_str());
            road.newCache = juce::String::fromUTF8 (bytesOf (folder.getChildFile ("new-text")).c_str());
        }

        for (int round = 0;; ++round)
        {
            const char mark = 's';

            // Sent before the save it announces, so the nth byte means that save n is about to
            // begin, not that it is done.
            if (::write (reportDescriptor, &mark, 1) != 1)
                return;

            // Even rounds save the new text and odd rounds the old one, so each save replaces the
            // content of the one before.
            road.save (file, round % 2 == 0 ? road.newText() : road.oldText());
        }
    }

    //==============================================================================================
    SavingChild::SavingChild (const juce::File& target, const Road& road, const juce::File& scratch)
    {
        int ends[2];

        // Close-on-exec keeps both of these descriptors from the child. Only the copy made by dup2
        // below survives the exec, because dup2 does not carry the flag over.
        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, ends[1], reportDescriptor);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

        // Its own HOME goes in the scratch folder, removed with it, since it is never let clean up;
        // the texts it saves are there too.
        std::vector<std::string> settings { "ZBX_KILLED_SAVE_TARGET=" + target.getFullPathName().toStdString(),
                                            std::string ("ZBX_KILLED_SAVE_ROAD=") + road.name,
                                            "TMPDIR=" + scratch.getFullPathName().toStdString(),
                                            "ZBX_KILLED_SAVE_TEXTS=" + scratch.getFullPathName().toStdString() };
        // These pointers lead into the strings of settings, which must not grow from here on and
        // must outlive the spawn.
        std::vector<char*> environment;

        for (auto& setting : settings)
            environment.push_back (setting.data());

        // The parent's other variables are passed on, but its TMPDIR is dropped so that the
        // scratch folder is the only one listed.
        for (auto** variable = environ; *variable != nullptr; ++variable)
            if (std::strncmp (*variable, "TMPDIR=", 7) != 0)
                environment.push_back (*variable);

        environment.push_back (nullptr);

        std::string self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName().toStdString();
        // GoogleTest passes over tests with a DISABLED_ prefix, so an ordinary run does not enter
        // the endless save; this flag lets the child do so.
        std::string also = "--gtest_also_run_disabled_tests";
        std::string filter = "--gtest_filter=InPlaceWriteKilled.DISABLED_SavesUntilKilled";
        char* arguments[] = { self.data(), also.data(), filter.data(), nullptr };

        if (posix_spawn (&pid, self.c_str(), &actions, nullptr, arguments, environment.data()) != 0)
            pid = -1;

        // The write end is closed in the parent too: waitForSave() sees the end of the pipe only
        // when no process holds it open for writing.
        posix_spawn_file_actions_destroy (&actions);
        ::close (ends[1]);
        report = ends[0];
    }

    SavingChild::~SavingChild()
    {
        kill();

        if (report >= 0)
            ::close (report);
    }

    // Counts bytes from this call on, so earlier calls have used up theirs. Returns false if the
    // pipe ends or fails before n saves were announced; a read interrupted by a signal is tried
    // again.
    bool SavingChild::waitForSave (int n)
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

    void SavingChild::kill()
    {
        if (pid <= 0)
            return;

        ::kill (pid, SIGKILL);
        int status = 0;
        // Waiting until the child is reaped means it can no longer touch the file when this
        // returns. Setting pid to -1 then makes a second call do nothing instead of signalling a
        // number the system may have reused.
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        pid = -1;
    }

    //==============================================================================================
    FolderWatch::FolderWatch (const juce::File& folder)
        : descriptor (::inotify_init1 (IN_CLOEXEC))
    {
        ::inotify_add_watch (descriptor, folder.getFullPathName().toRawUTF8(), IN_CREATE | IN_OPEN);
    }

    FolderWatch::~FolderWatch()
    {
        ::close (descriptor);
    }

    // Counts the events of that kind and name, and discards the others it passes. Successive calls
    // therefore follow the queue's order: an opening waited for after a creation is one that came
    // later.
    bool FolderWatch::waitFor (uint32_t kind, const juce::String& name, int n)
    {
        while (n > 0)
        {
            if (at >= filled && ! readMore())
                return false;

            const auto* event = reinterpret_cast<const inotify_event*> (buffer + at);
            // Records vary in length: a fixed header, then len bytes holding the padded name. The
            // next record starts after both.
            at += sizeof (inotify_event) + event->len;

            // An event on the watched folder itself carries no name, and its len is 0.
            if ((event->mask & kind) != 0 && event->len > 0 && name == juce::String::fromUTF8 (event->name))
                --n;
        }

        return true;
    }

    bool FolderWatch::readMore()
    {
        pollfd ready { descriptor, POLLIN, 0 };

        // Waits at most a minute for each refill, so a child that never reaches the awaited step
        // makes the wait fail instead of hanging the test.
        if (::poll (&ready, 1, 60'000) <= 0)
            return false;

        const auto got = ::read (descriptor, buffer, sizeof (buffer));
        at = 0;
        filled = got > 0 ? (size_t) got : 0;
        return filled > 0;
    }

    //==============================================================================================
    ::testing::AssertionResult killMidSave (const juce::File& file, const Road& road, int kill, int kills,
                                            std::chrono::microseconds saveTime)
    {
        // With 30 kills, spread is 10. Kills 0 to 9 are timed from the start of save 1, 10 to 19
        // aim at the write in save 2, and 20 to 29 at the write in save 1, with step going from 0
        // to 9 in each group. jmax keeps the divisor above zero for fewer than 3 kills.
        const auto spread = juce::jmax (1, kills / 3);
        const auto step = kill % spread, save = 1 + (kill / spread) % 2;
        const auto scratch = file.getSiblingFile ("scratch");
        scratch.createDirectory();

        for (const auto& [name, text] : { std::pair ("old-text", &road.oldText()), std::pair ("new-text", &road.newText()) })
            if (! scratch.getChildFile (name).replaceWithData (text->toRawUTF8(), text->getNumBytesAsUTF8()))
                return ::testing::AssertionFailure() << "the texts could not be handed to the child";

        // Set up before the child starts, so that no event of its first save is missed.
        FolderWatch watch (file.getParentDirectory());
        SavingChild child (file, road, scratch);

        if (child.pid <= 0)
            return ::testing::AssertionFailure() << "the child could not be started";

        if (kill < spread)
        {
            if (! child.waitForSave (save))
                return ::testing::AssertionFailure() << "the child ended before it was killed";

            // With a spread of 10 the delays rise by 13 per cent of saveTime, from 0 to 117 per
            // cent, which reaches past the end of a save of that length.
            std::this_thread::sleep_for (saveTime * step * 13 / (10 * spread));
        }
        else
        {
            // Its record made, the next opening of the file is the one its bytes are written through.
            if (! watch.waitFor (IN_CREATE, InPlaceWrite::recordOf (file).getFileName(), save)
                 || ! watch.waitFor (IN_OPEN, file.getFileName(), 1))
                return ::testing::AssertionFailure() << "the save never reached its write in place";

            // Doubling delays, from none to five milliseconds: the write's moments on any machine.
            std::this_thread::sleep_for (step == 0 ? std::chrono::microseconds (0) : std::chrono::microseconds (10 << step));
        }

        // The child is gone before its scratch folder is removed, so it cannot write there during
        // the deletion.
        child.kill();
        scratch.deleteRecursively();
        return ::testing::AssertionSuccess();
    }

    std::string bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    }

    // Writes the file without going through a road's save, to give a known starting state. A
    // failed ASSERT_GE returns from this function only; the caller carries on.
    void writeStraight (const juce::File& file, const juce::String& text)
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE (descriptor, 0);
        EXPECT_TRUE (RegularFiles::writeAll (descriptor, text.toRawUTF8(), text.getNumBytesAsUTF8()));
        EXPECT_EQ (::fsync (descriptor), 0);
        ::close (descriptor);
    }

    // Returns the longest of three timed rounds, run in a folder of its own on a file that has a
    // second hard link.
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
