// The folder lock on POSIX. On Linux an abstract socket named after the folder's
// device and inode: it puts no file in the folder, needs no open of it, and goes
// with the process however it ends. Elsewhere an flock on the folder itself.
// A range folder's record lock is an fcntl lock on a file in it.
#include "storage/folderLock.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The lock's name for a folder, without the zero byte that makes it abstract.
std::string lockName(const struct stat& folder)
{
    char name[64];
    std::snprintf(name, sizeof name, "assocprim-%llx-%llx", static_cast<unsigned long long>(folder.st_dev),
                  static_cast<unsigned long long>(folder.st_ino));
    return name;
}

} // namespace

bool lockFolder(std::string& failure)
{
    failure.clear();
#ifdef __linux__
    struct stat folder;
    if (stat(".", &folder) != 0) {
        failure = std::string("the folder cannot be looked at: ") + std::strerror(errno);
        return false;
    }
    const std::string name = lockName(folder);
    const int lock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lock < 0) {
        failure = std::string("no socket for it: ") + std::strerror(errno);
        return false;
    }
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A name that begins with a zero byte lives in no folder.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(lock, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        // Only a name in use is another search's; anything else leaves the question open.
        if (errno != EADDRINUSE)
            failure = std::string("its socket cannot be bound: ") + std::strerror(errno);
        close(lock);
        return false;
    }
    // Kept open for the rest of the run.
    return true;
#else
    const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        failure = std::string("the folder cannot be opened: ") + std::strerror(errno);
        return false;
    }
    if (flock(folder, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            failure = std::string("the folder cannot be locked: ") + std::strerror(errno);
        close(folder);
        return false;
    }
    return true;
#endif
}

namespace {

// The record lock of the whole file; 0 or the error.
int takeRecordLock(int file)
{
    struct flock whole;
    std::memset(&whole, 0, sizeof whole);
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
#ifdef F_OFD_SETLK
    // A lock of the open file, not of the process: no other descriptor of the file
    // that the process closes drops it. Without them, the process's lock.
    int result = fcntl(file, F_OFD_SETLK, &whole);
    if (result != 0 && errno == EINVAL)
        result = fcntl(file, F_SETLK, &whole);
#else
    int result = fcntl(file, F_SETLK, &whole);
#endif
    return result == 0 ? 0 : errno;
}

// The answers of a file system that keeps no record locks at all (Lustre mounted
// without flock, for one). Any other error is this lock's failure on a file system
// that keeps them, such as an NFS lock daemon that cannot answer for a moment.
bool noRecordLocks(int error)
{
    return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL;
}

constexpr int lockAttempts = 5;
constexpr unsigned lockPauseMs = 1000;

} // namespace

RangeLock lockRangeFolder(std::string* failure)
{
    const int file = open(rangeLockFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (file < 0)
        return RangeLock::noFile;
    int error = 0;
    for (int attempt = 1; attempt <= lockAttempts; attempt++) {
        if (attempt > 1)
            usleep(lockPauseMs * 1000);
        error = takeRecordLock(file);
        if (error == 0)
            return RangeLock::taken; // the file stays open for the rest of the run
        if (error == EAGAIN || error == EACCES || noRecordLocks(error))
            break;
    }
    close(file);
    if (error == EAGAIN || error == EACCES)
        return RangeLock::held;
    if (noRecordLocks(error))
        return RangeLock::unsupported;
    if (failure != nullptr)
        *failure = std::string(std::strerror(error)) + ", " + std::to_string(lockAttempts) + " tries over "
            + std::to_string((lockAttempts - 1) * lockPauseMs / 1000) + " s";
    return RangeLock::failed;
}

HeldLocks readHeldLocks()
{
    HeldLocks locks;
#ifdef __linux__
    // The kernel lists every bound socket of the network namespace, abstract names
    // with "@" for their zero byte: reading the list takes nothing and binds nothing.
    std::ifstream list("/proc/net/unix");
    if (!list)
        return locks;
    locks.known = true;
    const std::string prefix = "@assocprim-";
    std::string line;
    while (std::getline(list, line)) {
        const auto at = line.rfind(' ');
        if (at != std::string::npos && line.compare(at + 1, prefix.size(), prefix) == 0)
            locks.names.push_back(line.substr(at + 2));
    }
    std::sort(locks.names.begin(), locks.names.end());
#endif
    return locks;
}

bool folderHeld(const HeldLocks& locks, const std::string& path, bool& known)
{
    struct stat folder;
    known = locks.known && stat(path.c_str(), &folder) == 0;
    return known && std::binary_search(locks.names.begin(), locks.names.end(), lockName(folder));
}

bool rangeFolderHeld(const std::string& path, bool& known)
{
    // Opened for reading, never made: F_GETLK only asks, and this process holds no
    // lock of the file whose close could drop one.
    // Without blocking, and only a regular file: a FIFO or a device in its place holds nothing.
    const int file = open((path + "/" + rangeLockFile).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        known = errno == ENOENT;
        return false;
    }
    struct stat kind;
    if (fstat(file, &kind) != 0 || !S_ISREG(kind.st_mode)) {
        close(file);
        known = false;
        return false;
    }
    struct flock whole;
    std::memset(&whole, 0, sizeof whole);
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    known = fcntl(file, F_GETLK, &whole) == 0;
    close(file);
    return known && whole.l_type != F_UNLCK;
}
