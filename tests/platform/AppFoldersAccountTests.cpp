#include "engine/SessionRecorder.h"
#include "persistence/RecentSessions.h"
#include "persistence/SettingsFile.h"
#include "platform/AppFolders.h"
#include "platform/OutsideText.h"
#include "platform/StrictSystemNames.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

/* A real account whose home is named in Latin-1: in a user namespace of its own, the user's entry
   in /etc/passwd (a file of the test's, mounted over it there) names the home "j\xfcrgen", HOME
   says the same, and the test binary runs again as that ordinary user, with no right to write at
   "/". It checks from inside that everything the console keeps lands in its stand-in. */
namespace
{
    constexpr uid_t accountId = 1000;
    const char* const accountFolderVariable = "ZBX_LATIN1_ACCOUNT";
    const char* const homeIsSetVariable = "ZBX_LATIN1_ACCOUNT_HOME_SET";
    constexpr int cannotUnshare = 90;

    std::string latin1Home (const std::string& account)   { return account + "/home/j\xfcrgen"; }
    std::string temporaryFolder (const std::string& account) { return account + "/tmp"; }

    bool writeFile (const std::string& path, const std::string& text)
    {
        std::ofstream out (path, std::ios::binary);
        out << text;
        return out.good();
    }

    bool writeMap (pid_t child, const char* which)
    {
        const auto id = std::to_string (accountId);
        return writeFile ("/proc/" + std::to_string (child) + "/" + which, "0 0 1\n" + id + " " + id + " 1\n");
    }

    /** The account's folders, open to it and to nobody else: the account folder, its home, and
        the temporary folder its stand-in goes in. */
    std::string makeAccountFolders()
    {
        std::string account = "/tmp/zbx-latin1-account-XXXXXX";

        if (::mkdtemp (account.data()) == nullptr || ::chmod (account.c_str(), 0755) != 0)
            return {};

        for (const auto& folder : { account + "/home", latin1Home (account), temporaryFolder (account) })
            if (::mkdir (folder.c_str(), 0755) != 0)
                return {};

        for (const auto& folder : { latin1Home (account), temporaryFolder (account) })
            if (::chown (folder.c_str(), accountId, accountId) != 0 || ::chmod (folder.c_str(), 0700) != 0)
                return {};

        const auto passwd = "root:x:0:0:root:/root:/bin/sh\n"
                            "j\xfcrgen:x:" + std::to_string (accountId) + ":" + std::to_string (accountId)
                            + ":J\xfcrgen:" + latin1Home (account) + ":/bin/sh\n";
        return writeFile (account + "/passwd", passwd) ? account : std::string();
    }

    /** The console's own listings pass over the home's Latin-1 name; the standard library's does not. */
    void removeAccountFolders (const std::string& account)
    {
        std::error_code ignored;
        std::filesystem::remove_all (account, ignored);
    }

    /** All that the child needs, made before the fork: a forked child of a process with other
        threads takes no lock (nor memory) until it has started the program anew. */
    struct Inside
    {
        Inside (const std::string& account, bool homeIsSet)
        {
            passwd = account + "/passwd";
            program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
            environment = { std::string (accountFolderVariable) + "=" + account,
                            "TMPDIR=" + temporaryFolder (account),
                            "ASAN_OPTIONS=detect_leaks=0" };

            if (homeIsSet)
                environment.push_back (std::string (homeIsSetVariable) + "=1");

            for (const auto* kept : { "PATH", "UBSAN_OPTIONS", "GTEST_COLOR" })
                if (const auto* value = std::getenv (kept))
                    environment.push_back (std::string (kept) + "=" + value);

            for (auto& entry : environment)
                environmentPointers.push_back (entry.data());

            environmentPointers.push_back (nullptr);
        }

        /** In the child: becomes the account in a namespace of its own and runs the inside test
            there; never returns. */
        [[noreturn]] void run (int ready, int mapped, int output)
        {
            if (::dup2 (output, STDOUT_FILENO) < 0 || ::dup2 (output, STDERR_FILENO) < 0)
                ::_exit (89);

            if (::unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0)
                ::_exit (cannotUnshare);

            char byte = 1;
            if (::write (ready, &byte, 1) != 1 || ::read (mapped, &byte, 1) != 1 || byte != 1)
                ::_exit (91);

            if (::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                 || ::mount (passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0)
                ::_exit (92);

            if (::setgroups (0, nullptr) != 0 || ::setresgid (accountId, accountId, accountId) != 0
                 || ::setresuid (accountId, accountId, accountId) != 0)
                ::_exit (93);

            static const char* const arguments[] = { "zembrax_tests", "--gtest_also_run_disabled_tests",
                                                     "--gtest_filter=AppFoldersLatin1Account.DISABLED_Inside", nullptr };
            ::execve (program.c_str(), const_cast<char* const*> (arguments), environmentPointers.data());
            ::_exit (94);
        }

        std::string passwd, program;
        std::vector<std::string> environment;
        std::vector<char*> environmentPointers;
    };

    struct Outcome
    {
        int status = -1;
        std::string output;
    };

    /** Runs the inside test as the account: its exit status (or a code of the set-up's) and what it printed. */
    Outcome runAsTheAccount (const std::string& account, bool homeIsSet)
    {
        Inside inside (account, homeIsSet);
        int ready[2], mapped[2], output[2];

        if (::pipe2 (ready, O_CLOEXEC) != 0 || ::pipe2 (mapped, O_CLOEXEC) != 0 || ::pipe2 (output, O_CLOEXEC) != 0)
            return { 80, {} };

        const auto child = ::fork();

        if (child == 0)
            inside.run (ready[1], mapped[0], output[1]);

        // The child's ends: a child that fails before it answers closes the pipe on the parent.
        for (auto end : { ready[1], mapped[0], output[1] })
            ::close (end);

        char byte = 0;
        const auto unshared = child > 0 && ::read (ready[0], &byte, 1) == 1;
        byte = unshared && writeMap (child, "uid_map") && writeMap (child, "gid_map") ? 1 : 0;
        // Only a child that unshared waits for the answer; writing to one that is gone would end this process.
        if (unshared && ::write (mapped[1], &byte, 1) != 1)
            byte = 0;

        Outcome outcome;
        char buffer[4096];

        for (ssize_t got; (got = ::read (output[0], buffer, sizeof (buffer))) > 0;)
            outcome.output.append (buffer, (size_t) got);

        for (auto end : { ready[0], mapped[1], output[0] })
            ::close (end);

        int status = 0;
        if (child < 0 || ::waitpid (child, &status, 0) != child)
            outcome.status = 81;
        else
            outcome.status = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

        return outcome;
    }
}

TEST (AppFoldersLatin1Account, NothingIsKeptAtTheRootForWantOfAHome)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "mapping a second user into a namespace needs root";

    const auto account = makeAccountFolders();
    ASSERT_FALSE (account.empty());

    // Logged in, HOME is the entry's home; started without it (from a service), only the entry names it.
    for (const bool homeIsSet : { true, false })
    {
        SCOPED_TRACE (homeIsSet ? "HOME and the entry in Latin-1" : "only the entry, in Latin-1");
        const auto outcome = runAsTheAccount (account, homeIsSet);

        if (outcome.status == cannotUnshare)
        {
            removeAccountFolders (account);
            GTEST_SKIP() << "no user namespaces here";
        }

        EXPECT_EQ (outcome.status, 0) << outcome.output;
        EXPECT_NE (outcome.output.find ("[  PASSED  ] 1 test."), std::string::npos) << outcome.output;

        const auto standIn = juce::File (juce::String (temporaryFolder (account))).getChildFile ("Zembrax-" + juce::String ((int) accountId));
        EXPECT_TRUE (standIn.getChildFile ("settings.xml").existsAsFile());
        EXPECT_TRUE (standIn.getChildFile ("recent_sessions.txt").existsAsFile());
        EXPECT_EQ (standIn.getChildFile ("Recordings").getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 1);
        standIn.deleteRecursively();
    }

    removeAccountFolders (account);
}

// Run only by the test above, as the account.
TEST (AppFoldersLatin1Account, DISABLED_Inside)
{
    const auto* account = std::getenv (accountFolderVariable);
    ASSERT_NE (account, nullptr);

    // The test main gave this run a HOME of its own: the account's is put back.
    const bool homeIsSet = std::getenv (homeIsSetVariable) != nullptr;
    const auto home = latin1Home (account);

    if (homeIsSet)
        ::setenv ("HOME", home.c_str(), 1);
    else
        ::unsetenv ("HOME");

    ASSERT_EQ (::getuid(), accountId);
    ASSERT_NE (::access ("/", W_OK), 0) << "an ordinary user, who cannot write at the root";

    // The entry is the account's, its home read as none by the console's getpwuid.
    const auto* entry = ::getpwuid (accountId);
    ASSERT_NE (entry, nullptr);
    EXPECT_STREQ (entry->pw_dir, "");
    EXPECT_EQ (StrictSystemNames::homeLeftOutOfUserEntry (accountId), home);
    EXPECT_EQ (std::getenv ("HOME"), nullptr);

    const auto shown = OutsideText::fromBytes (home.data(), home.size());
    EXPECT_EQ (AppFolders::whyNoHome(), homeIsSet ? "HOME, " + shown + ", is not named in UTF-8"
                                                  : "the home folder of your account, " + shown + ", is not named in UTF-8");

    const auto standIn = juce::File (juce::String (temporaryFolder (account))).getChildFile ("Zembrax-" + juce::String ((int) accountId));
    ASSERT_EQ (AppFolders::standIn(), standIn);

    // What the console writes first: its settings, the recent sessions and a take.
    EXPECT_TRUE (SettingsFile::update (SettingsFile::defaultLocation(), [] (juce::XmlElement& root) { root.setAttribute ("uiTheme", "Carbon"); }));
    EXPECT_TRUE (RecentSessions::add (RecentSessions::defaultLocation(), standIn.getChildFile ("Sessions/Night.zbx").getFullPathName()));

    ASSERT_TRUE (AppFolders::recordings().createDirectory());
    SessionRecorder recorder;
    ASSERT_TRUE (recorder.start (AppFolders::recordings().getChildFile ("take.wav"), 48000.0, 0));
    recorder.stop();

    for (const auto* atTheRoot : { "/.config", "/Documents", "/Zembrax" })
        EXPECT_FALSE (juce::File (atTheRoot).exists()) << atTheRoot;
}
