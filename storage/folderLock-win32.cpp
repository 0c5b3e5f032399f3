// The folder lock on Windows: a named mutex for the folder's full path, which
// puts no file in it and goes with the process, however it ends. A range folder's
// record lock is a byte-range lock on a file in it, which SMB shares carry to every host.
#include "storage/folderLock.h"

#include <cstdint>
#include <cwctype>
#include <string>
#include <windows.h>

bool lockFolder(std::string& failure)
{
    failure.clear();
    wchar_t folder[32768];
    const DWORD length = GetCurrentDirectoryW(32768, folder);
    if (length == 0 || length >= 32768) {
        failure = "the folder's path cannot be read: error " + std::to_string(GetLastError());
        return false;
    }
    // A mutex's name is short and holds no backslash: the path's hash, the same
    // for the folder whatever the case of its letters.
    uint64_t hash = 14695981039346656037ull;
    for (DWORD i = 0; i < length; i++) {
        hash ^= static_cast<uint64_t>(std::towupper(folder[i]));
        hash *= 1099511628211ull;
    }
    std::wstring name = L"Local\\assocprim-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += L"0123456789abcdef"[(hash >> shift) & 15];
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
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

RangeLock lockRangeFolder()
{
    HANDLE file = CreateFileA(rangeLockFile, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return RangeLock::noFile;
    OVERLAPPED whole = {};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
        return RangeLock::taken; // the handle stays open for the rest of the run
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
        return RangeLock::held;
    return RangeLock::unsupported;
}
