// start.txt held open by another program: on POSIX the rename goes through, and
// the holder goes on reading the content it opened.
#include "tests/scratchFolder.h"

#include "storage/fileReplace.h"

#include <gtest/gtest.h>

#include <fstream>

TEST(HeldCheckpoint, ReplaceGoesPastAReaderThatKeepsTheOldContent)
{
    ScratchFolder folder;
    writeFile("start.txt", "1999999553");
    std::ifstream reader("start.txt", std::ios::binary);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(replaceFile("start.txt", "3999999979"));
    std::string seen;
    reader >> seen;
    EXPECT_EQ(seen, "1999999553");
    EXPECT_EQ(fileContent("start.txt"), "3999999979");
}
