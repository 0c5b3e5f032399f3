// The files status reads: only regular files, opened for reading without ever
// blocking (a FIFO, a device or a folder in a file's place is refused, looked at
// before the open and again on the open file), and read at an offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

/// A file open for reading.
struct ReadOnlyFile {
    intptr_t handle = -1;
    uint64_t size = 0;
};

/// Opens `path` for reading if it is a regular file; else false, with `why` what it is ("a FIFO", "a folder", "missing", or the error).
bool openRegular(const std::filesystem::path& path, ReadOnlyFile& file, std::string& why);

/// Reads up to `size` bytes at `offset` into `buffer`: the bytes read, 0 at the end, -1 on an error.
int64_t readAt(ReadOnlyFile& file, uint64_t offset, char* buffer, size_t size);

void closeFile(ReadOnlyFile& file);
