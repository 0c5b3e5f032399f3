// One search per folder: two runs in one folder would interleave their lines and
// move start.txt back and forth, so a run holds the folder for as long as it lives.
#pragma once

/// Takes the working folder for this process; false if another search holds it.
bool lockFolder();
