// The folder lock on Windows: a named mutex for the folder's full path, which
// puts no file in it and goes with the process, however it ends.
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
