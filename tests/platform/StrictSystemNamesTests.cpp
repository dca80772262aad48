/*
 * Puts names and texts that are not UTF-8 in the places a program takes them from the system:
 * folders, links, ALSA and JACK devices, the environment, the working folder, the command line and
 * the user entry. The tests plant the raw bytes with system calls or byte-wise writes, then read
 * them back through the framework and, in places, through the C library. Depending on the source,
 * a malformed name is left out, reads as absent or empty, or is turned into strict text. Several
 * tests also plant a well-formed name, to show that it still gets through. Environment, working
 * folder and argument globals belong to the whole process, so the tests that change them put them
 * back.
 */
#include "platform/OutsideText.h"
#include "platform/RegularFiles.h"
#include "platform/StrictArguments.h"
#include "platform/StrictSystemNames.h"

#include "support/MalformedNames.h"
#include "support/TestEnvironment.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Joined as bytes, because a juce::File keeps its path as UTF-8 text and could not carry a
    // malformed name unchanged.
    std::string rawPath (const juce::File& folder, const std::string& name)
    {
        return folder.getFullPathName().toStdString() + "/" + name;
    }

    bool createRawFile (const juce::File& folder, const std::string& name)
    {
        // O_EXCL makes the call fail when the name already exists, so two equal entries in the
        // list of malformed names would show up as a failure.
        const auto descriptor = ::open (rawPath (folder, name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        return descriptor >= 0 && ::write (descriptor, "RIFF", 4) == 4 && ::close (descriptor) == 0;
    }

    juce::StringArray namesOf (const juce::Array<juce::File>& files)
    {
        juce::StringArray names;

        for (const auto& file : files)
            names.add (file.getFileName());

        // Sorted with case counted, the same way as sortedGood, since a folder is listed in no
        // fixed order.
        names.sort (false);
        return names;
    }

    const juce::StringArray goodNames { "good.wav", juce::String::fromUTF8 ("Caf\xc3\xa9.wav") };

    // Uses EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function
    // that returns void.
    juce::File folderWithEveryName (const char* name)
    {
        const auto folder = TestEnvironment::makeTempFolder (name);

        for (const auto& good : goodNames)
            EXPECT_TRUE (folder.getChildFile (good).replaceWithText ("RIFF"));

        for (const auto& bad : MalformedNames::all())
            EXPECT_TRUE (createRawFile (folder, bad.bytes)) << bad.what;

        return folder;
    }
}

TEST (StrictSystemNames, EveryFolderListingLeavesOutNamesThatAreNotUtf8)
{
    const auto folder = folderWithEveryName ("names");
    auto sortedGood = goodNames;
    sortedGood.sort (false);

    // The count runs on for the whole thread and may not start at 0, so only its growth is
    // compared.
    const auto before = StrictSystemNames::namesLeftOutOnThisThread();
    juce::Array<juce::File> iterated;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        iterated.add (entry.getFile());

    EXPECT_EQ (namesOf (iterated), sortedGood);
    // One pass over the folder adds one for each malformed name. The difference is taken here,
    // before the further listings below.
    EXPECT_EQ (StrictSystemNames::namesLeftOutOnThisThread() - before, MalformedNames::all().size());

    EXPECT_EQ (namesOf (folder.findChildFiles (juce::File::findFiles, false, "*.wav")), sortedGood);
    EXPECT_EQ (namesOf (RegularFiles::findIn (folder, "*.wav")), sortedGood);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), goodNames.size());

    // The chooser's list is filled by the framework's own folder scan, on a thread of its own.
    juce::TimeSliceThread thread ("list");
    // The list is filled on this thread, so it has to be running before setDirectory, or the wait
    // below would not end. The list is declared after the filter and the thread it uses, and is
    // therefore destroyed before them.
    thread.startThread();
    juce::WildcardFileFilter filter ("*", "*", "all");
    juce::DirectoryContentsList list (&filter, thread);
    list.setDirectory (folder, true, true);

    while (list.isStillLoading())
        juce::Thread::yield();

    juce::Array<juce::File> listed;

    for (int i = 0; i < list.getNumFiles(); ++i)
        listed.add (list.getFile (i));

    EXPECT_EQ (namesOf (listed), sortedGood);
    thread.stopThread (5000);
}

TEST (StrictSystemNames, ALinkToANameThatIsNotUtf8ReadsAsNoLinkAtAll)
{
    const auto folder = TestEnvironment::makeTempFolder ("links");
    const auto link = folder.getChildFile ("link.wav");

    for (const auto& bad : MalformedNames::all())
    {
        SCOPED_TRACE (bad.what);
        // symlink stores the target's bytes as given and does not need the target to exist, so no
        // file of that name is made.
        ASSERT_EQ (::symlink (bad.bytes.c_str(), link.getFullPathName().toRawUTF8()), 0);

        EXPECT_FALSE (link.isSymbolicLink());
        EXPECT_TRUE (link.getNativeLinkedTarget().isEmpty());
        // For a path that is no link, getLinkedTarget gives back the file itself.
        EXPECT_EQ (link.getLinkedTarget(), link);

        char buffer[512];
        // A successful call need not reset errno, so it is cleared first; EILSEQ can then only
        // come from the readlink below.
        errno = 0;
        EXPECT_EQ (::readlink (link.getFullPathName().toRawUTF8(), buffer, sizeof (buffer)), -1);
        EXPECT_EQ (errno, EILSEQ);

        // The framework's File cannot remove it either: a link that is gone and not a link.
        ASSERT_EQ (::unlink (link.getFullPathName().toRawUTF8()), 0);
    }

    const auto named = juce::String::fromUTF8 ("Caf\xc3\xa9.wav");
    // The counterpart with a well-formed name: the target is relative, so it resolves against the
    // link's own folder, and it is still a link although no such file exists.
    ASSERT_EQ (::symlink (named.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getLinkedTarget(), folder.getChildFile (named));
}

TEST (StrictSystemNames, AListOfNamesKeepsItsStrictOnesInOrder)
{
    const auto bad = MalformedNames::all();

    // The pointers borrow from the strings in bad, which must outlive the arrays. A null pointer
    // ends each list, as no length is passed.
    const char* mixed[] = { "system:playback_1", bad[0].bytes.c_str(), "zembrax:out_1", bad[4].bytes.c_str(), nullptr };
    // The list is compacted in place: the strict names move to slots 0 and 1 and the terminator to
    // slot 2.
    EXPECT_EQ (StrictSystemNames::keepStrictNames (mixed), 2u);
    EXPECT_STREQ (mixed[0], "system:playback_1");
    EXPECT_STREQ (mixed[1], "zembrax:out_1");
    EXPECT_EQ (mixed[2], nullptr);

    const char* onlyBad[] = { bad[1].bytes.c_str(), bad[5].bytes.c_str(), nullptr };
    // Two names go in and none stays, yet the result is 2: it counts the names removed, not those
    // kept. The mixed list above cannot show this, as it has two of each.
    EXPECT_EQ (StrictSystemNames::keepStrictNames (onlyBad), 2u);
    EXPECT_EQ (onlyBad[0], nullptr);

    const char* none[] = { nullptr };
    EXPECT_EQ (StrictSystemNames::keepStrictNames (none), 0u);
}

TEST (StrictSystemNames, ASoundCardNamedByBytesThatAreNotUtf8ListsInLatin1)
{
    // The hint of a device the performer's own ALSA configuration defines: the framework lists
    // each one's name and description as an audio device.
    const auto overlong = MalformedNames::all()[0].bytes;
    const auto config = TestEnvironment::home().getChildFile (".asoundrc");
    const std::string text = "pcm.\"zbx\xe9\" { type null hint { show on description \"Desk " + overlong + "\" } }\n";
    // Written as bytes, since the text holds a lone 0xE9 in the device's name and malformed bytes
    // in its description.
    ASSERT_TRUE (config.replaceWithData (text.data(), text.size()));

    std::unique_ptr<juce::AudioIODeviceType> alsa (juce::AudioIODeviceType::createAudioIODeviceType_ALSA());
    ASSERT_NE (alsa, nullptr);
    alsa->scanForDevices();

    for (const auto& name : alsa->getDeviceNames (false))
        EXPECT_TRUE (OutsideText::isStrict (name)) << name;

    // The 5 is the length of "Desk ", which stands before the malformed bytes in the description.
    EXPECT_TRUE (alsa->getDeviceNames (false).contains (OutsideText::fromBytes (("Desk " + overlong).data(), overlong.size() + 5)));

    // The same call as the framework makes, on a hint of ALSA's form.
    const std::string hint = "NAMEzbx\xe9|DESCDesk|IOIDOutput";
    auto* name = snd_device_name_get_hint (hint.c_str(), "NAME");
    ASSERT_NE (name, nullptr);
    // The lone byte 0xE9 is read as Latin-1, U+00E9, and comes back as its two UTF-8 bytes. The
    // string is allocated for the caller, hence the free below.
    EXPECT_STREQ (name, "zbx\xc3\xa9");
    std::free (name);
}

namespace
{
    /** A client of the test's JACK server, reached the way the framework reaches JACK: through the
        library it opens and the functions it looks up. */
    struct JackClient
    {
        using Open = void* (*) (const char*, int, int*, ...);
        using Close = int (*) (void*);
        using Register = void* (*) (void*, const char*, const char*, unsigned long, unsigned long);

        // When the library or the server cannot be reached, client stays null and the object is
        // still valid to destroy; callers test client to learn of it.
        explicit JackClient (const char* name)
        {
            library = ::dlopen ("libjack.so.0", RTLD_LAZY);

            if (library == nullptr)
                return;

            close = reinterpret_cast<Close> (::dlsym (library, "jack_client_close"));
            registerPort = reinterpret_cast<Register> (::dlsym (library, "jack_port_register"));

            if (auto open = reinterpret_cast<Open> (::dlsym (library, "jack_client_open")))
            {
                int status = 0;
                client = open (name, 1 /* JackNoStartServer */, &status);
            }
        }

        // The client is closed before the library is released, because close points to code inside
        // that library.
        ~JackClient()
        {
            if (client != nullptr)
                close (client);

            if (library != nullptr)
                ::dlclose (library);
        }

        bool addOutput (const std::string& name)
        {
            return client != nullptr && registerPort (client, name.c_str(), "32 bit float mono audio", 0x2 /* JackPortIsOutput */, 0) != nullptr;
        }

        void* library = nullptr;
        void* client = nullptr;
        Close close = nullptr;
        Register registerPort = nullptr;
    };
}

TEST (StrictSystemNamesJack, PortsNamedByBytesThatAreNotUtf8AreLeftOutOfTheDeviceList)
{
    // Two clients, because the framework lists clients and not ports: zbxbad has only malformed
    // port names, so it vanishes only if not one of them gets through.
    JackClient good ("zbxgood");
    JackClient bad ("zbxbad");
    ASSERT_NE (good.client, nullptr) << "no JACK server";
    ASSERT_TRUE (good.addOutput ("out"));

    // JACK limits the length of a port's full name, client name included, so long entries are cut
    // to 200 bytes.
    for (const auto& name : MalformedNames::all())
        ASSERT_TRUE (bad.addOutput (name.bytes.substr (0, 200))) << name.what;

    // The framework names a device after each client with output ports, reading every port's
    // full name with its own UTF-8 reader.
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    ASSERT_NE (jack, nullptr);
    jack->scanForDevices();

    // Asks for input devices, as another client's output ports are what the framework can record
    // from.
    const auto devices = jack->getDeviceNames (true);
    EXPECT_TRUE (devices.contains ("zbxgood")) << devices.joinIntoString (", ");
    EXPECT_FALSE (devices.contains ("zbxbad"));
}

TEST (StrictSystemNames, TheEnvironmentAndTheWorkingFolderHoldOnlyStrictNames)
{
    const auto bad = MalformedNames::all();

    for (const auto& name : bad)
    {
        SCOPED_TRACE (name.what);
        // Setting the value succeeds; it is the reading that treats the variable as unset, so the
        // framework falls back to the default it was given.
        ASSERT_EQ (::setenv ("ZBX_OUTSIDE_VALUE", name.bytes.c_str(), 1), 0);
        EXPECT_EQ (::getenv ("ZBX_OUTSIDE_VALUE"), nullptr);
        EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("ZBX_OUTSIDE_VALUE", "unset"), "unset");
    }

    ASSERT_EQ (::setenv ("ZBX_OUTSIDE_VALUE", "Caf\xc3\xa9", 1), 0);
    EXPECT_EQ (juce::SystemStats::getEnvironmentVariable ("ZBX_OUTSIDE_VALUE", {}), juce::String::fromUTF8 ("Caf\xc3\xa9"));
    ::unsetenv ("ZBX_OUTSIDE_VALUE");

    // A home that cannot be named gives way to the user's entry, as an unset one does.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    ASSERT_EQ (::setenv ("HOME", ("/home/" + bad[0].bytes).c_str(), 1), 0);
    const auto* entry = ::getpwuid (::getuid());
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName(), juce::String::fromUTF8 (entry->pw_dir));
    // HOME is restored from the value read before it was spoilt, so that later tests in this
    // process find the usual home.
    ASSERT_EQ (::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1), 0);

    // The console started from a folder named by such bytes: the framework's working folder is
    // then none, as for a folder that was removed.
    const auto folder = TestEnvironment::makeTempFolder ("cwd");
    const auto previous = juce::File::getCurrentWorkingDirectory();

    for (const auto& name : bad)
    {
        SCOPED_TRACE (name.what);
        const auto inside = rawPath (folder, name.bytes);
        ASSERT_EQ (::mkdir (inside.c_str(), 0755), 0);
        // Entering the folder works, as the kernel takes names as bytes; only asking for its path
        // fails.
        ASSERT_EQ (::chdir (inside.c_str()), 0);

        EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), juce::File());
        char buffer[4096];
        errno = 0;
        EXPECT_EQ (::getcwd (buffer, sizeof (buffer)), nullptr);
        EXPECT_EQ (errno, ENOENT);
        // With a null buffer the C library allocates the result itself, a second form of the call
        // that has to refuse as well.
        EXPECT_EQ (::getcwd (nullptr, 0), nullptr);

        // The working folder is left before it is removed, and the next round starts again from
        // one that can be named.
        ASSERT_TRUE (previous.setAsCurrentWorkingDirectory());
        ASSERT_EQ (::rmdir (inside.c_str()), 0);
    }

    EXPECT_EQ (juce::File::getCurrentWorkingDirectory(), previous);
}

namespace juce
{
    extern const char* const* juce_argv;
    extern int juce_argc;
}

TEST (StrictSystemNames, TheCommandLineReachesTheFrameworkAsStrictText)
{
    std::vector<const char*> command { "/opt/Zembrax/Zembrax", "--verbose" };
    const auto bad = MalformedNames::all();

    for (const auto& name : bad)
        command.push_back (name.bytes.c_str());

    StrictArguments arguments ((int) command.size(), command.data());
    ASSERT_EQ (arguments.count(), (int) command.size());
    // The command vector holds no terminator of its own, but argv by convention ends in a null
    // pointer after its last argument, so the converted list has to supply one.
    EXPECT_EQ (arguments.values()[command.size()], nullptr);
    EXPECT_STREQ (arguments.values()[1], "--verbose");

    // The framework reads the arguments as it starts, each with its own UTF-8 reader.
    const auto* const previousArgv = juce::juce_argv;
    const auto previousArgc = juce::juce_argc;
    juce::juce_argv = arguments.values();
    juce::juce_argc = arguments.count();

    const auto parameters = juce::JUCEApplicationBase::getCommandLineParameterArray();
    // The parameters leave out the program's path, so "--verbose" is at 0 and bad[0], third on the
    // command line, is at 1. Hence the i + 1 below.
    ASSERT_EQ (parameters.size(), (int) bad.size() + 1);

    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_EQ (parameters[(int) i + 1], OutsideText::fromBytes (bad[i].bytes.data(), bad[i].bytes.size())) << bad[i].what;

    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::invokedExecutableFile), juce::File ("/opt/Zembrax/Zembrax"));

    // The framework's globals point into arguments, which is destroyed at the end of this test, so
    // the earlier values go back first.
    juce::juce_argv = previousArgv;
    juce::juce_argc = previousArgc;
}

// Run only by the test below, in a user and mount namespace of its own whose /etc/passwd names
// the user (there root) by bytes that are not UTF-8.
TEST (StrictSystemNamesUserEntry, DISABLED_InsideANamespaceWithASpoiltUserEntry)
{
    ::unsetenv ("HOME");
    ::unsetenv ("USER");

    // The entry is judged field by field: name, description and home are malformed and read as
    // empty, while the well-formed shell is kept. With HOME unset too, the framework has only the
    // empty home to go by and gives an empty File.
    const auto* entry = ::getpwuid (::getuid());
    ASSERT_NE (entry, nullptr);
    EXPECT_STREQ (entry->pw_name, "");
    EXPECT_STREQ (entry->pw_gecos, "");
    EXPECT_STREQ (entry->pw_dir, "");
    EXPECT_STREQ (entry->pw_shell, "/bin/sh");

    EXPECT_TRUE (juce::SystemStats::getLogonName().isEmpty());
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory), juce::File());
}

TEST (StrictSystemNames, AUserEntryNamedByBytesThatAreNotUtf8ReadsAsEmpty)
{
    const auto passwd = TestEnvironment::makeTempFolder ("passwd").getChildFile ("passwd");
    // User id 0 matches --map-root-user below, which makes the child root inside its namespace, so
    // getpwuid finds this line.
    const std::string line = "zbx" + MalformedNames::all()[0].bytes + ":x:0:0:Caf\xe9:/home/dub\xe2:/bin/sh\n";
    ASSERT_TRUE (passwd.replaceWithData (line.data(), line.size()));

    juce::ChildProcess probe;

    // Tries the same namespaces with a command that does nothing. The output is read to its end
    // before the exit code is asked for.
    if (! probe.start ("unshare --user --map-root-user --mount true") || (probe.readAllProcessOutput(), probe.getExitCode() != 0))
        GTEST_SKIP() << "no user namespaces here";

    // Resolved here, since /proc/self/exe inside the shell would name the shell and not this test
    // program.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    // The bind mount is seen only in the child's own mount namespace, so the system's /etc/passwd
    // stays as it is. exec replaces the shell with the test program, whose exit code then becomes
    // the child's.
    const auto script = "mount --bind '" + passwd.getFullPathName() + "' /etc/passwd && exec '" + self
                        + "' --gtest_also_run_disabled_tests --gtest_filter=StrictSystemNamesUserEntry.*";
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script }));
    const auto output = child.readAllProcessOutput();
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    // gtest also exits with 0 when a filter matches no test, so the output has to show that one
    // test ran and passed.
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
}
