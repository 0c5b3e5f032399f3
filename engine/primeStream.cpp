// Opening the prime stream. jump_to keeps primesieve's small tables; the
// sieving primes are made again for the new height.
#include "engine/primeStream.h"

#include <primesieve.hpp>

namespace {

// primesieve sieves a segment of a few times the first-level cache at a time. The
// search lists faster with one about four times that, up to 2 MiB: one worker at
// 10^15 and 10^18, and many side by side at 10^18; beyond, many workers side by side
// are slower again (measured with 7 workers beside 7, and 15).
constexpr int sieveWidening = 4;
constexpr int largestSieveKiB = 2048;

} // namespace

int searchSieveKiB()
{
    // primesieve's own choice, read before the search first changes it.
    static const int kib = std::min(largestSieveKiB, sieveWidening * primesieve::get_sieve_size());
    return kib;
}

void useSearchSieve()
{
    primesieve::set_sieve_size(searchSieveKiB());
}

void openStream(PrimeStream& stream, uint64_t start, uint64_t stopHint)
{
    stream.iterator.jump_to(start, std::max(start, stopHint));
    stream.taken = 0;
    stream.through = 0;
    stream.open = true;
    stream.started = false;
    stream.finished = false;
}

bool streamReachedExactly(const PrimeStream& stream, uint64_t stop)
{
    return stream.open && stream.started && !stream.finished && stream.through == stop;
}
