// The folder lock on Windows: a named mutex for the folder's full path, which
// puts no file in it and goes with the process, however it ends. A range folder's
// record lock is a byte-range lock on a file in it, which SMB shares carry to every host.
#include "storage/folderLock.h"

#include <cstdint>
#include <cwctype>
#include <string>
#include <windows.h>

namespace {

// A mutex's name is short and holds no backslash: the path's hash, the same for
// the folder whatever the case of its letters.
std::wstring mutexName(const wchar_t* folder, DWORD length)
{
    uint64_t hash = 14695981039346656037ull;
    for (DWORD i = 0; i < length; i++) {
        hash ^= static_cast<uint64_t>(std::towupper(folder[i]));
        hash *= 1099511628211ull;
    }
    std::wstring name = L"Local\\assocprim-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += L"0123456789abcdef"[(hash >> shift) & 15];
    return name;
}

} // namespace

bool lockFolder(std::string& failure)
{
    failure.clear();
    wchar_t folder[32768];
    const DWORD length = GetCurrentDirectoryW(32768, folder);
    if (length == 0 || length >= 32768) {
        failure = "the folder's path cannot be read: error " + std::to_string(GetLastError());
        return false;
    }
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName(folder, length).c_str());
    if (mutex == nullptr) {
        failure = "its mutex cannot be made: error " + std::to_string(GetLastError());
        return false;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    // Kept for the rest of the run.
    return true;
}

RangeLock lockRangeFolder(std::string* failure)
{
    HANDLE file = CreateFileA(rangeLockFile, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return RangeLock::noFile;
    // A share that keeps no byte-range locks says so; any other error is this lock's
    // failure on one that keeps them, tried again a few times.
    constexpr int attempts = 5;
    constexpr DWORD pauseMs = 1000;
    DWORD error = 0;
    for (int attempt = 1; attempt <= attempts; attempt++) {
        if (attempt > 1)
            Sleep(pauseMs);
        OVERLAPPED whole = {};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
            return RangeLock::taken; // the handle stays open for the rest of the run
        error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING || error == ERROR_NOT_SUPPORTED
            || error == ERROR_INVALID_FUNCTION)
            break;
    }
    CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return RangeLock::held;
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return RangeLock::unsupported;
    if (failure != nullptr)
        *failure = "Windows error " + std::to_string(error) + ", " + std::to_string(attempts) + " tries over "
            + std::to_string((attempts - 1) * pauseMs / 1000) + " s";
    return RangeLock::failed;
}

HeldLocks readHeldLocks()
{
    // Windows lists no named objects to a plain program: each folder is asked in turn.
    HeldLocks locks;
    locks.known = true;
    return locks;
}

bool folderHeld(const HeldLocks&, const std::string& path, bool& known)
{
    known = false;
    const int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (size <= 0)
        return false;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], size);
    // The search names its mutex after its working folder as GetCurrentDirectoryW
    // gives it: the full path, without a backslash at its end unless it is a root.
    wchar_t full[32768];
    DWORD length = GetFullPathNameW(wide.c_str(), 32768, full, nullptr);
    if (length == 0 || length >= 32768)
        return false;
    if (length > 3 && full[length - 1] == L'\\')
        full[--length] = L'\0';
    known = true;
    // Windows has no look at a name that opens nothing: a search starting in the
    // folder while the handle is open would find the name taken, so it is closed
    // again at once, a few microseconds later.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutexName(full, length).c_str());
    if (mutex == nullptr)
        return false;
    CloseHandle(mutex);
    return true;
}

bool rangeFolderHeld(const std::string&, bool& known)
{
    // Windows tells a byte-range lock only to one who tries to take it, which would
    // turn away a search starting meanwhile: the folder's mutex has to tell.
    known = false;
    return false;
}
