// The folder lock on POSIX: an flock on the folder itself, which puts no file in
// it and goes with the process, however it ends.
#include "folderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool lockFolder()
{
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return true;
    if (flock(folder, LOCK_EX | LOCK_NB) != 0) {
        close(folder);
        return false;
    }
    // Kept open for the rest of the run.
    return true;
}
