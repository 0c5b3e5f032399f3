// Whole intervals of the real engine: bounds, the next start, the checkpoint,
// the numeric limit near 2^64 and the checkpoint held back for waiting lines.
#include "tests/scratchFolder.h"

#include "engine/searchState.h"
#include "engine/singleWorker.h"

#include <gtest/gtest.h>

namespace {

// Runs runInterval on a SearchState in a scratch folder and checks what it leaves in the state and
// in start.txt. The state carries the search from call to call: each finished interval sets
// intervalStart to the 23rd prime from the end of its list, and the next call starts there.
// start.txt gets the same number, unless found lines still wait to be written.
constexpr uint64_t max64 = 18446744073709551615ull;

// The list must hold at least count primes, or the end iterator runs past it.
std::vector<uint64_t> firstOf(const PrimeList& list, size_t count)
{
    return std::vector<uint64_t>(list.begin(), list.begin() + static_cast<long>(count));
}

} // namespace

TEST(Interval, FirstIntervalsFromZero)
{
    ScratchFolder folder;
    SearchState state;
    runInterval(state);
    EXPECT_EQ(state.stopReason, StopReason::none);
    EXPECT_EQ(state.intervalStop, 2000000000u);
    EXPECT_EQ(state.primes.size(), 98222287u);
    EXPECT_EQ(firstOf(state.primes, 5), (std::vector<uint64_t>{2, 3, 5, 7, 11}));
    EXPECT_EQ(state.primeCount.load(), 98222287u);
    // The position stops on the last index, 98222287 - 1.
    EXPECT_EQ(state.scanPos.load(), 98222286u);
    EXPECT_EQ(state.intervalStart, 1999999553u);
    EXPECT_EQ(fileContent("start.txt"), "1999999553");
    EXPECT_EQ(state.found16.load(), 2);
    EXPECT_TRUE(state.progressVisible && state.intervalBannerPending && state.checking);
    EXPECT_GT(state.speed, 0);
    // Copied before the next call, which refills the list. With 23 primes shared, a run of up to
    // 24 consecutive primes across the border lies whole in one of the two lists.
    const std::vector<uint64_t> lastOfFirst(state.primes.end() - 23, state.primes.end());

    runInterval(state);
    EXPECT_EQ(state.primes.front(), 1999999553u);
    EXPECT_EQ(state.intervalStop, 1999999552u + 2000000000u);
    EXPECT_EQ(firstOf(state.primes, 23), lastOfFirst);
    EXPECT_EQ(fileContent("start.txt"), std::to_string(state.intervalStart));
}

TEST(Interval, LastIntervalBelowTheLimitRunsAndTheNextStops)
{
    ScratchFolder folder;
    SearchState state;
    // The even start is 18446744071709551614, and 2000000000 more gives 2^64 - 2, the last stop
    // that still fits.
    state.intervalStart = max64 - 2000000000;   // odd: the interval begins one lower
    runInterval(state);
    ASSERT_EQ(state.stopReason, StopReason::none);
    EXPECT_EQ(state.intervalStop, max64 - 1);
    EXPECT_EQ(state.primes.back(), 18446744073709551557ull);
    const std::string next = fileContent("start.txt");
    EXPECT_EQ(next, std::to_string(state.primes[state.primes.size() - 23]));

    runInterval(state);
    EXPECT_EQ(state.stopReason, StopReason::numericLimit);
    EXPECT_EQ(fileContent("start.txt"), next);
}

TEST(Interval, StartsPastTheLimitStopAtOnce)
{
    // The first start is even and so is not lowered: adding 2000000000 gives exactly 2^64, which
    // wraps to 0 in 64 bits. The last one is 2^64 - 1000.
    const uint64_t starts[] = {max64 - 1999999999, max64, 0 - uint64_t{1000}};
    for (uint64_t start : starts) {
        ScratchFolder folder;
        SearchState state;
        state.intervalStart = start;
        runInterval(state);
        EXPECT_EQ(state.stopReason, StopReason::numericLimit) << start;
        EXPECT_FALSE(state.progressVisible) << start;
        EXPECT_EQ(state.intervalStart, start);
        EXPECT_EQ(fileContent("start.txt"), "<missing>") << start;
    }
}

TEST(Interval, CheckpointHoldsBackWhileLinesWait)
{
    ScratchFolder folder;
    // A folder under the results file's name makes the append fail, so both found lines stay in
    // memory.
    std::filesystem::create_directory("assocprim16.txt");
    SearchState state;
    runInterval(state);
    EXPECT_EQ(state.found16.load(), 2);
    EXPECT_EQ(state.results.waitingCount.load(), 2u);
    EXPECT_EQ(fileContent("start.txt"), "0");

    std::filesystem::remove("assocprim16.txt");
    runInterval(state);
    EXPECT_EQ(state.results.waitingCount.load(), 0u);
    const std::string lines = fileContent("assocprim16.txt");
    EXPECT_EQ(lines.substr(0, 11), "1071065111:");
    EXPECT_NE(lines.find("\r\n1613902561: 0 "), std::string::npos);
    EXPECT_EQ(fileContent("start.txt"), std::to_string(state.intervalStart));
}
