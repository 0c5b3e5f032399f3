// The workers. A worker lists the primes of its run with one iterator and scans
// them a piece at a time while the piece is in cache, keeping the 23 primes that
// the next piece's first windows need. It holds no list of a whole interval.
#include "engine/workers.h"

#include "engine/orderedWriter.h"
#include "engine/searchPool.h"
#include "engine/setScan.h"

#include <primesieve.hpp>

#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace {

constexpr uint32_t carriedPrimes = windowPrimes - 1;
// Primes scanned at a time: 64 KiB, which stays in the core's own cache.
constexpr uint32_t pieceLength = 8192;

struct Piece {
    uint64_t primes[carriedPrimes + pieceLength];
    uint32_t length = 0;
};

constexpr unsigned maxRunLength = 32;

struct Run {
    uint64_t first = 0;                   // the index of its first interval
    std::vector<ChainInterval> intervals;
    uint64_t after = 0;                   // the checkpoint after its last interval
};

void keepSet(void* context, int size, uint64_t firstPrime, const int32_t* gaps)
{
    auto& sets = *static_cast<std::vector<FoundSet>*>(context);
    FoundSet set;
    set.size = size;
    set.firstPrime = firstPrime;
    std::memcpy(set.gaps, gaps, sizeof set.gaps);
    sets.push_back(set);
}

// Examines every window of the piece and keeps its last 23 primes for the next one.
void scanPiece(Piece& piece, std::vector<FoundSet>& sets)
{
    if (piece.length <= carriedPrimes)
        return;
    scanList(piece.primes, piece.length, SetSink{keepSet, &sets}, nullptr);
    std::memmove(piece.primes, piece.primes + piece.length - carriedPrimes, carriedPrimes * sizeof(uint64_t));
    piece.length = carriedPrimes;
}

bool takeRun(SearchPool& pool, Run& run)
{
    run.intervals.clear();
    std::unique_lock<std::mutex> hold(pool.chainLock);
    const SearchState& state = *pool.state;
    const unsigned length = runLength(pool.chainCheckpoint, pool.workers, chainEnd(state.bounds));
    // A worker that runs far ahead would hold finished intervals a stop then loses;
    // it waits until the lowest one not written is within a run per worker.
    const uint64_t window = static_cast<uint64_t>(pool.workers) * length;
    pool.chainSignal.wait(hold, [&] {
        return pool.chainEnded || pool.chainIndex >= pool.failedAt.load()
            || pool.chainIndex < pool.lowestUnwritten.load() + window;
    });
    if (pool.chainEnded || pool.chainIndex >= pool.failedAt.load())
        return false;
    run.first = pool.chainIndex;
    for (unsigned i = 0; i < length; i++) {
        ChainInterval interval;
        if (!intervalAt(state.bounds, pool.chainCheckpoint, interval)) {
            pool.chainEnded = true;
            break;
        }
        run.intervals.push_back(interval);
        pool.chainCheckpoint = nextCheckpoint(state.bounds, interval);
        pool.chainIndex++;
    }
    run.after = pool.chainCheckpoint;
    return !run.intervals.empty();
}

void handOver(SearchPool& pool, uint64_t index, FinishedInterval&& done)
{
    {
        std::lock_guard<std::mutex> hold(pool.doneLock);
        pool.finished.emplace(index, std::move(done));
    }
    pool.doneSignal.notify_one();
}

void fail(SearchPool& pool, uint64_t index, StopReason reason)
{
    {
        std::lock_guard<std::mutex> chain(pool.chainLock);
        std::lock_guard<std::mutex> hold(pool.doneLock);
        if (index < pool.failedAt.load()) {
            pool.failedAt.store(index);
            pool.failure = reason;
        }
    }
    pool.doneSignal.notify_one();
    pool.chainSignal.notify_all();
}

void endWorker(SearchPool& pool)
{
    {
        std::lock_guard<std::mutex> hold(pool.doneLock);
        pool.running--;
    }
    pool.doneSignal.notify_one();
}

// The windows examined so far begin below `firstOpen`: the numbers up to it are finished.
void noteFinished(FinishedCount& count, uint64_t& reached, uint64_t firstOpen)
{
    if (firstOpen > reached) {
        addFinished(count, firstOpen - reached);
        reached = firstOpen;
    }
}

// Lists and scans one interval, the piece holding what the last one left.
void searchInterval(SearchPool& pool, uint64_t index, PrimeStream& stream, Piece& piece,
                    FinishedInterval& done, FinishedCount& finished)
{
    SearchState& state = *pool.state;
    uint64_t listed = piece.length;
    uint64_t reached = done.interval.checkpoint;
    takePrimes(stream, done.interval.stop, [&](const uint64_t* chunk, size_t count) {
        listed += count;
        while (count > 0) {
            const uint32_t room = carriedPrimes + pieceLength - piece.length;
            const uint32_t step = count < room ? static_cast<uint32_t>(count) : room;
            std::memcpy(piece.primes + piece.length, chunk, step * sizeof(uint64_t));
            piece.length += step;
            chunk += step;
            count -= step;
            if (piece.length == carriedPrimes + pieceLength) {
                scanPiece(piece, done.sets);
                noteFinished(finished, reached, piece.primes[0]);
            }
        }
        if (pool.lowestUnwritten.load(std::memory_order_relaxed) == index)
            state.primeCount.store(static_cast<uint32_t>(listed), std::memory_order_relaxed);
    });
    scanPiece(piece, done.sets);
    done.primes = listed;
    done.next = piece.length == carriedPrimes ? piece.primes[0] : state.bounds.to;
    noteFinished(finished, reached, done.next);
}

void workerLoop(SearchPool& pool, unsigned slot)
{
    takeWorkerPriority(*pool.state);
    FinishedCount& finished = pool.state->finishedBy[slot];
    PrimeStream stream;
    std::unique_ptr<Piece> piece;
    Run run;
    try {
        piece = std::make_unique<Piece>();
        run.intervals.reserve(maxRunLength);
    } catch (const std::bad_alloc&) {
        // This worker holds no interval yet: the search stops at the first one not handed out.
        std::unique_lock<std::mutex> hold(pool.chainLock);
        const uint64_t index = pool.chainIndex;
        hold.unlock();
        fail(pool, index, StopReason::noStorage);
        endWorker(pool);
        return;
    }
    uint64_t lastStop = 0;
    uint64_t lastNext = 0;
    while (takeRun(pool, run)) {
        for (size_t i = 0; i < run.intervals.size(); i++) {
            const uint64_t index = run.first + i;
            if (index >= pool.failedAt.load())
                break;
            FinishedInterval done;
            done.interval = run.intervals[i];
            const uint64_t expected = i + 1 < run.intervals.size() ? run.intervals[i + 1].checkpoint : run.after;
            try {
                // A run that goes on where this worker's last one ended keeps its iterator.
                const bool continues = lastNext == done.interval.checkpoint && piece->length == carriedPrimes
                    && streamReachedExactly(stream, lastStop);
                if (!continues) {
                    openStream(stream, done.interval.listFrom, run.intervals.back().stop);
                    piece->length = 0;
                }
                searchInterval(pool, index, stream, *piece, done, finished);
            } catch (const std::bad_alloc&) {
                stream.open = false;
                fail(pool, index, StopReason::noStorage);
                break;
            } catch (const primesieve::primesieve_error&) {
                stream.open = false;
                fail(pool, index, StopReason::sieveError);
                break;
            }
            // The list must end where the chain says the next interval begins.
            if (done.next != expected) {
                stream.open = false;
                fail(pool, index, StopReason::sieveError);
                break;
            }
            lastStop = done.interval.stop;
            lastNext = done.next;
            try {
                handOver(pool, index, std::move(done));
            } catch (const std::bad_alloc&) {
                fail(pool, index, StopReason::noStorage);
                break;
            }
        }
    }
    endWorker(pool);
}

} // namespace

void takeWorkerPriority(SearchState& state)
{
    if (state.priority == WorkerPriority::low && !lowerThisThread())
        state.priorityRefused.store(true, std::memory_order_relaxed);
}

unsigned runLength(uint64_t checkpoint, unsigned workers, uint64_t end)
{
    // The sieve's set-up grows with the square root of the height: next to nothing
    // below 10^13, about half an interval at 10^18, two intervals near 2^64.
    unsigned length = checkpoint < 10000000000000ull ? 4 : checkpoint < 100000000000000000ull ? 16 : maxRunLength;
    if (end > checkpoint) {
        // Near the chain's end, shorter runs keep every worker busy to the last interval.
        const uint64_t left = (end - checkpoint) / intervalLength + 1;
        const uint64_t share = (left + workers - 1) / workers;
        if (share < length)
            length = static_cast<unsigned>(share);
    }
    return length > 0 ? length : 1;
}

void searchWithWorkers(SearchState& state, unsigned workers)
{
    if (workers > maxWorkers)
        workers = maxWorkers;
    SearchPool pool;
    pool.state = &state;
    pool.workers = workers;
    pool.chainCheckpoint = state.intervalStart;
    pool.running = workers;
    std::vector<std::thread> threads;
    // A thread the system will not give (a task limit, no address space for its
    // stack) ends the starting: the search goes on with those that run, if any.
    StopReason refused = StopReason::none;
    try {
        threads.reserve(workers);
        for (unsigned w = 0; w < workers; w++)
            threads.emplace_back(workerLoop, std::ref(pool), w);
    } catch (const std::system_error&) {
        refused = StopReason::noThread;
    } catch (const std::bad_alloc&) {
        refused = StopReason::noStorage;
    }
    const unsigned started = static_cast<unsigned>(threads.size());
    if (started < workers) {
        {
            // The runs and how far ahead they go are cut for the workers there are.
            std::lock_guard<std::mutex> hold(pool.chainLock);
            pool.workers = started > 0 ? started : 1;
        }
        {
            std::lock_guard<std::mutex> hold(pool.doneLock);
            pool.running -= workers - started;
        }
        if (started == 0)
            fail(pool, 0, refused);
    }
    state.workersStarted.store(started);
    writeInOrder(pool);
    // Once the chain has ended or failed no worker takes another run.
    {
        std::lock_guard<std::mutex> hold(pool.chainLock);
        pool.failedAt.store(0);
    }
    pool.chainSignal.notify_all();
    for (std::thread& thread : threads)
        thread.join();
}
