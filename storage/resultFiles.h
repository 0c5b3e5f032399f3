// Result lines: their format, the append to the file of their size, the lines
// that wait in memory while their file cannot be written, and the sync that
// comes before each checkpoint. Those that build text or keep lines may throw
// std::bad_alloc, as marked.
#pragma once

#include <cstdint>
#include <string>

struct SearchState;

/// The result file of sets of the given size (15, 16 or 24).
const char* resultFileName(int size);

/// The line of a set of `size` primes: first prime, ": 0", the offsets, CR LF. May throw std::bad_alloc.
std::string formatSetLine(int size, uint64_t firstPrime, const int32_t* gaps);

/// Appends a set whose gaps start at `gaps`, then counts it; a line that cannot be written waits. May throw std::bad_alloc.
void appendSet(SearchState& state, int size, uint64_t firstPrime, const int32_t* gaps);

/// Writes the waiting lines of one size (0: of every size), oldest first; false if any still wait. May throw std::bad_alloc.
bool flushWaiting(SearchState& state, int size = 0);

/// Syncs each result file written since its last sync that succeeded; false while any is not known to be on disk.
bool syncResults(SearchState& state);

/// Writes what waits and syncs what was written, then gives the checkpoint to write: `checkpoint`,
/// or the start of the oldest interval whose lines wait or are not known to be on disk. May throw std::bad_alloc.
uint64_t settleResults(SearchState& state, uint64_t checkpoint);

/// True when no line waits and every line written is known to be on disk.
bool resultsSettled(const SearchState& state);

/// Cuts off a line that a crash left half written at the end of a result file, so
/// that the next line does not glue onto it; the whole lines stay as they are.
void cutTornLines();
