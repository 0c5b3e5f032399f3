// The files status reads, on Windows: a handle that shares reading, writing and
// deletion with the search, refused unless it is a file on disk (no pipe, no console).
#include "report/statusFiles.h"

#include <windows.h>

bool openRegular(const std::filesystem::path& path, ReadOnlyFile& file, std::string& why)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        why = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "missing"
                                                                             : "error " + std::to_string(error);
        return false;
    }
    // A folder is told apart here, before the open, so that it gets its own word in why rather
    // than an error number.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        why = "a folder";
        return false;
    }
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = "error " + std::to_string(GetLastError());
        return false;
    }
    // The checks are repeated on the open handle, because the path may name something else by now;
    // from here on a refusal must also close the handle.
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information)
        || (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "no regular file";
        CloseHandle(handle);
        return false;
    }
    file.handle = reinterpret_cast<intptr_t>(handle);
    file.size = (static_cast<uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return true;
}

int64_t readAt(ReadOnlyFile& file, uint64_t offset, char* buffer, size_t size)
{
    // The offset travels in the OVERLAPPED structure as two 32-bit halves, so the read does not
    // depend on the handle's current position.
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so one call asks for at most 0x40000000 bytes (1 GiB); a
    // caller wanting more gets a short read and must go on from there.
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    // With an offset given, a read at or past the end fails with ERROR_HANDLE_EOF, which becomes
    // the 0 that callers expect.
    if (!ReadFile(reinterpret_cast<HANDLE>(file.handle), buffer, want, &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

void closeFile(ReadOnlyFile& file)
{
    // The value -1 marks a file that is not open, so a second close does nothing.
    if (file.handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(file.handle));
    file.handle = -1;
}
