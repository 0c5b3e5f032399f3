// Opening the prime stream. jump_to keeps primesieve's small tables; the
// sieving primes are made again for the new height.
#include "engine/primeStream.h"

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
