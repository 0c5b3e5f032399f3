// The chain of intervals: the long-lived listing gives every interval the list a
// fresh listing would, and the chain worked out without a sieve agrees with the
// lists, from 0, at a large odd start, and up to the numeric limit.
#include "tests/scratchFolder.h"

#include "engine/chain.h"
#include "engine/searchState.h"
#include "engine/singleWorker.h"
#include "storage/checkpoint.h"

#include <primesieve.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t max64 = 18446744073709551615ull;

// Runs `count` intervals on `state` and checks each list, its checkpoint and the
// chain's own next checkpoint against a fresh listing of the same interval.
void expectChainMatchesFreshListings(SearchState& state, int count, const std::string& what)
{
    for (int i = 0; i < count; i++) {
        const uint64_t origin = state.intervalStart;
        ChainInterval interval;
        ASSERT_TRUE(intervalAt(state.bounds, origin, interval)) << what << " interval " << i;
        runInterval(state);
        ASSERT_EQ(state.stopReason, StopReason::none) << what << " interval " << i;
        std::vector<uint64_t> fresh;
        primesieve::generate_primes(interval.start, interval.stop, &fresh);
        ASSERT_EQ(state.primes.size(), fresh.size()) << what << " interval " << i;
        EXPECT_EQ(std::memcmp(state.primes.data(), fresh.data(), fresh.size() * sizeof(uint64_t)), 0)
            << what << " interval " << i << " lists other primes than a fresh listing";
        const uint64_t next = fresh[fresh.size() - 23];
        EXPECT_EQ(state.intervalStart, next) << what << " interval " << i;
        EXPECT_EQ(nextCheckpoint(state.bounds, interval), next) << what << " interval " << i;
        EXPECT_EQ(fileContent("start.txt"), std::to_string(next)) << what << " interval " << i;
    }
}

} // namespace

TEST(Chain, LongLivedListingEqualsFreshListings)
{
    struct Case {
        const char* what;
        uint64_t start;
        int intervals;
    };
    const Case cases[] = {
        {"from 0", 0, 2},
        {"odd start at 10^15", 1000000000000037ull, 2},
        {"odd start near 1.8*10^19", 18000000000000000001ull, 2},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        SearchState state;
        state.intervalStart = c.start;
        expectChainMatchesFreshListings(state, c.intervals, c.what);
    }
}

TEST(Chain, RestartInTheMiddleGivesTheSameLists)
{
    ScratchFolder folder;
    SearchState first;
    first.intervalStart = 1000000000000037ull;
    runInterval(first);
    // A new run from the checkpoint lists afresh; the old one goes on with its iterator.
    SearchState restarted;
    restarted.intervalStart = readCheckpoint();
    expectChainMatchesFreshListings(restarted, 2, "restarted");
    expectChainMatchesFreshListings(first, 2, "going on");
}

TEST(Chain, LastIntervalsBelowTheLimitThenTheStop)
{
    ScratchFolder folder;
    SearchState state;
    state.intervalStart = max64 - 2 * intervalLength - 7;
    expectChainMatchesFreshListings(state, 1, "second-last");
    ChainInterval interval;
    if (intervalAt(state.bounds, state.intervalStart, interval))
        expectChainMatchesFreshListings(state, 1, "last");
    const std::string checkpoint = fileContent("start.txt");
    runInterval(state);
    EXPECT_EQ(state.stopReason, StopReason::numericLimit);
    EXPECT_EQ(fileContent("start.txt"), checkpoint);
}

TEST(Chain, BoundsOfARange)
{
    struct Case {
        const char* what;
        uint64_t from, to, checkpoint;
        bool runs;
        uint64_t start, stop, listFrom;
        bool last;
    };
    // 1999999973 is the last prime below 2*10^9; the 23rd prime at or above it is 2000000503.
    const Case cases[] = {
        {"first of a range", 1000, 5000000000ull, 1000, true, 1000, 2000001000ull, 1000, false},
        {"odd lower bound above 2", 3, 10, 3, true, 2, 103, 3, true},
        {"one truncated interval", 0, 1999999000ull, 0, true, 0, 0, 0, true},
        {"a full interval before the end", 0, 1999999974ull, 0, true, 0, 2000000000ull, 0, false},
        {"done at its end", 0, 100, 101, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        const ChainBounds bounds = boundedChain(c.from, c.to);
        ChainInterval interval;
        ASSERT_EQ(intervalAt(bounds, c.checkpoint, interval), c.runs) << c.what;
        if (!c.runs)
            continue;
        EXPECT_EQ(interval.start, c.start) << c.what;
        if (c.stop != 0) {
            EXPECT_EQ(interval.stop, c.stop) << c.what;
        }
        EXPECT_EQ(interval.listFrom, c.listFrom) << c.what;
        EXPECT_EQ(interval.last, c.last) << c.what;
    }
    // The last window of a range begins at the last prime below its end and takes 23 more.
    std::vector<uint64_t> primes;
    primesieve::generate_n_primes(23, 1999999974ull, &primes);
    EXPECT_EQ(boundedChain(0, 1999999974ull).lastStop, primes.back());
    EXPECT_EQ(boundedChain(0, max64).lastStop, max64);
}

// A window holds 24 primes, so no window begins among the last 23 primes below
// 2^64. Of the sets such windows would hold, only those that end below 2^64 are
// 64-bit sets: the sets of 16 that begin at the 23rd to the 16th prime from the
// top and the sets of 15 that begin at the 23rd to the 15th. None of those 17 is
// associative, so a range to 2^64 leaves no set out.
TEST(Chain, NoSetOf15Or16BeginsAmongTheLast23PrimesBelow2To64)
{
    std::vector<uint64_t> top;
    primesieve::generate_primes(max64 - 4000, primesieve::get_max_stop(), &top);
    ASSERT_GE(top.size(), 24u);
    const size_t n = top.size();
    ASSERT_EQ(top.back(), 18446744073709551557ull) << "the largest prime below 2^64";

    // The chain's last window begins at the 24th prime from the top; a range to
    // 2^64 is done as soon as its checkpoint has passed that prime.
    EXPECT_EQ(topWindowStart(), top[n - 24]);
    const ChainBounds toTheTop = boundedChain(top[n - 40], max64);
    EXPECT_FALSE(rangeDone(toTheTop, top[n - 24]));
    EXPECT_TRUE(rangeDone(toTheTop, top[n - 23]));

    for (const size_t size : {size_t{15}, size_t{16}}) {
        for (size_t fromTop = 23; fromTop >= size; fromTop--) {
            const uint64_t* set = &top[n - fromTop];
            bool associative = true;
            for (size_t i = 0; i + 1 < size; i++)
                associative = associative && set[i + 1] - set[i] == set[size - 1 - i] - set[size - 2 - i];
            EXPECT_FALSE(associative) << "the " << size << " primes from " << set[0] << ", the " << fromTop
                                      << "th from the top, form a set no window examines";
        }
    }
}

TEST(Chain, TheIntervalsOfARangeCountEachOfItsPrimesOnce)
{
    // The primes each interval accounts for, from its list's length and its next
    // checkpoint, add up to primesieve's count of [from, to): none of the 23 a list
    // shares with the next counted twice, none of the 23 past `to` counted at all.
    struct Case { const char* what; uint64_t from, to; };
    const Case cases[] = {
        {"three intervals from 0", 0, 5000000000ull},
        {"a prime as either bound", 1000000000039ull, 1000000000039ull + 4000000000ull + 24},
        {"one short interval", 100, 1000},
        {"up to 2^64", max64 - 300000, max64},
        // Only 3 primes lie in [2^64 - 100, 2^64): the last list holds fewer than 23 past `to`.
        {"up to just below 2^64", max64 - 200000, max64 - 99},
    };
    // Near 2^64 primesieve's set-up costs a second a call: the top primes are listed once.
    const uint64_t topFrom = max64 - 300000;
    std::vector<uint64_t> top;
    primesieve::generate_primes(topFrom, max64, &top);
    const auto countPrimes = [&](uint64_t first, uint64_t last) -> uint64_t {
        if (first < topFrom)
            return primesieve::count_primes(first, last);
        return static_cast<uint64_t>(std::upper_bound(top.begin(), top.end(), last)
                                     - std::lower_bound(top.begin(), top.end(), first));
    };
    for (const Case& c : cases) {
        const ChainBounds bounds = boundedChain(c.from, c.to);
        uint64_t counted = 0;
        uint64_t checkpoint = c.from;
        ChainInterval interval;
        while (intervalAt(bounds, checkpoint, interval)) {
            const uint64_t listed = countPrimes(interval.listFrom, interval.stop);
            checkpoint = nextCheckpoint(bounds, interval);
            counted += primesAccounted(bounds, listed, checkpoint);
        }
        EXPECT_EQ(counted, countPrimes(c.from, c.to - 1)) << c.what;
    }
}
