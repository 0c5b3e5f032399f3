// Result lines: their format, the append to the file of their size, and the
// lines that wait in memory while their file cannot be written.
#pragma once

#include <cstdint>
#include <string>

struct SearchState;

/// The result file of sets of the given size (15, 16 or 24).
const char* resultFileName(int size);

/// The line of a set of `size` primes: first prime, ": 0", the offsets, CR LF.
std::string formatSetLine(int size, uint64_t firstPrime, const int32_t* gaps);

/// Appends a set whose gaps start at `gaps`, then counts it; a line that cannot be written waits.
void appendSet(SearchState& state, int size, uint64_t firstPrime, const int32_t* gaps);

/// Writes the waiting lines of one size (0: of every size), oldest first; false if any still wait.
bool flushWaiting(SearchState& state, int size = 0);

/// Puts the result files written since the last call on disk, so no checkpoint passes a line lost in a crash.
void syncResults(SearchState& state);
