// One search per folder: a second one in the same folder is refused, one in
// another folder is not.
#include "tests/scratchFolder.h"

#include "storage/folderLock.h"

#include <gtest/gtest.h>

TEST(FolderLock, ASecondSearchInTheSameFolderIsRefused)
{
    ScratchFolder first;
    EXPECT_TRUE(lockFolder());
    EXPECT_FALSE(lockFolder()) << "a second search took the folder the first one holds";
    ScratchFolder second;
    EXPECT_TRUE(lockFolder()) << "another folder is free";
}
