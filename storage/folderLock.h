// One search per folder: two runs in one folder would interleave their lines and
// move start.txt back and forth, so a run holds the folder for as long as it lives.
#pragma once

#include <string>

/// Takes the working folder for this process; false if it cannot: `failure` is then empty when another search holds it, else it says what failed.
bool lockFolder(std::string& failure);

// The lock above is local to the host. A range folder, which the nodes of a cluster
// share, also gets a record lock on a file of its own, which NFS, Lustre mounted with
// flock, BeeGFS with global locks and the like carry to every host; an endless
// search's folder gets no such file, as it is the user's own and seen by one host.

/// What the range folder's record lock found.
enum class RangeLock { taken, held, unsupported, noFile };

/// The name of the file in a range folder that carries the record lock.
constexpr const char* rangeLockFile = "range.lock";

/// Takes a record lock on range.lock in the working folder for this process, seen by other hosts where the shared file system carries such locks.
RangeLock lockRangeFolder();
