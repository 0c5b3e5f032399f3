// The range folder's record lock against another process, as a host that shares
// the folder over NFS or Lustre sees it: an fcntl lock on the same file.
#include "scratchFolder.h"

#include "storage/folderLock.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class OtherLock { taken, held, failed };

// Another process tries fcntl's lock of the whole range.lock; once it has its answer
// it waits to be killed, keeping the lock if it took it.
struct OtherProcess {
    pid_t pid = -1;
    OtherLock lock = OtherLock::failed;

    OtherProcess()
    {
        int answer[2];
        if (pipe(answer) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(answer[0]);
            const int file = open(rangeLockFile, O_RDWR | O_CREAT, 0644);
            struct flock whole;
            std::memset(&whole, 0, sizeof whole);
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            char found = static_cast<char>(OtherLock::failed);
            if (file >= 0 && fcntl(file, F_SETLK, &whole) == 0)
                found = static_cast<char>(OtherLock::taken);
            else if (file >= 0 && (errno == EAGAIN || errno == EACCES))
                found = static_cast<char>(OtherLock::held);
            (void)!write(answer[1], &found, 1);
            pause();
            _exit(0);
        }
        close(answer[1]);
        char found = 0;
        if (pid > 0 && read(answer[0], &found, 1) == 1)
            lock = static_cast<OtherLock>(found);
        close(answer[0]);
    }

    ~OtherProcess()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

} // namespace

TEST(FolderLockPosix, TheRecordLockIsSeenByAnotherProcessAndItsLockIsSeenHere)
{
    {
        ScratchFolder range;
        ASSERT_EQ(lockRangeFolder(), RangeLock::taken);
        OtherProcess other;
        EXPECT_EQ(other.lock, OtherLock::held) << "another process took the lock of " << rangeLockFile
                                               << " that this one holds";
    }
    ScratchFolder range;
    {
        OtherProcess other;
        ASSERT_EQ(other.lock, OtherLock::taken);
        EXPECT_EQ(lockRangeFolder(), RangeLock::held)
            << "the lock of " << rangeLockFile << " that another process holds was taken";
    }
    EXPECT_EQ(lockRangeFolder(), RangeLock::taken) << "the lock was not free once the other process ended";
}
