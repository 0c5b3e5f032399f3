// The body of the worker thread: reads the checkpoint, then runs interval after
// interval: set-up, fill from primesieve, scan, speed and checkpoint.
#pragma once

#include <cstdint>
#include <istream>

struct ChainBounds;
struct SearchState;

constexpr const char* checkpointFile = "start.txt";

/// Reads a checkpoint: white space, an optional sign, digits; 0 if there is no number or it exceeds 2^64 - 1.
uint64_t parseCheckpoint(std::istream& in);

/// The checkpoint read from start.txt in the working folder; 0 if it is missing or unreadable.
uint64_t readCheckpoint();

/// Where a chain's search begins: start.txt's value, and in a range never below its lower bound.
uint64_t firstCheckpoint(const ChainBounds& bounds);

/// The capacity reserved ahead of the fill of [start, stop].
uint64_t primeEstimate(uint64_t start, uint64_t stop);

/// The monotonic clock in milliseconds, for the speed of intervals.
int64_t clockMs();

/// Speed of an interval of the given length in milliseconds, in 10^9 numbers per hour.
int32_t speedOf(int64_t elapsedMs);

/// Runs one whole interval, or records in the state why no interval can run.
void runInterval(SearchState& state);

/// Searches the state's chain from its first checkpoint, with one worker or many, until it
/// ends (a range done), stops (the numeric limit, no memory, an error of primesieve), never otherwise.
void searchChain(SearchState& state);

/// Once the search has stopped: retries the waiting lines and a held-back checkpoint every 2 s, for ever.
[[noreturn]] void keepRetrying(SearchState& state);

/// The worker thread's procedure; it never returns.
void workerThread();
