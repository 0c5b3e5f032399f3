// One search per folder: a second one in the same folder is refused, one in
// another folder is not; only a range folder gets the file of a record lock.
#include "scratchFolder.h"

#include "storage/folderLock.h"

#include <filesystem>
#include <gtest/gtest.h>

TEST(FolderLock, ASecondSearchInTheSameFolderIsRefused)
{
    std::string failure;
    ScratchFolder first;
    EXPECT_TRUE(lockFolder(failure));
    EXPECT_FALSE(lockFolder(failure)) << "a second search took the folder the first one holds";
    EXPECT_EQ(failure, "") << "a folder held by another search is no failure of the lock";
    EXPECT_TRUE(std::filesystem::is_empty(first.path)) << "the folder lock of an endless search put a file in its folder";
    ScratchFolder second;
    EXPECT_TRUE(lockFolder(failure)) << "another folder is free";
}

TEST(FolderLock, ARangeFolderIsHeldByARecordLockOnItsFile)
{
    ScratchFolder range;
    EXPECT_EQ(lockRangeFolder(), RangeLock::taken);
    EXPECT_TRUE(std::filesystem::is_regular_file(rangeLockFile)) << rangeLockFile << " was not made";
    EXPECT_EQ(lockRangeFolder(), RangeLock::held) << "a second open of " << rangeLockFile << " took the lock the first one holds";
    ScratchFolder other;
    EXPECT_EQ(lockRangeFolder(), RangeLock::taken) << "another range folder is free";
}
