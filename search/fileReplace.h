// Replacing a small file so that a reader, or a run stopped at any instant,
// finds either the old content or the new one, never an empty or partial file.
#pragma once

#include <string>

/// Writes `text` to a temporary file beside `path`, syncs it and renames it over `path`.
bool replaceFile(const std::string& path, const std::string& text);
