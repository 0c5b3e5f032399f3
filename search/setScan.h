// The window scan: every run of 24 consecutive primes of the list, tested for
// associative sets of its first 24, 16 and 15 primes.
#pragma once

#include <cstdint>

struct SearchState;

/// Scans the complete prime list once and appends every set found.
void scanWindows(SearchState& state);

/// Chooses the plain scan code even where the processor has AVX2; true if AVX2 is in use after.
bool usePortableScan(bool portable);
