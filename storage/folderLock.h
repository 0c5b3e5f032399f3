// One search per folder: two runs in one folder would interleave their lines and
// move start.txt back and forth, so a run holds the folder for as long as it lives.
#pragma once

#include <string>
#include <vector>

/// Takes the working folder for this process; false if it cannot: `failure` is then empty when another search holds it, else it says what failed.
bool lockFolder(std::string& failure);

// The lock above is local to the host. A range folder, which the nodes of a cluster
// share, also gets a record lock on a file of its own, which NFS, Lustre mounted with
// flock, BeeGFS with global locks and the like carry to every host; an endless
// search's folder gets no such file, as it is the user's own and seen by one host.

/// What the range folder's record lock found: taken; held by another search; not kept by this file system at all; no file for it; or failing on a file system that keeps them.
enum class RangeLock { taken, held, unsupported, noFile, failed };

/// The name of the file in a range folder that carries the record lock.
constexpr const char* rangeLockFile = "range.lock";

/// Takes a record lock on range.lock in the working folder for this process, seen by other hosts where the shared file system carries such locks. An error that is not the file system's "no such locks" is tried again a few times; when it stays, the result is `failed` and `failure`, when given, says what failed.
RangeLock lockRangeFolder(std::string* failure = nullptr);

/// The folder locks that searches on this machine hold now, as far as they can be seen from outside.
struct HeldLocks {
    bool known = false;              // false where the platform cannot list them
    std::vector<std::string> names;  // sorted
};

/// Looks at the locks held now without taking one, so that a search starting meanwhile is not turned away.
HeldLocks readHeldLocks();

/// Whether a search holds the folder `path` (UTF-8) by `locks`; `known` is false where that cannot be told.
bool folderHeld(const HeldLocks& locks, const std::string& path, bool& known);

/// Whether a search holds the record lock of the range folder `path` (UTF-8), looked at without taking it; `known` is false where that cannot be told.
bool rangeFolderHeld(const std::string& path, bool& known);
