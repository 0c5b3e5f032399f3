// The memory estimate behind the default number of workers. Near 2^64 memory,
// not processors, limits them: each worker's iterator holds its sieving primes,
// 8 bytes for every prime up to the square root of the height.
#include "engine/machine.h"

#include "engine/chain.h"

#include <cmath>

namespace {

constexpr uint64_t mebibyte = uint64_t{1} << 20;
// A worker's own: its piece, primesieve's segment and buckets, the thread's stack.
constexpr uint64_t workerOverhead = 64 * mebibyte;

uint64_t sievingPrimesBytes(uint64_t height)
{
    const double root = std::sqrt(static_cast<double>(height) + 64.0 * intervalLength);
    if (root < 100)
        return 0;
    const double count = root / (std::log(root) - 1.1);
    return static_cast<uint64_t>(8.0 * count);
}

// The single worker keeps a whole interval's list: 8 bytes a prime.
uint64_t listBytes(uint64_t height)
{
    const double top = static_cast<double>(height) + intervalLength;
    return static_cast<uint64_t>(8.0 * intervalLength / (std::log(top) - 1.1));
}

} // namespace

uint64_t estimatedPeak(unsigned workers, uint64_t height)
{
    if (workers <= 1)
        return listBytes(height) + sievingPrimesBytes(height) + workerOverhead;
    return workers * (sievingPrimesBytes(height) + workerOverhead) + workerOverhead;
}

unsigned chooseWorkers(unsigned requested, uint64_t height)
{
    if (requested > 0)
        return requested;
    unsigned workers = usableProcessors() < maxWorkers ? usableProcessors() : maxWorkers;
    const uint64_t memory = physicalMemory();
    if (memory == 0)
        return workers;
    const uint64_t allowed = memory / 4 * 3;
    while (workers > 1 && estimatedPeak(workers, height) > allowed)
        workers--;
    return workers;
}
