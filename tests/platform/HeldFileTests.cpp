/*
 * Exercises HeldFile, which keeps a file open and still recognises and copies it after its path
 * was renamed, removed, replaced or made unreadable. A typical test makes a temporary folder,
 * holds the file while its path is good, changes the disk behind it, and then asks where the file
 * is and copies its bytes out. That order matters: a HeldFile made after the change would hold
 * another file or none. Names that are not valid UTF-8 are made with std::rename, which takes raw
 * bytes.
 */
#include "platform/HeldFile.h"

#include "support/MalformedNames.h"
#include "support/TestEnvironment.h"
#include "support/UnreadableFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

TEST (HeldFile, KnowsItsFileByIdentityWhereverThePathLeads)
{
    using Where = HeldFile::Whereabouts;
    const auto root = TestEnvironment::makeTempFolder ("held");
    const auto folder = root.getChildFile ("Drive");
    const auto path = folder.getChildFile ("Take.wav");
    // Optional, so that a case can make the folder unreadable from inside its lambda and the loop
    // can end that with reset().
    std::optional<UnreadableFolder> unreadable;

    const struct Case
    {
        const char* what;
        std::function<void()> change;
        bool stillAt;
        juce::File location;   // empty: the file has no name on disk any more, or none can be looked at
        // The last two cases differ only in the deletion: an unreadable folder alone gives
        // unknown, while a deleted file is known to be gone even though its folder cannot be
        // looked into.
        Where where;
        // Asked of the path alone, without the held file, so a different file there counts as
        // well: the fourth case expects notAtPath and true together.
        bool mayBeAFile;       // at the path
    } cases[] = {
        { "untouched",                 [] {},                                                        true,  path, Where::atPath, true },
        { "folder renamed",            [&] { folder.moveFileTo (root.getChildFile ("Moved")); },     false, root.getChildFile ("Moved/Take.wav"), Where::notAtPath, false },
        { "folder removed",            [&] { folder.deleteRecursively(); },                          false, {}, Where::notAtPath, false },
        { "another file in its place", [&] { path.deleteFile(); path.replaceWithText ("another"); }, false, {}, Where::notAtPath, true },
        { "folder unreadable",         [&] { unreadable.emplace (folder); },                         false, {}, Where::unknown, true },
        { "removed, folder unreadable", [&] { unreadable.emplace (folder); unreadable->whileReadable ([&] { path.deleteFile(); }); },
                                                                                                     false, {}, Where::notAtPath, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (path.replaceWithText ("the take's bytes"));

        HeldFile held (path);
        ASSERT_TRUE (held.isHeld());
        c.change();

        EXPECT_EQ (held.isAt (path), c.stillAt);
        EXPECT_EQ (held.currentLocation(), c.location);
        EXPECT_EQ (held.whereabouts (path), c.where);
        EXPECT_EQ (HeldFile::mayBeAFileAt (path), c.mayBeAFile);
        // The folder stays unreadable through the four checks above, which depend on it, and is
        // opened up again before the clean-up has to delete inside it.
        unreadable.reset();

        // The descriptor still reaches every byte, whatever became of the name.
        const auto copy = root.getChildFile ("Copy.wav");
        ASSERT_TRUE (held.copyTo (copy));
        EXPECT_EQ (copy.loadFileAsString(), "the take's bytes");

        ASSERT_TRUE (copy.deleteFile());
        root.getChildFile ("Moved").deleteRecursively();
        folder.deleteRecursively();
    }

    EXPECT_FALSE (HeldFile::mayBeAFileAt (root)) << "a folder is no file";
}

TEST (HeldFile, ACopyNeverReplacesAFileOrLeavesAPartialOne)
{
    const auto root = TestEnvironment::makeTempFolder ("heldcopy");
    const auto path = root.getChildFile ("Take.wav");
    ASSERT_TRUE (path.replaceWithText ("take"));
    HeldFile held (path);

    const auto existing = root.getChildFile ("Existing.wav");
    ASSERT_TRUE (existing.replaceWithText ("a file of the user's"));
    EXPECT_FALSE (held.copyTo (existing));
    EXPECT_EQ (existing.loadFileAsString(), "a file of the user's");

    const auto blocked = root.getChildFile ("plain.txt");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    // plain.txt is a file, so no path can lead through it: the copy has nowhere to go and must
    // report failure.
    EXPECT_FALSE (held.copyTo (blocked.getChildFile ("Take.wav")));

    // With no file to open, the object holds nothing: its answers are false or an empty File, and
    // a failed copy must not leave an empty destination behind.
    HeldFile nothing (root.getChildFile ("missing.wav"));
    EXPECT_FALSE (nothing.isHeld());
    EXPECT_FALSE (nothing.isAt (root.getChildFile ("missing.wav")));
    EXPECT_EQ (nothing.currentLocation(), juce::File());
    EXPECT_FALSE (nothing.copyTo (root.getChildFile ("Copy.wav")));
    EXPECT_FALSE (root.getChildFile ("Copy.wav").exists());
}

TEST (HeldFile, AFileRenamedToBytesThatAreNotUtf8HasNoNameItCanBeFoundBy)
{
    const auto folder = TestEnvironment::makeTempFolder ("heldname");
    const auto path = folder.getChildFile ("Take.wav");

    for (const auto& bad : MalformedNames::all())
    {
        SCOPED_TRACE (bad.what);
        ASSERT_TRUE (path.replaceWithText ("take"));
        HeldFile held (path);
        const auto renamed = folder.getFullPathName().toStdString() + "/" + bad.bytes;
        ASSERT_EQ (std::rename (path.getFullPathName().toRawUTF8(), renamed.c_str()), 0);

        // This is the same empty File that a deleted file gives, so hasNameThatCannotBeShown() is
        // what tells the two apart.
        EXPECT_EQ (held.currentLocation(), juce::File());
        EXPECT_FALSE (held.isAt (path));
        EXPECT_TRUE (held.hasNameThatCannotBeShown()) << "it is there, only not to be named";

        const auto copy = folder.getChildFile ("Rescued.wav");
        ASSERT_TRUE (held.copyTo (copy));
        EXPECT_EQ (copy.loadFileAsString(), "take");
        ASSERT_TRUE (copy.deleteFile());
        // Removed by its raw bytes, so that the next malformed name starts from an empty folder.
        ASSERT_EQ (std::remove (renamed.c_str()), 0);
    }
}

TEST (HeldFile, AFileInAFolderRenamedToBytesThatAreNotUtf8IsStillReachedAndFilesAreMadeBesideIt)
{
    const auto root = TestEnvironment::makeTempFolder ("heldfolder");
    const auto folder = root.getChildFile ("Drive");
    const auto path = folder.getChildFile ("Take.wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (path.replaceWithText ("take"));
    HeldFile held (path);
    EXPECT_FALSE (held.hasNameThatCannotBeShown());

    // In UTF-8 the byte 0xe9 opens a sequence of three bytes. Here it is the last one, so the
    // sequence is incomplete and the name invalid.
    const auto renamed = root.getFullPathName().toStdString() + "/Caf\xe9";
    ASSERT_EQ (std::rename (folder.getFullPathName().toRawUTF8(), renamed.c_str()), 0);
    EXPECT_EQ (held.currentLocation(), juce::File());
    EXPECT_TRUE (held.hasNameThatCannotBeShown());

    // A file made through the held folder lands beside the take, wherever the folder is.
    const auto heldFolder = held.holdFolder();
    ASSERT_NE (heldFolder, nullptr);
    const auto beside = heldFolder->reach().getChildFile ("Take_pt2.wav");
    ASSERT_TRUE (beside.replaceWithText ("part two"));
    // Giving the folder a readable name again lets the test check the new file through an ordinary
    // path, and shows that the held file follows the rename without being opened anew.
    ASSERT_EQ (std::rename (renamed.c_str(), root.getChildFile ("Shown").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (root.getChildFile ("Shown/Take_pt2.wav").loadFileAsString(), "part two");
    EXPECT_EQ (held.currentLocation(), root.getChildFile ("Shown/Take.wav"));
    EXPECT_FALSE (held.hasNameThatCannotBeShown());

    // Removed, it has no name at all: taken for gone, not for unshown.
    ASSERT_TRUE (root.getChildFile ("Shown").deleteRecursively());
    EXPECT_FALSE (held.hasNameThatCannotBeShown());
    EXPECT_EQ (held.holdFolder(), nullptr);
}
