// Atomic file replacement on Windows: write, flush, then MoveFileExW with
// write-through, retried only briefly when another program holds the file open.
#include "fileReplace.h"

#include <windows.h>

static std::wstring widen(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

bool replaceFile(const std::string& path, const std::string& text)
{
    const std::wstring target = widen(path);
    const std::wstring temp = target + L".tmp";
    // A folder or a read-only file in the way stays so; waiting for it would only
    // hold up every interval.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return false;
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
        && written == text.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (ok) {
        // A scanner that opens a new file for a moment lets go within a few
        // milliseconds; an editor or a log viewer keeps it open for hours, and
        // waiting for it would hold up the search. The caller tries again after
        // the next interval.
        constexpr int attempts = 3;
        constexpr DWORD pauseMs = 10;
        for (int i = 0; i < attempts; i++) {
            if (i > 0)
                Sleep(pauseMs);
            if (MoveFileExW(temp.c_str(), target.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                return true;
            const DWORD error = GetLastError();
            if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION
                && error != ERROR_LOCK_VIOLATION)
                break;
        }
    }
    DeleteFileW(temp.c_str());
    return false;
}

bool syncFile(const std::string& path)
{
    HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool synced = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return synced;
}
