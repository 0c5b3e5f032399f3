// One search per folder: a second one in the same folder is refused, one in
// another folder is not.
#include "tests/scratchFolder.h"

#include "storage/folderLock.h"

#include <gtest/gtest.h>

TEST(FolderLock, ASecondSearchInTheSameFolderIsRefused)
{
    std::string failure;
    ScratchFolder first;
    EXPECT_TRUE(lockFolder(failure));
    EXPECT_FALSE(lockFolder(failure)) << "a second search took the folder the first one holds";
    EXPECT_EQ(failure, "") << "a folder held by another search is no failure of the lock";
    ScratchFolder second;
    EXPECT_TRUE(lockFolder(failure)) << "another folder is free";
}
