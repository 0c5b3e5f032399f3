// A span's counts taken afresh from primesieve: for a record that does not know
// the counts below the checkpoint a run starts from.
#pragma once

#include "storage/spanCounts.h"

#include <cstdint>

/// The counts of the windows whose first prime p has from <= p < below: their primes, runs and mix; false if primesieve failed or memory ran out.
bool tallySpan(uint64_t from, uint64_t below, SpanCounts& counts);
