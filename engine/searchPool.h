// What many workers and the ordered writer share: the chain, handed out a run
// of intervals at a time, and the intervals finished but not yet written.
#pragma once

#include "engine/chain.h"
#include "engine/searchState.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

/// A set found by a worker, kept until the writer's turn comes to its interval.
struct FoundSet {
    int size;
    uint64_t firstPrime;
    int32_t gaps[windowPrimes - 1];
};

/// One interval as its worker hands it to the writer.
struct FinishedInterval {
    ChainInterval interval;
    uint64_t next = 0;     // the checkpoint after it, from its own list
    uint64_t primes = 0;   // the length of its list
    std::vector<FoundSet> sets;
};

struct SearchPool {
    SearchState* state = nullptr;
    unsigned workers = 0;

    // The chain ahead. Guarded by chainLock; the workers take runs from it, never
    // more than one run per worker ahead of the lowest interval not yet written.
    std::mutex chainLock;
    std::condition_variable chainSignal;
    uint64_t chainIndex = 0;        // the next interval to hand out, counted from this run's start
    uint64_t chainCheckpoint = 0;   // its checkpoint
    bool chainEnded = false;        // none can run at chainIndex: the numeric limit, or a range's end

    // Guarded by doneLock: the workers hand their intervals over, the writer takes them in order.
    std::mutex doneLock;
    std::condition_variable doneSignal;
    std::map<uint64_t, FinishedInterval> finished;
    StopReason failure = StopReason::none;
    unsigned running = 0;           // workers that have not ended

    // The lowest interval a worker could not finish; the workers stop below none of it.
    std::atomic<uint64_t> failedAt{UINT64_MAX};
    // Written by the writer, read by the workers: the lowest interval not yet written,
    // whose worker publishes its list's length in primeCount for the screen.
    std::atomic<uint64_t> lowestUnwritten{0};
};
