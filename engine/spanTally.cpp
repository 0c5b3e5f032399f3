// The span listed with one iterator and scanned a piece at a time, as a worker does,
// the list running on to the 23rd prime at or above the span's end so that every
// window that begins in it is whole.
#include "engine/spanTally.h"

#include "engine/chain.h"
#include "engine/primality.h"
#include "engine/primeStream.h"
#include "engine/setScan.h"

#include <primesieve.hpp>

#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t carried = windowPrimes - 1;
constexpr uint32_t pieceLength = 1 << 16;

void ignoreSet(void*, int, uint64_t, const int32_t*)
{
}

} // namespace

bool tallySpan(uint64_t from, uint64_t below, SpanCounts& counts)
{
    counts = SpanCounts{};
    if (below <= from)
        return true;
    // The end of the list: the 23rd prime at or above `below`, or the last one below 2^64.
    uint64_t last = isPrime64(below) ? below : primeAbove(below);
    for (uint32_t i = 1; i < carried && last != 0; i++) {
        const uint64_t next = primeAbove(last);
        if (next == 0)
            break;
        last = next;
    }
    if (last == 0)
        last = largestPrime64;
    try {
        std::vector<uint64_t> piece;
        piece.reserve(carried + pieceLength);
        SetSink sink{ignoreSet, nullptr};
        sink.counts = &counts;
        const auto scan = [&] {
            if (piece.size() <= carried)
                return;
            scanList(piece.data(), static_cast<uint32_t>(piece.size()), sink, nullptr);
            piece.erase(piece.begin(), piece.end() - carried);
        };
        PrimeStream stream;
        openStream(stream, from, last);
        takePrimes(stream, last, [&](const uint64_t* chunk, size_t count) {
            for (size_t i = 0; i < count; i++) {
                const uint64_t prime = chunk[i];
                counts.primes += prime < below ? 1 : 0;
                piece.push_back(prime);
                if (piece.size() == carried + pieceLength)
                    scan();
            }
        });
        scan();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const primesieve::primesieve_error&) {
        return false;
    }
}
