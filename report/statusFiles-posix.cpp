// The files status reads, on POSIX systems: open with O_NONBLOCK, so that a FIFO
// with no writer or a device never holds status up, and fstat on what was opened.
#include "report/statusFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "no regular file";
}

} // namespace

bool openRegular(const std::filesystem::path& path, ReadOnlyFile& file, std::string& why)
{
    struct stat before;
    if (stat(path.c_str(), &before) != 0) {
        why = errno == ENOENT ? "missing" : std::strerror(errno);
        return false;
    }
    if (!S_ISREG(before.st_mode)) {
        why = kindOf(before.st_mode);
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "missing" : std::strerror(errno);
        return false;
    }
    // What was opened may have been put in the file's place after the look.
    struct stat after;
    const bool looked = fstat(fd, &after) == 0;
    if (!looked || !S_ISREG(after.st_mode)) {
        why = looked ? kindOf(after.st_mode) : std::strerror(errno);
        close(fd);
        return false;
    }
    file.handle = fd;
    file.size = static_cast<uint64_t>(after.st_size);
    return true;
}

int64_t readAt(ReadOnlyFile& file, uint64_t offset, char* buffer, size_t size)
{
    for (;;) {
        const ssize_t got = pread(static_cast<int>(file.handle), buffer, size, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

void closeFile(ReadOnlyFile& file)
{
    if (file.handle >= 0)
        close(static_cast<int>(file.handle));
    file.handle = -1;
}
