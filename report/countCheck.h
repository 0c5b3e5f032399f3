// The check of a search folder by hand: its own count of primes against
// primecount's, and a second run of the same range against it line by line.
#pragma once

#include <string>
#include <vector>

/// What a check of folders found: a sentence per difference, and what was checked and agreed.
struct CountCheck {
    bool checkable = true;                 // false: a folder with nothing to check (no range.txt, no start.txt)
    std::vector<std::string> differences;
    std::vector<std::string> agreements;
};

/// Checks the folder `dir` (a range's, or the endless search's from where it began) against primecount, and with `second` (may be "") a second run of its range against it; primecount takes `threads` threads.
CountCheck checkFolders(const std::string& dir, const std::string& second, unsigned threads);
