// Replacing start.txt: only the old or the new content, never a partial file.
#include "tests/scratchFolder.h"

#include "storage/fileReplace.h"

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

TEST(Checkpoint, ReadOnlyFileIsLeftAsItIs)
{
    // The rename would need only the folder's permission; the file's own says no.
    namespace fs = std::filesystem;
    ScratchFolder folder;
    writeFile("start.txt", "1999999553");
    fs::permissions("start.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(replaceFile("start.txt", "3999999979"));
    EXPECT_EQ(fileContent("start.txt"), "1999999553");
    EXPECT_EQ(fs::status("start.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_FALSE(fs::exists("start.txt.tmp"));

    fs::permissions("start.txt", fs::status("start.txt").permissions() | fs::perms::owner_write);
    EXPECT_TRUE(replaceFile("start.txt", "3999999979"));
    EXPECT_EQ(fileContent("start.txt"), "3999999979");
}

TEST(Checkpoint, LinkStaysALinkToTheNewContent)
{
    namespace fs = std::filesystem;
    struct Case { std::string what; bool targetThere; };
    const Case cases[] = {{"a link to a file", true}, {"a link to a file not made yet", false}};
    for (const auto& c : cases) {
        ScratchFolder folder;
        fs::create_directory("elsewhere");
        if (c.targetThere)
            writeFile("elsewhere/kept.txt", "1999999553");
        std::error_code ec;
        fs::create_symlink("elsewhere/kept.txt", "start.txt", ec);
        if (ec)
            GTEST_SKIP() << "no symbolic links here: " << ec.message();
        EXPECT_TRUE(replaceFile("start.txt", "3999999979")) << c.what;
        EXPECT_TRUE(fs::is_symlink("start.txt")) << c.what;
        EXPECT_EQ(fs::read_symlink("start.txt"), fs::path("elsewhere/kept.txt")) << c.what;
        EXPECT_EQ(fileContent("elsewhere/kept.txt"), "3999999979") << c.what;
        // The temporary file goes beside the target, so the rename stays in one folder.
        EXPECT_FALSE(fs::exists("start.txt.tmp")) << c.what;
        EXPECT_FALSE(fs::exists("elsewhere/kept.txt.tmp")) << c.what;
    }
}
