// The interval driver. The lock is taken only at the phase changes, so the
// screen sees consistent bounds and flags while the fill and the scan run free.
#include "intervalDriver.h"

#include "fileReplace.h"
#include "resultFiles.h"
#include "searchState.h"
#include "setScan.h"

#include <primesieve.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <string>
#include <thread>

namespace {

// No prime lies between it and 2^64, so the fill stops there.
constexpr uint64_t largestPrime64 = 18446744073709551557ull;
constexpr int idleRetryMs = 2000;

int64_t clockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// `resume` is the checkpoint that searches the first interval not finished.
void stopSearch(SearchState& state, StopReason reason, uint64_t resume)
{
    std::lock_guard<std::mutex> hold(state.stateLock);
    state.stopReason = reason;
    state.intervalStart = resume;
}

// While lines wait or are not known to be on disk, the checkpoint stays at the
// interval of the oldest of them, so that a stop or a crash before they are safe
// loses nothing.
void writeCheckpoint(SearchState& state)
{
    const uint64_t value = settleResults(state);
    const bool replaced = replaceFile(checkpointFile, std::to_string(value));
    state.checkpointHeld.store(!replaced, std::memory_order_relaxed);
}

void fillPrimes(SearchState& state)
{
    const uint64_t start = state.intervalStart;
    const uint64_t stop = state.intervalStop;
    auto& primes = state.primes;
    primes.reserve(primes.size() + primeEstimate(start, stop));

    primesieve::iterator it(start, stop);
    for (;;) {
        it.generate_next_primes();
        const uint64_t* chunk = it.primes_;
        size_t size = it.size_;
        const uint64_t last = chunk[size - 1];
        while (size > 0 && chunk[size - 1] > stop)
            size--;
        const size_t length = primes.size();
        primes.resize(length + size);
        uint64_t* out = primes.data() + length;
        for (size_t i = 0; i < size; i++) {
            out[i] = chunk[i];
            state.primeCount.store(static_cast<uint32_t>(length + i + 1), std::memory_order_relaxed);
        }
        if (last >= stop || last == largestPrime64)
            return;
    }
}

// The largest interval start, after bit 0 is cleared, whose stop primesieve can sieve.
uint64_t lastIntervalStart()
{
    const uint64_t maxStop = primesieve::get_max_stop();
    return (maxStop - intervalLength) & ~uint64_t{1};
}

} // namespace

uint64_t parseCheckpoint(std::istream& in)
{
    constexpr uint64_t maxValue = std::numeric_limits<uint64_t>::max();
    int c = in.get();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        c = in.get();
    const bool negative = c == '-';
    if (c == '-' || c == '+')
        c = in.get();
    if (c < '0' || c > '9')
        return 0;
    uint64_t value = 0;
    for (; c >= '0' && c <= '9'; c = in.get()) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (maxValue - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    // A minus sign wraps, as the formatted extraction of an unsigned number does.
    return negative ? 0 - value : value;
}

uint64_t readCheckpoint()
{
    std::ifstream in(checkpointFile, std::ios::binary);
    return in ? parseCheckpoint(in) : 0;
}

uint64_t primeEstimate(uint64_t start, uint64_t stop)
{
    if (stop < 10)
        return 10;
    return static_cast<uint64_t>(static_cast<double>(stop - start)
                                 / (std::log(static_cast<double>(stop)) - 1.1));
}

int32_t speedOf(int64_t elapsedMs)
{
    if (elapsedMs < 1)
        elapsedMs = 1;
    return static_cast<int32_t>(7200000.0 / static_cast<double>(elapsedMs) + 0.5);
}

void runInterval(SearchState& state)
{
    const uint64_t origin = state.intervalStart;
    const uint64_t start = origin & ~uint64_t{1};
    if (start > lastIntervalStart()) {
        stopSearch(state, StopReason::numericLimit, origin);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(state.stateLock);
        state.intervalStart = start;
        state.intervalStop = start + intervalLength;
        state.progressVisible = true;
        state.intervalBannerPending = true;
        state.checking = false;
        state.primes.clear();
        state.primeCount.store(0, std::memory_order_relaxed);
    }
    state.intervalOrigin = origin;
    state.intervalClock = clockMs();

    try {
        fillPrimes(state);
    } catch (const std::bad_alloc&) {
        stopSearch(state, StopReason::noStorage, origin);
        return;
    } catch (const primesieve::primesieve_error&) {
        stopSearch(state, StopReason::sieveError, origin);
        return;
    }

    scanWindows(state);

    const int64_t elapsed = clockMs() - state.intervalClock;
    {
        std::lock_guard<std::mutex> hold(state.stateLock);
        state.speed = speedOf(elapsed);
        state.intervalStart = state.primes[state.primes.size() - 23];
    }
    writeCheckpoint(state);
}

namespace {

// Once the search has stopped: keeps retrying the waiting lines, the syncs and
// the checkpoint they, or a protected start.txt, held back.
void idleStopped(SearchState& state)
{
    for (;;) {
        if (!resultsSettled(state) || state.checkpointHeld.load(std::memory_order_relaxed))
            writeCheckpoint(state);
        std::this_thread::sleep_for(std::chrono::milliseconds(idleRetryMs));
    }
}

} // namespace

void workerThread()
{
    searchState.intervalStart = readCheckpoint();
    while (searchState.stopReason == StopReason::none)
        runInterval(searchState);
    idleStopped(searchState);
}
