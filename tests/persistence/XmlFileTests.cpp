/*
 * Checks how files are replaced, updated and backed up without losing what the user had. Each test
 * sets up a state on disk, such as links, a second hard link, a locked folder, a tight size limit
 * or a very long name, then calls XmlFile and looks at contents, permissions, links and leftover
 * temporaries. Helpers such as UnwritableFolder and FileSizeLimit hold their condition for as long
 * as they live, so the blocks around them matter. The umask and the process name belong to the
 * whole process, and the tests that change them put them back at the end.
 */
#include "persistence/XmlFile.h"
#include "support/FileSizeLimit.h"
#include "support/MalformedNames.h"
#include "support/SmallDisk.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"
#include "support/UnwritableFolder.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
    // Looks in the folder itself and not below it, and finds folders as well as files. Entries
    // that a test made itself under such a name are counted too.
    juce::Array<juce::File> temporariesIn (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.tmp");
    }

    // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
    // bits. stat follows links, so a link is answered for by its target. If the call fails, the
    // zeroed struct gives 0, which matches none of the modes expected in these tests.
    mode_t permissionsOf (const juce::File& file)
    {
        struct stat status {};
        ::stat (file.getFullPathName().toRawUTF8(), &status);
        return status.st_mode & 07777;
    }
}

TEST (XmlFile, ReplacesTheTargetAndLeavesNoTemporary)
{
    const auto file = TestEnvironment::makeTempFolder ("xmlfile").getChildFile ("a.xml");
    ASSERT_TRUE (file.replaceWithText ("old"));

    ASSERT_TRUE (XmlFile::replaceWithText (file, "new"));
    EXPECT_EQ (file.loadFileAsString(), "new");
    EXPECT_TRUE (temporariesIn (file.getParentDirectory()).isEmpty());

    // A file the user keeps private stays private when it is replaced.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (XmlFile::replaceWithText (file, "newer"));
    EXPECT_EQ (file.loadFileAsString(), "newer");
    EXPECT_EQ (permissionsOf (file), (mode_t) 0600);
}

TEST (XmlFile, AFailedWriteKeepsTheOldFile)
{
    const auto folder = TestEnvironment::makeTempFolder ("xmlfile");
    const auto file = folder.getChildFile ("a.xml");
    ASSERT_TRUE (file.replaceWithText ("old"));

    {
        // Locks the folder and not the file. Replacing a file needs a new entry beside it, so this
        // is enough to make the write fail. The lock ends with the block, before the contents are
        // checked.
        UnwritableFolder readOnly (folder);
        EXPECT_FALSE (XmlFile::replaceWithText (file, "new"));
    }
    EXPECT_EQ (file.loadFileAsString(), "old");
    EXPECT_TRUE (temporariesIn (folder).isEmpty());

    // A folder in the target's place is refused and stays a folder.
    EXPECT_FALSE (XmlFile::replaceWithText (folder, "new"));
    EXPECT_TRUE (folder.isDirectory());
}

TEST (XmlFile, UpdateKeepsAForeignOrCorruptFileAsBackup)
{
    const auto folder = TestEnvironment::makeTempFolder ("xmlfile");

    // In order: a well-formed document with another root, one cut off inside its tag, and one
    // whose root differs from "Mine" in case alone. All three count as not ours.
    for (const juce::String old : { "<Other a=\"1\"/>", "<Mine a=\"1\"", "<mine a=\"1\"/>" })
    {
        const auto file = folder.getChildFile ("m.xml");
        // The rounds share one file name. Without this, a backup left by the round before could
        // stand in for one that this round failed to make.
        file.getSiblingFile ("m.xml.bak").deleteFile();
        ASSERT_TRUE (file.replaceWithText (old));

        ASSERT_TRUE (XmlFile::update (file, "Mine", [] (juce::XmlElement& root) { root.setAttribute ("b", 2); }));
        EXPECT_EQ (file.getSiblingFile ("m.xml.bak").loadFileAsString(), old);
        // The whole text is compared, so this also fixes the blank line after the declaration and
        // the CRLF line ends, and shows that the old attribute a is gone.
        EXPECT_EQ (file.loadFileAsString(),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Mine b=\"2\"/>\r\n");
    }
}

namespace
{
    struct OldPair
    {
        // The folder must stay declared before the two files: members are initialised in this
        // order, and both paths are built from it.
        juce::File folder, first, second;

        explicit OldPair (const juce::String& name)
            : folder (TestEnvironment::makeTempFolder (name)),
              first (folder.getChildFile ("Set_midi.xml")),
              second (folder.getChildFile ("Set.zbx"))
        {
            first.replaceWithText ("old mappings");
            second.replaceWithText ("old session");
        }

        XmlFile::Outcome replace() const
        {
            // The order matters: the small file is prepared before the large one, so a test can
            // let the second fail when the first is ready. The sizes matter too: "new mappings" is
            // 12 bytes, while 1000 times the 12 bytes of "new session " is 12000.
            return XmlFile::replaceTogether ({ { first, "new mappings" }, { second, juce::String::repeatedString ("new session ", 1000) } });
        }

        // Holds when both files have their old contents and no temporary is left. Checking just
        // the file that failed would miss a half-replaced pair.
        bool unchanged() const
        {
            return first.loadFileAsString() == "old mappings" && second.loadFileAsString() == "old session"
                && temporariesIn (folder).isEmpty();
        }
    };
}

TEST (XmlFile, FilesReplacedTogetherAllChangeOrNoneDoes)
{
    {
        const OldPair pair ("together");
        const auto outcome = pair.replace();
        EXPECT_TRUE (outcome.written);
        EXPECT_EQ (pair.first.loadFileAsString(), "new mappings");
        EXPECT_TRUE (pair.second.loadFileAsString().startsWith ("new session"));
        EXPECT_TRUE (temporariesIn (pair.folder).isEmpty());
    }

    {
        // The second file is linked to a place whose folder cannot be made: the first, already
        // written to its temporary, stays old.
        const OldPair pair ("together");
        // A plain file stands where the link's path needs a folder, so neither that folder nor
        // anything in it can be made.
        const auto blocker = TestEnvironment::makeTempFolder ("together-elsewhere").getChildFile ("a file");
        ASSERT_TRUE (blocker.replaceWithText ("in the way"));
        ASSERT_TRUE (pair.second.deleteFile());
        ASSERT_NE (SpecialFiles::makeLink (pair.second, blocker.getChildFile ("Set.zbx").getFullPathName()), juce::File());
        const auto outcome = pair.replace();
        EXPECT_FALSE (outcome.written);
        // The failure is reported under the path the caller passed, which is the link, and not
        // under the place it points to.
        EXPECT_EQ (outcome.failedFile, pair.second);
        EXPECT_EQ (outcome.reason, "the folder could not be made");
        EXPECT_TRUE (pair.second.isSymbolicLink());
        EXPECT_EQ (pair.first.loadFileAsString(), "old mappings");
        EXPECT_TRUE (temporariesIn (pair.folder).isEmpty());
    }

    {
        const OldPair pair ("together");
        // The limit lies between the two sizes: the first file's 12 bytes fit under 4000 and the
        // second's 12000 do not. The first must then be given up as well.
        FileSizeLimit fullDisk (4000);
        const auto outcome = pair.replace();
        EXPECT_FALSE (outcome.written);
        EXPECT_EQ (outcome.failedFile, pair.second);
        EXPECT_EQ (outcome.reason, "the file is larger than the system allows");
        EXPECT_TRUE (pair.unchanged());
    }

    {
        const OldPair pair ("together");
        // Carries the reason out of the inner block, so that it is compared once the folder can be
        // written again.
        juce::String reason;
        {
            UnwritableFolder readOnly (pair.folder);
            const auto outcome = pair.replace();
            EXPECT_FALSE (outcome.written);
            // Neither file can be written here, and the one reported is the first in the list.
            EXPECT_EQ (outcome.failedFile, pair.first);
            reason = outcome.reason;
        }
        EXPECT_EQ (reason, "the folder is not writable");
        EXPECT_TRUE (pair.unchanged());
    }
}

TEST (XmlFile, WritesThroughALinkToTheFileItNamesAndKeepsTheLink)
{
    // How the link names its file: whole path, from the link's folder, through a second link,
    // or a file that is not there yet.
    struct Case { const char* what; bool relative; bool chained; bool targetExists; };
    const Case cases[] = {
        { "absolute", false, false, true },
        { "relative", true, false, true },
        { "chained", false, true, true },
        { "dangling", false, false, false },
        { "dangling relative", true, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto configFolder = TestEnvironment::makeTempFolder ("link-config");
        const auto dotfiles = TestEnvironment::makeTempFolder ("link-dotfiles");
        const auto real = dotfiles.getChildFile ("settings.xml");

        if (c.targetExists)
            ASSERT_TRUE (real.replaceWithText ("old"));

        // A relative link is resolved from the folder that holds it, so ".." leaves configFolder
        // and the rest enters dotfiles. This needs the two temporary folders to lie side by side.
        auto named = c.relative ? "../" + dotfiles.getFileName() + "/settings.xml" : real.getFullPathName();

        // Puts a second link in between: the settings link then names current.xml, which names the
        // real file. A writer that followed one step only would replace current.xml.
        if (c.chained)
            named = SpecialFiles::makeLink (dotfiles.getChildFile ("current.xml"), named).getFullPathName();

        const auto link = SpecialFiles::makeLink (configFolder.getChildFile ("settings.xml"), named);
        ASSERT_TRUE (link.isSymbolicLink());

        // Two saves, because for a dangling link the first has to make the target and the second
        // finds it there.
        for (const juce::String text : { "new", "newer" })
        {
            ASSERT_TRUE (XmlFile::replaceWithText (link, text));
            EXPECT_TRUE (link.isSymbolicLink()) << "the link is still a link";
            EXPECT_EQ (real.loadFileAsString(), text) << "the file it names is written";
        }

        // Both folders are searched, since a temporary could have been made beside the link or
        // beside the file it names.
        EXPECT_TRUE (temporariesIn (configFolder).isEmpty());
        EXPECT_TRUE (temporariesIn (dotfiles).isEmpty());

        // By now the file holds the bare word "newer", which is not XML, so this update starts
        // from an empty root, again through the link.
        ASSERT_TRUE (XmlFile::update (link, "Mine", [] (juce::XmlElement& root) { root.setAttribute ("b", 2); }));
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_TRUE (real.loadFileAsString().contains ("<Mine b=\"2\"/>"));
    }
}

TEST (XmlFile, ALinkIntoAFolderThatCannotBeWrittenFailsAndLeavesBothAlone)
{
    const auto configFolder = TestEnvironment::makeTempFolder ("link-config");
    const auto locked = TestEnvironment::makeTempFolder ("link-locked");
    const auto real = locked.getChildFile ("settings.xml");
    ASSERT_TRUE (real.replaceWithText ("old"));
    const auto link = SpecialFiles::makeLink (configFolder.getChildFile ("settings.xml"), real.getFullPathName());

    {
        // Only the real file's folder is locked. The link's own folder stays writable, so a writer
        // that fell back to replacing the link would succeed there and be caught by the checks
        // below.
        UnwritableFolder readOnly (locked);
        EXPECT_FALSE (XmlFile::replaceWithText (link, "new"));
        EXPECT_FALSE (XmlFile::replaceTogether ({ { link, "new" } }).written);
    }

    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getNativeLinkedTarget(), real.getFullPathName());
    EXPECT_EQ (real.loadFileAsString(), "old");
    EXPECT_TRUE (temporariesIn (configFolder).isEmpty());
    EXPECT_TRUE (temporariesIn (locked).isEmpty());

    // Links that lead round in a circle are never replaced by a file.
    const auto loopA = configFolder.getChildFile ("a.xml"), loopB = configFolder.getChildFile ("b.xml");
    // Each link names the other, so following them never arrives at a file.
    SpecialFiles::makeLink (loopA, loopB.getFullPathName());
    SpecialFiles::makeLink (loopB, loopA.getFullPathName());
    EXPECT_FALSE (XmlFile::replaceWithText (loopA, "new"));
    EXPECT_EQ (XmlFile::replaceTogether ({ { loopA, "new" } }).reason, "its links lead round in a circle");
    EXPECT_TRUE (loopA.isSymbolicLink() && loopB.isSymbolicLink());
}

TEST (XmlFile, ALinkToANameThatIsNotUtf8IsNeverWrittenOver)
{
    const auto folder = TestEnvironment::makeTempFolder ("link-bytes");
    const auto link = folder.getChildFile ("settings.xml");

    for (const auto& bad : MalformedNames::all())
    {
        SCOPED_TRACE (bad.what);
        // Made with the system call, so that the bytes of the name reach the disk exactly as they
        // are and not by way of a juce::String.
        ASSERT_EQ (::symlink (bad.bytes.c_str(), link.getFullPathName().toRawUTF8()), 0);

        EXPECT_FALSE (XmlFile::replaceWithText (link, "new"));
        EXPECT_FALSE (XmlFile::update (link, "Mine", [] (juce::XmlElement&) {}));
        EXPECT_EQ (XmlFile::replaceTogether ({ { link, "new" } }).reason, "it links to a name that is not UTF-8");

        // lstat looks at the link itself, where stat would follow it to a name that need not
        // exist.
        struct stat status {};
        ASSERT_EQ (::lstat (link.getFullPathName().toRawUTF8(), &status), 0);
        EXPECT_TRUE (S_ISLNK (status.st_mode)) << "the link is still a link";
        EXPECT_TRUE (temporariesIn (folder).isEmpty());
        // symlink fails if the name is taken, so the link has to go before the next round. unlink
        // removes the link and not what it points to.
        ASSERT_EQ (::unlink (link.getFullPathName().toRawUTF8()), 0);
    }
}

TEST (XmlFile, TheUsersMaskIsReadWhateverTheProcessIsCalled)
{
    // The system lists the process's name first in what tells its mask, cut to 15 bytes
    // wherever that falls.
    char previousName[17] {};
    // The system writes at most 16 bytes here, the end mark included, so the buffer of 17 has room
    // to spare.
    ASSERT_EQ (::prctl (PR_GET_NAME, previousName), 0);
    const auto previousMask = ::umask (027);
    const auto folder = TestEnvironment::makeTempFolder ("xmlfile-name");

    for (const auto& bad : MalformedNames::all())
    {
        SCOPED_TRACE (bad.what);
        // The cut counts bytes and not characters, so a name may end in the middle of a UTF-8
        // sequence.
        const auto name = bad.bytes.substr (0, 15);
        ASSERT_EQ (::prctl (PR_SET_NAME, name.c_str()), 0);

        const auto file = folder.getChildFile ("new.xml");
        ASSERT_TRUE (XmlFile::replaceWithText (file, "new"));
        // The usual 0644 less the mask 027 gives 0640: the group's write bit was not set to begin
        // with, and the read bit for others is taken away. A mask that was not read would show as
        // another mode.
        EXPECT_EQ (permissionsOf (file), (mode_t) 0640);
        // The file has to be new in each round, because replacing an existing file keeps that
        // file's mode and the mask would have no part in it.
        ASSERT_TRUE (file.deleteFile());
    }

    ::umask (previousMask);
    ::prctl (PR_SET_NAME, previousName);
}

TEST (XmlFile, WhatTheUserKeepsUnderATemporaryLookingNameIsNeverTouched)
{
    const auto folder = TestEnvironment::makeTempFolder ("xmlfile");
    const auto file = folder.getChildFile ("a.xml");
    const auto usersFile = folder.getChildFile ("a.xml.tmp");
    const auto usersFolder = folder.getChildFile ("b.xml.tmp");
    ASSERT_TRUE (usersFile.replaceWithText ("the user's notes"));
    ASSERT_TRUE (usersFolder.createDirectory());

    ASSERT_TRUE (XmlFile::replaceWithText (file, "new"));
    ASSERT_TRUE (XmlFile::replaceTogether ({ { folder.getChildFile ("b.xml"), "b" }, { file, "newer" } }).written);

    EXPECT_EQ (file.loadFileAsString(), "newer");
    EXPECT_EQ (usersFile.loadFileAsString(), "the user's notes");
    EXPECT_TRUE (usersFolder.isDirectory());
    // These two are the user's own file and folder. A larger number would mean that a temporary
    // was left behind, a smaller one that something of the user's was removed.
    EXPECT_EQ (temporariesIn (folder).size(), 2);
}

TEST (XmlFile, ANewFileGetsTheUsualPermissionsLessTheUsersMask)
{
    const auto folder = TestEnvironment::makeTempFolder ("xmlfile");
    // umask returns the old mask as it sets a new one. The value given here does not matter to the
    // rounds below, which each set their own.
    const auto previousMask = ::umask (022);

    // Each expected mode is 0644 with the mask's bits taken away: 077 removes all access for group
    // and others and leaves 0600. The last row shows that the starting point is 0644 and not 0666,
    // since even an empty mask gives nobody else write access.
    const struct { mode_t mask, expected; } cases[] { { 077, 0600 }, { 027, 0640 }, { 022, 0644 }, { 0, 0644 } };

    for (const auto& c : cases)
    {
        ::umask (c.mask);
        // The mask goes into the name in decimal, so 077 gives "new63.xml". Each round thus has a
        // file that does not exist yet, which is needed for the mask to count at all.
        const auto file = folder.getChildFile ("new" + juce::String (c.mask) + ".xml");

        EXPECT_TRUE (XmlFile::replaceWithText (file, "new"));
        EXPECT_EQ (permissionsOf (file), c.expected) << "mask " << std::oct << c.mask;

        const auto together = folder.getChildFile ("together" + juce::String (c.mask) + ".xml");
        EXPECT_TRUE (XmlFile::replaceTogether ({ { together, "new" } }).written);
        EXPECT_EQ (permissionsOf (together), c.expected) << "mask " << std::oct << c.mask;
    }

    ::umask (previousMask);
}

namespace
{
    /** Written straight to the file: the framework's replaceWithText goes through a temporary
        whose longer name a long file name leaves no room for. */
    bool writeStraight (const juce::File& file, const juce::String& text)
    {
        juce::FileOutputStream out (file);
        // JUCE opens an existing file with the position at its end, so the stream goes back to the
        // start and is cut there before writing. The flags ask for UTF-8 without a byte order
        // mark, and the null pointer leaves line ends as they are. The chain stops at the first
        // step that fails.
        return out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.writeText (text, false, false, nullptr);
    }

    // Two names with the same inode number on one disk are the same file. A file put in place by
    // renaming another over it would show a new number.
    ino_t inodeOf (const juce::File& file)
    {
        struct stat status {};
        ::stat (file.getFullPathName().toRawUTF8(), &status);
        return status.st_ino;
    }

    /** The three roads a user's file is written by, each writing `text` to `target`. */
    struct WriteRoad
    {
        const char* name;
        // Returns whether the write was reported as done.
        std::function<bool (const juce::File& target, const juce::String& text)> write;
    };

    // The roads do not leave the same bytes: two write the text as it is, and "updated" stores it,
    // escaped, in an attribute. Tests that go through all of them therefore look for words in the
    // file and do not compare the whole of it.
    const WriteRoad writeRoads[] = {
        { "replaced", [] (const juce::File& f, const juce::String& text) { return XmlFile::replaceWithText (f, text); } },
        { "updated", [] (const juce::File& f, const juce::String& text)
          {
              return XmlFile::update (f, "Root", [&text] (juce::XmlElement& root) { root.setAttribute ("v", text); });
          } },
        { "replaced together", [] (const juce::File& f, const juce::String& text)
          {
              // The target comes first and a small companion file second, in the same folder, so
              // the group road also covers a pair in which only one file has special needs.
              return XmlFile::replaceTogether ({ { f, text }, { f.getSiblingFile ("second.xml"), text } }).written;
          } },
    };
}

TEST (XmlFile, AFileWithOtherNamesIsWrittenInPlaceSoEveryNameSeesTheNewContents)
{
    for (const auto& road : writeRoads)
    {
        SCOPED_TRACE (road.name);
        const auto folder = TestEnvironment::makeTempFolder ("hardlink");
        const auto file = folder.getChildFile ("settings.xml");
        const auto otherName = folder.getChildFile ("dotfiles-settings.xml");
        ASSERT_TRUE (file.replaceWithText ("<Root v=\"old\"/>"));
        ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);
        // Taken before the first write, to tell a write into the same file from a replacement by a
        // new one.
        const auto inode = inodeOf (file);

        ASSERT_TRUE (road.write (file, "<Root v=\"new, and longer than before\"/>"));
        EXPECT_EQ (inodeOf (file), inode);
        // The two names are compared with each other, because the exact contents depend on the
        // road. A replacement by renaming would leave otherName with the old text.
        EXPECT_EQ (otherName.loadFileAsString(), file.loadFileAsString());
        EXPECT_TRUE (file.loadFileAsString().contains ("new, and longer than before"));
        EXPECT_TRUE (temporariesIn (folder).isEmpty());

        // Shorter contents leave nothing of the old ones behind.
        ASSERT_TRUE (road.write (file, "<Root v=\"s\"/>"));
        EXPECT_EQ (otherName.loadFileAsString(), file.loadFileAsString());
        EXPECT_FALSE (file.loadFileAsString().contains ("longer"));
    }
}

TEST (XmlFile, AHardLinkedFileThatCannotTakeItsNewContentsKeepsItsOldOnes)
{
    const auto folder = TestEnvironment::makeTempFolder ("hardlink-full");
    const auto file = folder.getChildFile ("session.zbx");
    const auto otherName = folder.getChildFile ("backup-name.zbx");
    const juce::String old ("<Root v=\"old\"/>");
    ASSERT_TRUE (file.replaceWithText (old));
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);

    {
        FileSizeLimit fullDisk (4000);
        EXPECT_FALSE (XmlFile::replaceWithText (file, juce::String::repeatedString ("x", 8000)));
    }
    EXPECT_EQ (file.loadFileAsString(), old);
    EXPECT_EQ (otherName.loadFileAsString(), old);
    EXPECT_TRUE (temporariesIn (folder).isEmpty());
}

// The file size limit above stops the temporary already; on a disk that takes the temporary but
// not the same bytes again, it is the write in place that fails, halfway, and is undone.
TEST (XmlFile, AHardLinkedFileWhoseWriteInPlaceFillsTheDiskGetsItsOldBytesBack)
{
    SmallDisk disk (2);
    // Mounting needs rights that an ordinary run does not have, so the test is then reported as
    // skipped and not as failed.
    if (! disk.isMounted())
        GTEST_SKIP() << "mounting a small disk needs root";

    const auto file = disk.folder().getChildFile ("session.zbx");
    const auto otherName = disk.folder().getChildFile ("backup-name.zbx");
    const juce::String old ("<Root v=\"old\"/>");
    ASSERT_TRUE (file.replaceWithText (old));
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);

    // Room for the new contents once, not twice.
    struct statvfs space {};
    ASSERT_EQ (::statvfs (disk.folder().getFullPathName().toRawUTF8(), &space), 0);
    const auto room = (size_t) space.f_bavail * space.f_bsize;
    // Three quarters of the free space fits once and leaves a quarter, too little for a second
    // copy. With 1000000 bytes free the text is 750000 long, and the temporary leaves about
    // 250000.
    const auto text = juce::String::repeatedString ("x", (int) (room * 3 / 4));

    EXPECT_FALSE (XmlFile::replaceWithText (file, text));
    EXPECT_EQ (file.loadFileAsString(), old);
    EXPECT_EQ (otherName.loadFileAsString(), old);
    EXPECT_TRUE (temporariesIn (disk.folder()).isEmpty());

    // And with the room back, the same save goes through to both names.
    ASSERT_TRUE (XmlFile::replaceWithText (file, "<Root v=\"new\"/>"));
    EXPECT_EQ (otherName.loadFileAsString(), "<Root v=\"new\"/>");
}

TEST (XmlFile, ANameTooLongForTheTemporarysSuffixStillSaves)
{
    // 83 CJK characters of three bytes each and ".xml": 253 bytes, within a folder entry's 255,
    // leaving no room for ".XXXXXX.tmp" or ".bak".
    juce::String name;
    for (int i = 0; i < 83; ++i)
        name += juce::String::charToString ((juce::juce_wchar) (0x4e00 + i));
    name += ".xml";
    // The cases below rest on this length. Adding the 11 bytes of ".XXXXXX.tmp" would make 264 and
    // ".bak" would make 257, both over the 255 a name may have.
    ASSERT_EQ (name.getNumBytesAsUTF8(), (size_t) 253);

    for (const auto& road : writeRoads)
    {
        SCOPED_TRACE (road.name);
        const auto folder = TestEnvironment::makeTempFolder ("longname");
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (writeStraight (file, "<Root v=\"old\"/>"));

        ASSERT_TRUE (road.write (file, "<Root v=\"new\"/>"));
        EXPECT_TRUE (file.loadFileAsString().contains ("new"));
        EXPECT_TRUE (temporariesIn (folder).isEmpty());
    }

    // A corrupt file of that name is kept beside it under a name cut to fit, before it is replaced.
    const auto folder = TestEnvironment::makeTempFolder ("longname-corrupt");
    const auto file = folder.getChildFile (name);
    ASSERT_TRUE (writeStraight (file, "<Root"));
    ASSERT_TRUE (XmlFile::update (file, "Root", [] (juce::XmlElement& root) { root.setAttribute ("v", "fresh"); }));
    const auto backup = XmlFile::backupOf (file);
    EXPECT_LE (backup.getFileName().getNumBytesAsUTF8(), (size_t) 255);
    EXPECT_TRUE (backup.getFileName().endsWith (".bak"));
    // Characters are counted here, not bytes: 80 of the 83 come to 240 bytes, which leaves 15 for
    // the rest of the backup's name. Its start must still show which file it belongs to.
    EXPECT_TRUE (backup.getFileName().startsWith (name.substring (0, 80)));
    EXPECT_EQ (backup.loadFileAsString(), "<Root");
    EXPECT_TRUE (file.loadFileAsString().contains ("fresh"));

}

// Two long names alike up to where they are cut, and a user's file of 255 bytes ending in ".bak"
// that both once cut to: each keeps a backup of its own, and the user's file is never written over.
TEST (XmlFile, LongNamesAlikeUpToTheCutKeepBackupsOfTheirOwn)
{
    juce::String base;
    for (int i = 0; i < 83; ++i)
        base += juce::String::charToString ((juce::juce_wchar) (0x4e00 + i));

    const auto folder = TestEnvironment::makeTempFolder ("longname-backups");
    // The base is 249 bytes, and "ab.bak" makes it 255. Either name below, cut to 251 bytes to
    // make room for ".bak", would come to exactly this one, so a plain cut would hit the user's
    // file.
    const auto usersFile = folder.getChildFile (base + "ab.bak");
    const auto first = folder.getChildFile (base + "ab1.x");
    const auto second = folder.getChildFile (base + "ab2.x");
    ASSERT_EQ (usersFile.getFileName().getNumBytesAsUTF8(), (size_t) 255);
    ASSERT_TRUE (writeStraight (usersFile, "the user's own"));

    for (const auto& file : { first, second })
    {
        SCOPED_TRACE (file.getFileName().getLastCharacters (6));
        // The tag is never closed, so the file does not parse and needs a backup. Its own name is
        // part of the contents, so a backup that got the other file's bytes would be noticed.
        ASSERT_TRUE (writeStraight (file, "<Root " + file.getFileName()));
        const auto before = file.loadFileAsString();

        ASSERT_TRUE (XmlFile::update (file, "Root", [] (juce::XmlElement& root) { root.setAttribute ("v", "fresh"); }));
        const auto backup = XmlFile::backupOf (file);
        EXPECT_NE (backup, file);
        EXPECT_LE (backup.getFileName().getNumBytesAsUTF8(), (size_t) 255);
        EXPECT_TRUE (backup.getFileName().endsWith (".bak"));
        EXPECT_EQ (backup.loadFileAsString(), before);
    }

    EXPECT_NE (XmlFile::backupOf (first), XmlFile::backupOf (second));
    EXPECT_NE (XmlFile::backupOf (first), usersFile);
    EXPECT_NE (XmlFile::backupOf (second), usersFile);
    EXPECT_EQ (usersFile.loadFileAsString(), "the user's own");
}

// What has a backup's name and cannot be an older copy is the user's: the backup is not made, and
// the file it would have kept is not written over either.
TEST (XmlFile, ABackupNameTakenByWhatTheConsoleDidNotMakeIsLeftAlone)
{
    // The put functions return nothing because the ASSERT macros leave the function they stand in
    // with a plain return. One that fails there ends put and not the test around it.
    const struct { const char* name; std::function<void (const juce::File& backup, const juce::File& usersFile)> put; } cases[] {
        { "a folder", [] (const juce::File& backup, const juce::File&) { ASSERT_TRUE (backup.createDirectory()); } },
        { "a link to the user's file", [] (const juce::File& backup, const juce::File& usersFile)
          {
              // Writing through this link would change the user's notes, though the path written
              // to is the backup's.
              ASSERT_TRUE (SpecialFiles::makeLink (backup, usersFile.getFullPathName()).isSymbolicLink());
          } },
        { "a file with a second name", [] (const juce::File& backup, const juce::File& usersFile)
          {
              // The backup's name is here a second name of the user's file. It looks like a plain
              // file, and only its link count tells that writing into it would change notes.txt as
              // well.
              ASSERT_EQ (::link (usersFile.getFullPathName().toRawUTF8(), backup.getFullPathName().toRawUTF8()), 0);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = TestEnvironment::makeTempFolder ("backup-taken");
        const auto file = folder.getChildFile ("mappings.xml");
        const auto usersFile = folder.getChildFile ("notes.txt");
        ASSERT_TRUE (writeStraight (file, "<Root"));
        ASSERT_TRUE (writeStraight (usersFile, "the user's own"));
        c.put (XmlFile::backupOf (file), usersFile);

        EXPECT_FALSE (XmlFile::keepAsBackup (file));
        // The update has to fail along with the backup: going on would destroy the only copy of
        // the contents that could not be read.
        EXPECT_FALSE (XmlFile::update (file, "Root", [] (juce::XmlElement& root) { root.setAttribute ("v", "fresh"); }));
        EXPECT_EQ (file.loadFileAsString(), "<Root");
        EXPECT_EQ (usersFile.loadFileAsString(), "the user's own");
        EXPECT_TRUE (temporariesIn (folder).isEmpty());
    }

    // An older backup of the same file is replaced, whole, and as private as the file.
    const auto folder = TestEnvironment::makeTempFolder ("backup-again");
    const auto file = folder.getChildFile ("settings.xml");
    ASSERT_TRUE (writeStraight (file, "<Root"));
    // Set on the file alone and before the backup is made, so the 0600 checked below has to come
    // from the file, whatever mode the older copy was given.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (writeStraight (XmlFile::backupOf (file), "an older copy"));
    EXPECT_TRUE (XmlFile::keepAsBackup (file));
    EXPECT_EQ (XmlFile::backupOf (file).loadFileAsString(), "<Root");
    EXPECT_EQ (permissionsOf (XmlFile::backupOf (file)), (mode_t) 0600);
}

// Its old bytes are what a failed write in place is undone with; a file too large to hold them
// for is refused, and the reason said is that one, where a stale error told of a missing folder.
TEST (XmlFile, AHardLinkedFileTooLargeToKeepACopyOfIsRefusedForThatReason)
{
    const auto folder = TestEnvironment::makeTempFolder ("hardlink-large");
    const auto file = folder.getChildFile ("set.zbx");
    const auto otherName = folder.getChildFile ("tonight.zbx");
    const auto sidecar = folder.getChildFile ("set_midi.xml");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // Lengthens the one-byte file to 70 MiB, 73400320 bytes, without writing them; what is added
    // reads as zeros.
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), 70 * 1024 * 1024), 0);
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);

    // Leaves an unrelated error behind on purpose. A reason taken from errno without a call having
    // failed would then speak of something missing.
    errno = ENOENT;
    // The sidecar comes first and has no trouble of its own, so its absence afterwards shows that
    // one refused file holds back the whole pair.
    const auto outcome = XmlFile::replaceTogether ({ { sidecar, "<a/>" }, { file, "<b/>" } });
    EXPECT_FALSE (outcome.written);
    EXPECT_EQ (outcome.failedFile, file);
    EXPECT_EQ (outcome.reason, "its old copy could not be kept while it was replaced");
    // The size is enough to show that the file was neither cut short nor overwritten with the four
    // bytes of "<b/>".
    EXPECT_EQ (file.getSize(), 70 * 1024 * 1024);
    EXPECT_FALSE (sidecar.exists()) << "nothing of the pair is written";
    EXPECT_TRUE (temporariesIn (folder).isEmpty());
}
