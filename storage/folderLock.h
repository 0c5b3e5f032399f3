// One search per folder: two runs in one folder would interleave their lines and
// move start.txt back and forth, so a run holds the folder for as long as it lives.
#pragma once

#include <string>

/// Takes the working folder for this process; false if it cannot: `failure` is then empty when another search holds it, else it says what failed.
bool lockFolder(std::string& failure);
