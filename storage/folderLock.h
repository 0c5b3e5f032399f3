// One search per folder: two runs in one folder would interleave their lines and
// move start.txt back and forth, so a run holds the folder for as long as it lives.
#pragma once

#include <string>
#include <vector>

/// Takes the working folder for this process; false if it cannot: `failure` is then empty when another search holds it, else it says what failed.
bool lockFolder(std::string& failure);

/// The folder locks that searches on this machine hold now, as far as they can be seen from outside.
struct HeldLocks {
    bool known = false;              // false where the platform cannot list them
    std::vector<std::string> names;  // sorted
};

/// Looks at the locks held now without taking one, so that a search starting meanwhile is not turned away.
HeldLocks readHeldLocks();

/// Whether a search holds the folder `path` by `locks`; `known` is false where that cannot be told.
bool folderHeld(const HeldLocks& locks, const std::string& path, bool& known);
