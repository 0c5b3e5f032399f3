// Files that must survive a crash: replacing a small file so that a reader, or a
// run stopped at any instant, finds either the old content or the new one, never
// an empty or partial file; and putting appended lines on disk.
#pragma once

#include <string>

/// Writes `text` to a temporary file beside `path`, syncs it and renames it over `path`.
bool replaceFile(const std::string& path, const std::string& text);

/// Puts what was written to `path` on disk; false if the file cannot be opened or synced.
bool syncFile(const std::string& path);
