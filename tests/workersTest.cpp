// Many workers search exactly what one worker does: after the same chain the
// three files and start.txt are byte for byte those of a single worker, at
// heights where sets of each size occur, and up to the numeric limit.
#include "tests/scratchFolder.h"

#include "engine/chain.h"
#include "engine/chainDriver.h"
#include "engine/searchState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr uint64_t max64 = 18446744073709551615ull;

struct Written {
    std::string lines24, lines16, lines15, checkpoint;
    StopReason stopReason;
    bool finished;
};

// A search in a fresh folder, from `checkpoint` (bounded by `bounds` if given).
Written searchInFolder(unsigned workers, uint64_t checkpoint, const ChainBounds& bounds)
{
    ScratchFolder folder;
    if (checkpoint != 0)
        writeFile("start.txt", std::to_string(checkpoint));
    SearchState state;
    state.bounds = bounds;
    state.workers = workers;
    searchChain(state);
    return {fileContent("assocprim24.txt"), fileContent("assocprim16.txt"), fileContent("assocprim15.txt"),
            fileContent("start.txt"), state.stopReason, state.finished};
}

void expectSameAsOneWorker(const Written& one, const Written& many, const std::string& what)
{
    EXPECT_EQ(many.lines24, one.lines24) << what;
    EXPECT_EQ(many.lines16, one.lines16) << what;
    EXPECT_EQ(many.lines15, one.lines15) << what;
    EXPECT_EQ(many.checkpoint, one.checkpoint) << what;
    EXPECT_EQ(many.stopReason, one.stopReason) << what;
    EXPECT_EQ(many.finished, one.finished) << what;
}

} // namespace

TEST(Workers, SameFilesAsOneWorker)
{
    struct Case {
        const char* what;
        uint64_t from, to;
        unsigned workers[3];
        const char* mustHold;   // a line one of the files must hold, from published tables
    };
    const Case cases[] = {
        {"from 0, sets of 16", 0, 24000000000ull, {2, 3, 8}, "1071065111: 0 12 18 26 30 42 56 68 90 102 116 128 132 140 146 158\r\n"},
        // The smallest set of 15 has its middle prime at 3945769040699039.
        {"a set of 15", 3945769040699039ull - 6000000001ull, 3945769040699039ull + 6000000000ull, {3, 0, 0},
         "3945769040698829: 0 12 18 42 102 138 180 210 240 282 318 378 402 408 420\r\n"},
        // The smallest set of 24 begins at 22930603692243271.
        // No window fits below 2^64 there: start.txt is still written, as by one worker.
        {"a range with no window", 18446744073709551000ull, max64, {2, 0, 0}, ""},
        {"a set of 24", 22930603692243271ull - 5000000000ull, 22930603692243271ull + 5000000000ull, {8, 0, 0},
         "22930603692243271: 0 70 76 118 136 156 160 178 202 222 238 250 378 390 406 426 450 468 472 492 510 552 558 "
         "628\r\n22930603692243407: 0 20 24 42 66 86 102 114 242 254 270 290 314 332 336 356\r\n"},
    };
    for (const Case& c : cases) {
        const ChainBounds bounds = boundedChain(c.from, c.to);
        const Written one = searchInFolder(1, 0, bounds);
        ASSERT_TRUE(one.finished) << c.what;
        const std::string all = one.lines24 + one.lines16 + one.lines15;
        EXPECT_NE(all.find(c.mustHold), std::string::npos) << c.what << ": " << all;
        for (unsigned workers : c.workers) {
            if (workers == 0)
                continue;
            const Written many = searchInFolder(workers, 0, bounds);
            expectSameAsOneWorker(one, many, std::string(c.what) + ", " + std::to_string(workers) + " workers");
        }
    }
}

TEST(Workers, EndlessChainUpToTheNumericLimit)
{
    // Three intervals below the limit, then the stop, with start.txt where one worker leaves it.
    const uint64_t start = max64 - 4 * intervalLength - 99;
    const Written one = searchInFolder(1, start, ChainBounds{});
    ASSERT_EQ(one.stopReason, StopReason::numericLimit);
    for (unsigned workers : {2u, 3u}) {
        const Written many = searchInFolder(workers, start, ChainBounds{});
        expectSameAsOneWorker(one, many, std::to_string(workers) + " workers");
    }
}
