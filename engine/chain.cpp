// The chain of intervals, worked out with the primality test: the 23 primes
// below an interval's stop are a few hundred candidates, far under a millisecond.
#include "engine/chain.h"

#include "engine/primality.h"
#include "engine/primeStream.h"

#include <primesieve.hpp>

namespace {

// The largest even start whose interval primesieve can still sieve whole.
uint64_t lastIntervalStart()
{
    return (primesieve::get_max_stop() - intervalLength) & ~uint64_t{1};
}

} // namespace

ChainBounds boundedChain(uint64_t from, uint64_t to)
{
    ChainBounds bounds;
    bounds.bounded = true;
    bounds.from = from;
    bounds.to = to;
    // The window of the last prime below `to` ends 23 primes past it.
    uint64_t reach = to == UINT64_MAX ? 0 : primeAbove(to - 1);
    bounds.primesPastEnd = reach != 0 ? 1 : 0;
    for (int i = 1; i < windowPrimes - 1 && reach != 0; i++) {
        reach = primeAbove(reach);
        bounds.primesPastEnd += reach != 0 ? 1 : 0;
    }
    bounds.lastStop = reach == 0 ? UINT64_MAX : reach;
    return bounds;
}

uint64_t chainEnd(const ChainBounds& bounds)
{
    return bounds.bounded ? bounds.to : lastIntervalStart() + 1;
}

std::string chainName(const ChainBounds& bounds)
{
    if (!bounds.bounded)
        return "endless";
    return "from " + std::to_string(bounds.from) + " to " + std::to_string(bounds.to);
}

uint64_t topWindowStart()
{
    // The first prime of the last window that fits below 2^64.
    static const uint64_t first = [] {
        uint64_t prime = largestPrime64;
        for (int i = 1; i < windowPrimes; i++)
            prime = primeBelow(prime);
        return prime;
    }();
    return first;
}

bool rangeDone(const ChainBounds& bounds, uint64_t checkpoint)
{
    return bounds.bounded && (checkpoint >= bounds.to || checkpoint > topWindowStart());
}

bool intervalAt(const ChainBounds& bounds, uint64_t checkpoint, ChainInterval& interval)
{
    const uint64_t start = checkpoint & ~uint64_t{1};
    interval.checkpoint = checkpoint;
    interval.start = start;
    interval.listFrom = start;
    if (!bounds.bounded) {
        if (start > lastIntervalStart())
            return false;
        interval.stop = start + intervalLength;
        interval.last = false;
        return true;
    }
    if (rangeDone(bounds, checkpoint) || start >= bounds.lastStop)
        return false;
    // Only 2 lies between an odd `from` and the even number below it.
    if (checkpoint == bounds.from)
        interval.listFrom = checkpoint;
    const uint64_t full = start > primesieve::get_max_stop() - intervalLength
        ? primesieve::get_max_stop() : start + intervalLength;
    interval.stop = full < bounds.lastStop ? full : bounds.lastStop;
    interval.last = interval.stop == bounds.lastStop || interval.stop == primesieve::get_max_stop();
    return true;
}

uint64_t primesAccounted(const ChainBounds& bounds, uint64_t listed, uint64_t next)
{
    // A list ends with the 23 primes of the first window it does not examine; the
    // last one of a range ends with those past `to`, fewer than 23 near 2^64.
    const uint64_t beyond = bounds.bounded && rangeDone(bounds, next) ? bounds.primesPastEnd : windowPrimes - 1;
    return listed > beyond ? listed - beyond : 0;
}

uint64_t nextCheckpoint(const ChainBounds& bounds, const ChainInterval& interval)
{
    // Counted down from the stop, which may itself be prime.
    uint64_t prime = isPrime64(interval.stop) ? interval.stop : primeBelow(interval.stop);
    for (int i = 1; i < windowPrimes - 1 && prime >= interval.listFrom && prime != 0; i++)
        prime = primeBelow(prime);
    if (prime == 0 || prime < interval.listFrom)
        return bounds.to;
    return prime;
}
