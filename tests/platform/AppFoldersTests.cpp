#include "persistence/SettingsFile.h"
#include "platform/AppFolders.h"
#include "platform/MillisecondClock.h"
#include "support/Latin1Home.h"
#include "support/MalformedNames.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

TEST (AppFolders, LiveInsideTheUsersHome)
{
    const auto home = TestEnvironment::home();
    EXPECT_EQ (AppFolders::appData(), home.getChildFile (".config/Zembrax"));
    EXPECT_EQ (AppFolders::documents().getFileName(), "Zembrax");
    EXPECT_TRUE (AppFolders::documents().isAChildOf (home));
    EXPECT_EQ (AppFolders::presets(), AppFolders::appData().getChildFile ("Presets"));
    EXPECT_EQ (AppFolders::sessions(), AppFolders::documents().getChildFile ("Sessions"));
    EXPECT_EQ (AppFolders::recordings(), AppFolders::documents().getChildFile ("Recordings"));
}

TEST (AppFolders, UserFoldersNamedByBytesThatAreNotUtf8FallBackToTheirUsualPlaces)
{
    // The framework reads the user's folders from the list xdg-user-dirs writes, in the
    // locale's encoding: Latin-1 on an older system. No such name can be a juce::File.
    const auto home = TestEnvironment::home();
    const std::string music = "Musique-\xe9t\xe9";
    // The folder is really created, through mkdir and raw bytes, so falling back to Music below is
    // due to its name and not to its absence.
    ASSERT_EQ (::mkdir ((home.getFullPathName().toStdString() + "/" + music).c_str(), 0755), 0);
    std::string list = "XDG_MUSIC_DIR=\"$HOME/" + music + "\"\n";

    // Each malformed name is listed twice, in quotes for the documents and without quotes for the
    // desktop, so both spellings of an entry are covered.
    for (const auto& bad : MalformedNames::all())
        list += "XDG_DOCUMENTS_DIR=\"$HOME/" + bad.bytes + "\"\nXDG_DESKTOP_DIR=$HOME/" + bad.bytes + "\n";

    const auto config = home.getChildFile (".config/user-dirs.dirs");
    // The list has to be in place before the first folder is asked for below.
    ASSERT_TRUE (config.getParentDirectory().createDirectory());
    ASSERT_TRUE (config.replaceWithData (list.data(), list.size()));

    EXPECT_EQ (AppFolders::music(), home.getChildFile ("Music"));
    EXPECT_EQ (AppFolders::documents(), home.getChildFile ("Documents/Zembrax"));
    EXPECT_EQ (AppFolders::desktop(), home.getChildFile ("Desktop"));
}

namespace
{
    std::uint32_t fixedTime() { return 123456u; }
}

TEST (MillisecondClock, CanBeReplacedAndRestored)
{
    // The source is shared by the whole process. Both readings come from it, the second as a
    // double.
    MillisecondClock::setSource (fixedTime);
    EXPECT_EQ (MillisecondClock::now(), 123456u);
    EXPECT_EQ (MillisecondClock::nowHiRes(), 123456.0);

    // A null source brings back the real clock. The reading is then held between two of the
    // framework's counter, as its exact value cannot be known.
    MillisecondClock::setSource (nullptr);
    const auto before = juce::Time::getMillisecondCounter();
    const auto now = MillisecondClock::now();
    EXPECT_GE (now, before);
    EXPECT_LE (now, juce::Time::getMillisecondCounter());
}

namespace
{
    /** Every folder the console keeps files in, by name. */
    std::vector<std::pair<const char*, juce::File>> everyFolder()
    {
        // expectEverythingIn looks at nothing but this list, so a folder added to AppFolders has
        // to be added here to be checked. The names serve the failure messages.
        return { { "appData", AppFolders::appData() },     { "documents", AppFolders::documents() },
                 { "userDocuments", AppFolders::userDocuments() }, { "desktop", AppFolders::desktop() },
                 { "music", AppFolders::music() },         { "presets", AppFolders::presets() },
                 { "sessions", AppFolders::sessions() },   { "recordings", AppFolders::recordings() },
                 { "home", AppFolders::home() },           { "settings", SettingsFile::defaultLocation() } };
    }

    void expectEverythingIn (const juce::File& standIn)
    {
        for (const auto& [what, folder] : everyFolder())
            EXPECT_TRUE (folder == standIn || folder.isAChildOf (standIn)) << what << ": " << folder.getFullPathName();

        EXPECT_EQ (AppFolders::appData(), standIn);
        EXPECT_EQ (AppFolders::recordings(), standIn.getChildFile ("Recordings"));
        EXPECT_EQ (AppFolders::sessions(), standIn.getChildFile ("Sessions"));
        EXPECT_EQ (SettingsFile::defaultLocation(), standIn.getChildFile ("settings.xml"));
    }

    mode_t modeOf (const juce::File& folder)
    {
        // lstat reports on a link itself and not on its target, so a link to a private folder does
        // not pass for one. A failed call gives 0, which no caller's comparison with 0700 accepts.
        struct stat info {};
        return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode : 0;
    }
}

// With HOME named in Latin-1 the framework's home reads as the account's, or as nothing, and every
// folder hung off "/": settings at /.config/Zembrax, recordings at /Documents/Zembrax/Recordings.
TEST (AppFolders, WithoutAHomeThatCanBeNamedEverythingIsKeptInAFolderOfTheUsersOwn)
{
    Latin1Home latin1;

    struct Case
    {
        const char* what;
        std::string home;
        juce::String why;
    };

    const Case cases[] {
        { "HOME in Latin-1", latin1.homeBytes(), "HOME, " + latin1.shownHome() + ", is not named in UTF-8" },
        { "HOME empty", "", "HOME is set, but to no folder" },
        { "HOME not a full path", "music", "HOME, \"music\", is not a full path" },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        latin1.environment.set ("HOME", test.home);

        EXPECT_EQ (AppFolders::whyNoHome(), test.why);
        EXPECT_EQ (AppFolders::standIn(), latin1.standIn());
        expectEverythingIn (latin1.standIn());
        EXPECT_TRUE (latin1.standIn().isDirectory());
        // The mask drops the file type bits that st_mode also holds, leaving the permissions:
        // everything for the owner, nothing for others.
        EXPECT_EQ (modeOf (latin1.standIn()) & 0777, 0700u);

        // Written through the one helper, the settings land there.
        ASSERT_TRUE (SettingsFile::update (SettingsFile::defaultLocation(), [] (juce::XmlElement& root) { root.setAttribute ("uiTheme", "Carbon"); }));
        EXPECT_TRUE (latin1.standIn().getChildFile ("settings.xml").existsAsFile());
        // Removed so that the next case cannot find this file and pass without having written its
        // own.
        latin1.standIn().getChildFile ("settings.xml").deleteFile();
    }

    // A home that can be named is the home, as before.
    latin1.environment.set ("HOME", TestEnvironment::home().getFullPathName().toStdString());
    EXPECT_TRUE (AppFolders::whyNoHome().isEmpty());
    EXPECT_EQ (AppFolders::home(), TestEnvironment::home());
    EXPECT_EQ (AppFolders::appData(), TestEnvironment::home().getChildFile (".config/Zembrax"));

    // With HOME unset, the account's own home, named in UTF-8 here.
    latin1.environment.unset ("HOME");
    // With no HOME the user's entry in the account database decides, and its folder is what home
    // must return.
    const auto* account = ::getpwuid (::getuid());
    ASSERT_NE (account, nullptr);
    EXPECT_TRUE (AppFolders::whyNoHome().isEmpty());
    EXPECT_EQ (AppFolders::home(), juce::File (juce::String::fromUTF8 (account->pw_dir)));
}

TEST (AppFolders, WithoutARuntimeFolderOfItsOwnTheStandInIsAPrivateFolderInTheTemporaryOne)
{
    Latin1Home latin1;
    const auto temp = TestEnvironment::makeTempFolder ("tmp");
    latin1.environment.set ("TMPDIR", temp.getFullPathName().toStdString());
    // The user's number is part of the name: for user 1000 it is Zembrax-1000.
    const auto expected = temp.getChildFile ("Zembrax-" + juce::String ((int) ::getuid()));

    // No runtime folder, and runtime folders that are not the user's alone.
    const auto shared = TestEnvironment::makeTempFolder ("shared-runtime");
    // chmod is not subject to the umask, so the folder surely ends up open to everyone.
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0777), 0);
    const auto linked = TestEnvironment::makeTempFolder ("runtime-link").getChildFile ("link");
    ASSERT_TRUE (linked.getParentDirectory().getChildFile ("target").createDirectory());
    // A relative link target is resolved from the folder holding the link, so this leads to the
    // target folder made just above.
    ASSERT_EQ (::symlink ("target", linked.getFullPathName().toRawUTF8()), 0);

    for (const auto* runtime : { (const char*) nullptr, "relative/run", shared.getFullPathName().toRawUTF8(),
                                 linked.getFullPathName().toRawUTF8() })
    {
        SCOPED_TRACE (runtime != nullptr ? runtime : "unset");
        if (runtime != nullptr)
            latin1.environment.set ("XDG_RUNTIME_DIR", runtime);
        else
            latin1.environment.unset ("XDG_RUNTIME_DIR");

        EXPECT_EQ (AppFolders::standIn(), expected);
        expectEverythingIn (expected);
        EXPECT_EQ (modeOf (expected) & 0777, 0700u);
    }

    // Being passed over also means being left alone: nothing was made in the shared folder, nor
    // through the link in its target.
    EXPECT_FALSE (shared.getChildFile ("Zembrax").exists());
    EXPECT_FALSE (linked.getParentDirectory().getChildFile ("target/Zembrax").exists());
}

TEST (AppFolders, AStandInThatAnotherUserCouldHaveMadeIsPassedOverForAFreshOne)
{
    Latin1Home latin1;
    latin1.environment.unset ("XDG_RUNTIME_DIR");
    const auto temp = TestEnvironment::makeTempFolder ("tmp");
    latin1.environment.set ("TMPDIR", temp.getFullPathName().toStdString());
    const auto usual = temp.getChildFile ("Zembrax-" + juce::String ((int) ::getuid()));
    const auto elsewhere = TestEnvironment::makeTempFolder ("elsewhere");

    struct Case
    {
        const char* what;
        std::function<bool()> arrange;
    };

    // Each arrangement occupies the usual name in another way and needs it free beforehand. The
    // umask may take bits from the mode given to mkdir, so the folder is opened up by a separate
    // chmod.
    const Case cases[] {
        { "a link to another folder", [&] { return ::symlink (elsewhere.getFullPathName().toRawUTF8(), usual.getFullPathName().toRawUTF8()) == 0; } },
        { "a folder anyone can write into", [&] { return ::mkdir (usual.getFullPathName().toRawUTF8(), 0700) == 0 && ::chmod (usual.getFullPathName().toRawUTF8(), 0777) == 0; } },
        { "a file", [&] { return usual.replaceWithText ("not a folder"); } },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        ASSERT_TRUE (test.arrange());

        const auto standIn = AppFolders::standIn();
        EXPECT_EQ (standIn.getParentDirectory(), temp);
        // The fresh folder keeps the usual name as its start, followed by a dash and an ending of
        // its own.
        EXPECT_TRUE (standIn.getFileName().startsWith (usual.getFileName() + "-")) << standIn.getFullPathName();
        EXPECT_EQ (modeOf (standIn) & 0777, 0700u);
        // The usual name is still taken at this second call, so the first choice must be
        // remembered; a new folder at each call would scatter the files.
        EXPECT_EQ (AppFolders::standIn(), standIn) << "the same for the rest of the run";
        expectEverythingIn (standIn);

        // Counted while the link still stands: anything written through it would show up here. Of
        // the two calls that follow, unlink clears a link or a file and rmdir a folder, which
        // frees the name for the next case.
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        ::unlink (usual.getFullPathName().toRawUTF8());
        ::rmdir (usual.getFullPathName().toRawUTF8());
    }
}

// A full temporary folder takes no fresh folder either. What stands in then must be a place no
// other user can have put a folder or a link of theirs at beforehand.
TEST (AppFolders, WithoutRoomForAFreshStandInNothingGoesWhereAnotherUserCouldLeadIt)
{
    Latin1Home latin1;
    latin1.environment.unset ("XDG_RUNTIME_DIR");
    const auto temp = TestEnvironment::makeTempFolder ("tmp");
    const auto elsewhere = TestEnvironment::makeTempFolder ("elsewhere");

    // Room for the folder's own entry and the two links below, and for nothing more.
    if (::mount ("tmpfs", temp.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,nr_inodes=3,mode=0777") != 0)
        GTEST_SKIP() << "mounting a file system needs root";

    // From here on the path leads to the mounted file system and no longer to the folder beneath
    // it.
    latin1.environment.set ("TMPDIR", temp.getFullPathName().toStdString());
    const auto usual = temp.getChildFile ("Zembrax-" + juce::String ((int) ::getuid()));

    // The two links use up the last entries, so no folder can be made in here any more. From the
    // mount to the unmount the checks are EXPECT, because a failed ASSERT would return at once and
    // leave the file system mounted.
    for (const auto& name : { usual.getFileName(), usual.getFileName() + "-unmade" })
        EXPECT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), temp.getChildFile (name).getFullPathName().toRawUTF8()), 0) << name;

    // The path returned lies outside the temporary folder and cannot be written to: saving
    // settings and creating the recordings folder both have to fail, and nothing may arrive where
    // the links lead.
    const auto standIn = AppFolders::standIn();
    EXPECT_FALSE (standIn.isAChildOf (temp)) << standIn.getFullPathName();
    EXPECT_FALSE (SettingsFile::defaultLocation().replaceWithText ("<settings/>"));
    EXPECT_FALSE (AppFolders::recordings().createDirectory());
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    ::umount2 (temp.getFullPathName().toRawUTF8(), MNT_DETACH);
}
