/*
 * Checks that listing one kind of preset makes the folder when it is absent and gives the full
 * paths of the files with exactly that extension.
 */
#include "persistence/PresetListing.h"
#include "platform/AppFolders.h"

#include <gtest/gtest.h>

TEST (PresetListing, CreatesTheFolderAndListsOneKindSortedCaseSensitively)
{
    const auto folder = AppFolders::presets();
    folder.deleteRecursively();

    EXPECT_TRUE (listPresetFiles ("zbverb").isEmpty());
    ASSERT_TRUE (folder.isDirectory());

    for (auto name : { "air.zbverb", "Club.zbverb", "Bass.zbverb", "Bass.zbverb.bak", "Dub.zbdelay",
                       "Room.zbverbx" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));

    ASSERT_TRUE (folder.getChildFile ("Folder.zbverb").createDirectory());

    const auto listed = listPresetFiles ("zbverb");
    // Of six files and a folder, the .bak, .zbdelay and .zbverbx files and the folder drop out;
    // the rest sort by character code, 'B' (66), 'C' (67), 'a' (97).
    ASSERT_EQ (listed.size(), 3);
    EXPECT_EQ (listed[0], folder.getChildFile ("Bass.zbverb").getFullPathName());
    EXPECT_EQ (listed[1], folder.getChildFile ("Club.zbverb").getFullPathName());
    EXPECT_EQ (listed[2], folder.getChildFile ("air.zbverb").getFullPathName());

    EXPECT_EQ (listPresetFiles ("zbdelay").size(), 1);
    folder.deleteRecursively();
}
