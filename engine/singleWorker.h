// The single worker: each interval listed whole from primesieve into the state's
// list, then scanned, then the speed and the checkpoint.
#pragma once

#include <cstdint>

struct SearchState;

/// The capacity reserved ahead of the fill of [start, stop].
uint64_t primeEstimate(uint64_t start, uint64_t stop);

/// Scans the complete prime list once and appends every set found.
void scanWindows(SearchState& state);

/// Runs one whole interval, or records in the state why no interval can run.
void runInterval(SearchState& state);
