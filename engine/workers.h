// Many workers over one chain: each takes a run of consecutive intervals and
// keeps its primesieve iterator across them, scanning as it lists.
#pragma once

#include <cstdint>

struct SearchState;

/// Searches the state's chain from its checkpoint with `workers` threads and the
/// ordered writer on this one; returns when the chain has ended (the numeric limit,
/// a range done) or a worker failed, every interval below that point written.
void searchWithWorkers(SearchState& state, unsigned workers);

/// How many consecutive intervals a worker takes at a time from `checkpoint`:
/// enough that the sieve's set-up is a small share, few enough that the last ones share out the chain's end.
unsigned runLength(uint64_t checkpoint, unsigned workers, uint64_t end);
