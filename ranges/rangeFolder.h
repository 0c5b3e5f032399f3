// Which search may run in which folder: a range only in a folder of its own or
// its own earlier folder, the endless search only where no range is kept.
#pragma once

#include <cstdint>
#include <string>

/// What the working folder allows: the search, nothing (the range is done), or a refusal.
enum class FolderVerdict { search, done, refused, recordFailed };

/// The verdict, with the sentence that tells the user why when it is not `search`, or a warning with `search`.
struct FolderCheck {
    FolderVerdict verdict = FolderVerdict::search;
    std::string message;
};

/// Checks the working folder for the range [from, to), or for the endless search when not
/// `bounded`; a new range's record is written here, before any other file is touched.
FolderCheck checkSearchFolder(bool bounded, uint64_t from, uint64_t to);
