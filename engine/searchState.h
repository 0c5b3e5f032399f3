// The one record shared by the search worker and the status screen.
// The worker writes it; the screen copies a few fields under stateLock once per tick.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/chain.h"
#include "engine/listStorage.h"
#include "engine/machine.h"
#include "engine/primeStream.h"
#include "engine/threadPriority.h"

/// Why the worker stopped searching; none while it searches.
enum class StopReason { none, numericLimit, noStorage, sieveError };

/// A result line that could not be written yet, kept so that no set is lost.
struct WaitingLine {
    int size;             // 15, 16 or 24
    std::string text;     // the whole line, line end included
    uint64_t origin;      // checkpoint value of the interval in which the set was found
};

/// What the worker knows of one result file beyond its lines.
struct ResultFileState {
    bool unsynced = false;        // lines were written to it since its last sync that succeeded
    uint64_t unsyncedOrigin = 0;  // the checkpoint value of the interval of the oldest of them
    bool torn = false;            // it holds half a line that could not be cut off yet
    uint64_t cleanLength = 0;     // the length to cut it back to before its next line
};

/// How many numbers one worker has finished, on a cache line of its own, so that
/// a worker's count never shares a line with another's.
struct alignas(64) FinishedCount {
    std::atomic<uint64_t> numbers{0};
};

struct SearchState {
    // Guarded by stateLock (the worker, their only writer, reads them without it).
    uint64_t intervalStart = 0;
    uint64_t intervalStop = 0;
    // Row 1's start: the interval's own, which intervalStart no longer holds once it has ended.
    uint64_t bannerStart = 0;
    int32_t speed = 0;
    bool progressVisible = false;
    bool intervalBannerPending = false;
    bool checkBannerPending = false;
    bool checking = false;
    StopReason stopReason = StopReason::none;
    bool finished = false;  // a bounded chain: every window examined, its lines synced

    // Published without the lock: each is shown as a single number.
    std::atomic<uint32_t> primeCount{0};
    std::atomic<uint32_t> scanPos{0};
    std::atomic<int32_t> found15{0};
    std::atomic<int32_t> found16{0};
    std::atomic<int32_t> found24{0};
    std::atomic<uint32_t> waitingCount{0};
    // Raised while the last checkpoint could not be written (start.txt protected,
    // held open by another program); lowered by the next one that lands.
    std::atomic<bool> checkpointHeld{false};
    // The value start.txt last received; read by the batch front end for its progress lines.
    std::atomic<uint64_t> checkpointWritten{0};
    // Raised while a result file's lines are not known to be on disk, so that the
    // checkpoint stays before them; lowered once every file has been synced.
    std::atomic<bool> syncHeld{false};

    // Set before the search starts, read by every worker.
    ChainBounds bounds;
    unsigned workers = 1;  // 1: the single worker with its list; more: the workers and the ordered writer
    WorkerPriority priority = WorkerPriority::normal;

    // The numbers whose windows each worker has examined in this run: slot w is
    // written by worker w alone (the single worker's is slot 0), as it goes; the
    // screen's tick and the batch lines add them up for the speed, so that it
    // follows the work done, not the writer, which waits for the lowest interval.
    std::unique_ptr<FinishedCount[]> finishedBy{new FinishedCount[maxWorkers]};
    // Raised by the first worker whose priority the system would not lower.
    std::atomic<bool> priorityRefused{false};

    // The single worker's alone, or, with many workers, the writer's.
    PrimeList primes;
    PrimeStream stream;
    uint64_t primesListed = 0;  // primes listed in this run, each once
    int64_t intervalClock = 0;
    uint64_t intervalOrigin = 0;  // the checkpoint value the current interval was derived from
    std::vector<WaitingLine> waiting;
    ResultFileState resultFiles[3];  // of the sizes 15, 16 and 24, in that order

    std::mutex stateLock;
    // Held while a result line or the checkpoint is written, so that a batch run
    // ended from outside never leaves one of them cut short.
    std::mutex fileLock;
};

/// Adds `numbers` to a worker's count; only that worker calls it.
inline void addFinished(FinishedCount& count, uint64_t numbers)
{
    // One writer per slot: a plain relaxed store, no read-modify-write across cores.
    count.numbers.store(count.numbers.load(std::memory_order_relaxed) + numbers, std::memory_order_relaxed);
}

/// The numbers all the workers have finished in this run.
uint64_t numbersFinished(const SearchState& state);

/// The program's single instance, shared by the worker and the status screen.
extern SearchState searchState;
