// The chain of intervals: where each interval starts and stops, and where the
// next one begins. It depends on the numbers alone, not on who lists them, so
// any number of workers searches exactly the windows one worker would.
#pragma once

#include <cstdint>
#include <string>

constexpr uint64_t intervalLength = 2000000000;
/// The primes of one window: a list ends 23 primes past the last window it examines.
constexpr int windowPrimes = 24;

/// Where the chain starts and ends. Endless: from a checkpoint for ever, stopping
/// before the first interval that would pass primesieve's largest stop. Bounded:
/// exactly the windows whose first prime p has from <= p < to (to = UINT64_MAX
/// stands for 2^64), the last interval listing only as far as those windows reach.
struct ChainBounds {
    bool bounded = false;
    uint64_t from = 0;
    uint64_t to = 0;
    uint64_t lastStop = 0;   // bounded: the 23rd prime at or above `to`, or UINT64_MAX
    uint64_t primesPastEnd = 0;  // bounded: the primes of [to, lastStop], which the last list holds
};

/// One interval of the chain.
struct ChainInterval {
    uint64_t checkpoint = 0;  // the start.txt value it is searched from
    uint64_t start = 0;       // even, as shown: checkpoint with bit 0 cleared
    uint64_t stop = 0;        // start + intervalLength, or less for the last of a range
    uint64_t listFrom = 0;    // the first number listed: start, or `from` in the range's first interval
    bool last = false;        // a bounded chain ends with it
};

/// The bounds of a range [from, to); lastStop is worked out here.
ChainBounds boundedChain(uint64_t from, uint64_t to);

/// The interval searched from `checkpoint`; false if none can run there (the numeric limit, or a range done).
bool intervalAt(const ChainBounds& bounds, uint64_t checkpoint, ChainInterval& interval);

/// The checkpoint after `interval`: the 23rd-last prime of its list, the first prime of the
/// first window it does not examine. Worked out without a sieve; for a last interval whose
/// list holds fewer than 23 primes, the range's end.
uint64_t nextCheckpoint(const ChainBounds& bounds, const ChainInterval& interval);

/// The first number past the chain: a range's end, or the endless chain's numeric limit.
uint64_t chainEnd(const ChainBounds& bounds);

/// The chain's name, for the journal: "endless", or "from A to B" for a range. May throw std::bad_alloc.
std::string chainName(const ChainBounds& bounds);

/// The first prime of the last window that fits below 2^64.
uint64_t topWindowStart();

/// True if a bounded chain has no window left from `checkpoint` on.
bool rangeDone(const ChainBounds& bounds, uint64_t checkpoint);

/// The primes of a list of `listed` that its interval counts: those below `next`, or below `to` for a range's last, each prime once.
uint64_t primesAccounted(const ChainBounds& bounds, uint64_t listed, uint64_t next);
