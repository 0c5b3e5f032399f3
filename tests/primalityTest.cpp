// The primality test against primesieve's own lists at several heights, and
// against composites built to fool weaker tests.
#include "engine/primality.h"

#include <primesieve.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(Primality, AgreesWithTheSieve)
{
    const uint64_t starts[] = {0, 1000000, 4294967000ull, 1000000000000000000ull,
                               18446744073709500000ull};
    for (uint64_t start : starts) {
        const uint64_t stop = start + 50000;
        std::vector<uint64_t> sieved;
        primesieve::generate_primes(start, stop, &sieved);
        for (uint64_t n = start; n <= stop; n++) {
            const bool listed = std::binary_search(sieved.begin(), sieved.end(), n);
            ASSERT_EQ(isPrime64(n), listed) << n;
        }
    }
}

TEST(Primality, StrongPseudoprimesAndEdges)
{
    struct Case {
        uint64_t n;
        bool prime;
    };
    const Case cases[] = {
        {0, false}, {1, false}, {2, true}, {37, true}, {41, true}, {1681, false},
        {561, false},                       // Carmichael
        {3215031751ull, false},             // strong pseudoprime to 2, 3, 5, 7
        {3825123056546413051ull, false},    // strong pseudoprime to every base up to 23
        {18446744073709551557ull, true},    // the largest prime below 2^64
        {18446744073709551615ull, false},
        {4294967291ull * 4294967279ull, false},  // two primes near 2^32
    };
    for (const Case& c : cases)
        EXPECT_EQ(isPrime64(c.n), c.prime) << c.n;
}

TEST(Primality, NeighbouringPrimes)
{
    struct Case {
        uint64_t n, below, above;
    };
    const Case cases[] = {
        {0, 0, 2}, {2, 0, 3}, {3, 2, 5}, {4, 3, 5}, {2000000000, 1999999973, 2000000011},
        {18446744073709551557ull, 18446744073709551533ull, 0},
        {18446744073709551615ull, 18446744073709551557ull, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(primeBelow(c.n), c.below) << c.n;
        EXPECT_EQ(primeAbove(c.n), c.above) << c.n;
    }
}
