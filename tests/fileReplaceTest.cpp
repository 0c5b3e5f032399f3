// Replacing start.txt: only the old or the new content, never a partial file.
#include "scratchFolder.h"

#include "search/fileReplace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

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

TEST(Checkpoint, ReplaceOutlastsAReaderHoldingTheFile)
{
    // On Windows an open file cannot be replaced; the replace waits for the reader.
    ScratchFolder folder;
    writeFile("start.txt", "1999999553");
    auto reader = std::make_unique<std::ifstream>("start.txt");
    std::thread release([&reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reader.reset();
    });
    const bool replaced = replaceFile("start.txt", "3999999979");
    release.join();
    EXPECT_TRUE(replaced);
    EXPECT_EQ(fileContent("start.txt"), "3999999979");
}
