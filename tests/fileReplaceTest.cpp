// Replacing start.txt: only the old or the new content, never a partial file.
#include "scratchFolder.h"

#include "search/fileReplace.h"

#include <gtest/gtest.h>

TEST(Checkpoint, ReplaceLeavesOnlyTheNewContent)
{
    ScratchFolder folder;
    EXPECT_TRUE(replaceFile("start.txt", "1999999553"));
    EXPECT_TRUE(replaceFile("start.txt", "3999999979"));
    EXPECT_EQ(fileContent("start.txt"), "3999999979");
    EXPECT_FALSE(std::filesystem::exists("start.txt.tmp"));
}

TEST(Checkpoint, FailedReplaceKeepsTheOldFile)
{
    ScratchFolder folder;
    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directory("held");
    EXPECT_FALSE(replaceFile("held", "1"));
    EXPECT_TRUE(std::filesystem::is_directory("held"));
    EXPECT_FALSE(std::filesystem::exists("held.tmp"));
    // Nor can a file be made in a folder that does not exist.
    EXPECT_FALSE(replaceFile("nowhere/start.txt", "1"));
}
