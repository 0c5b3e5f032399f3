// Result lines: their exact bytes, what happens when their file cannot be
// written, and the checkpoint that waits for them to be on disk.
#include "tests/scratchFolder.h"

#include "engine/searchState.h"
#include "storage/resultFiles.h"

#include <gtest/gtest.h>

namespace {

// Real sets of 16 consecutive primes (checked against primesieve's list) and their gaps.
struct RealSet { uint64_t first; std::vector<int32_t> gaps; };
const RealSet set1071065111 = {1071065111, {12, 6, 8, 4, 12, 14, 12, 22, 12, 14, 12, 4, 8, 6, 12}};
const RealSet set1613902561 = {1613902561, {6, 6, 28, 20, 6, 16, 6, 2, 6, 16, 6, 20, 28, 6, 6}};
const RealSet set3144269839 = {3144269839, {54, 4, 26, 4, 30, 2, 18, 52, 18, 2, 30, 4, 26, 4, 54}};
const RealSet set4342255499 = {4342255499, {8, 6, 10, 74, 16, 48, 2, 4, 2, 48, 16, 74, 10, 6, 8}};
const std::vector<int32_t> gaps23(23, 6);

void append16(SearchState& state, const RealSet& set)
{
    keepSet(state, 16, set.first, set.gaps.data());
}

std::string line16(const RealSet& set)
{
    return formatSetLine(16, set.first, set.gaps.data());
}

} // namespace

TEST(ResultLine, ExactBytes)
{
    // The lines of 16 are the program's own first two; the rows of 15 and 24
    // check the format alone, at the ends of the range of first primes.
    struct Case { int size; uint64_t first; const std::vector<int32_t>& gaps; std::string line; };
    const Case cases[] = {
        {16, 1071065111, set1071065111.gaps, "1071065111: 0 12 18 26 30 42 56 68 90 102 116 128 132 140 146 158\r\n"},
        {16, 1613902561, set1613902561.gaps, "1613902561: 0 6 12 40 60 66 82 88 90 96 112 118 138 166 172 178\r\n"},
        {15, 18446744073709551557ull, set1071065111.gaps, "18446744073709551557: 0 12 18 26 30 42 56 68 90 102 116 128 132 140 146\r\n"},
        {24, 5, gaps23, "5: 0 6 12 18 24 30 36 42 48 54 60 66 72 78 84 90 96 102 108 114 120 126 132 138\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatSetLine(c.size, c.first, c.gaps.data()), c.line) << "size " << c.size << ", first " << c.first;
}

TEST(ResultLine, AppendsToTheFileOfItsSizeAndCounts)
{
    ScratchFolder folder;
    writeFile("assocprim16.txt", "earlier line\r\n");
    SearchState state;
    append16(state, set1071065111);
    keepSet(state, 24, 5, gaps23.data());
    append16(state, set1613902561);
    EXPECT_EQ(fileContent("assocprim16.txt"),
              "earlier line\r\n"
              "1071065111: 0 12 18 26 30 42 56 68 90 102 116 128 132 140 146 158\r\n"
              "1613902561: 0 6 12 40 60 66 82 88 90 96 112 118 138 166 172 178\r\n");
    EXPECT_EQ(fileContent("assocprim24.txt").substr(0, 9), "5: 0 6 12");
    EXPECT_EQ(fileContent("assocprim15.txt"), "<missing>");
    EXPECT_EQ(state.found16.load(), 2);
    EXPECT_EQ(state.found24.load(), 1);
    EXPECT_EQ(state.found15.load(), 0);
    EXPECT_EQ(state.results.waitingCount.load(), 0u);
}

TEST(ResultLine, LinesWaitWhileTheirFileIsBlockedAndLandInOrder)
{
    ScratchFolder folder;
    std::filesystem::create_directory("assocprim16.txt");
    SearchState state;
    state.intervalOrigin = 0;
    append16(state, set1071065111);
    keepSet(state, 15, 13, set1613902561.gaps.data());   // another file: written at once
    state.intervalOrigin = 1999999553;
    append16(state, set3144269839);
    EXPECT_EQ(state.found16.load(), 2);
    EXPECT_EQ(state.results.waitingCount.load(), 2u);
    ASSERT_EQ(state.results.waiting.size(), 2u);
    EXPECT_EQ(state.results.waiting.front().origin, 0u);
    EXPECT_EQ(fileContent("assocprim15.txt").substr(0, 4), "13: ");
    EXPECT_FALSE(flushWaiting(state.results));

    std::filesystem::remove("assocprim16.txt");
    append16(state, set4342255499);
    EXPECT_EQ(state.results.waitingCount.load(), 0u);
    EXPECT_EQ(fileContent("assocprim16.txt"),
              line16(set1071065111) + line16(set3144269839) + line16(set4342255499));
}

TEST(ResultLine, AFullDeviceKeepsTheLine)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    ScratchFolder folder;
    std::filesystem::create_symlink("/dev/full", "assocprim24.txt");
    SearchState state;
    keepSet(state, 24, 5, gaps23.data());
    EXPECT_EQ(state.found24.load(), 1);
    EXPECT_EQ(state.results.waitingCount.load(), 1u);
    EXPECT_FALSE(flushWaiting(state.results));
    std::filesystem::remove("assocprim24.txt");
    EXPECT_TRUE(flushWaiting(state.results));
    EXPECT_EQ(fileContent("assocprim24.txt"), formatSetLine(24, 5, gaps23.data()));
}

// A folder in a result file's place: the file's lines cannot be synced, as if
// the file could no longer be opened.
TEST(ResultSync, CheckpointStaysBeforeLinesNotKnownToBeOnDisk)
{
    ScratchFolder folder;
    SearchState state;
    state.intervalOrigin = 0;
    append16(state, set1071065111);
    state.intervalStart = 1999999553;
    EXPECT_EQ(settleResults(state.results, state.intervalStart), 1999999553u) << "the file synced: the checkpoint passes its line";
    EXPECT_TRUE(resultsSettled(state.results));
    EXPECT_FALSE(state.results.syncHeld.load());

    state.intervalOrigin = 1999999553;
    append16(state, set3144269839);
    std::filesystem::rename("assocprim16.txt", "aside");
    std::filesystem::create_directory("assocprim16.txt");
    state.intervalStart = 3999999979;
    EXPECT_EQ(settleResults(state.results, state.intervalStart), 1999999553u) << "the line of [1999999552, ...] is not known to be on disk";
    EXPECT_FALSE(resultsSettled(state.results));
    EXPECT_TRUE(state.results.syncHeld.load());

    // Later intervals and other files do not move it while the sync keeps failing.
    state.intervalOrigin = 3999999979;
    keepSet(state, 15, 13, set1613902561.gaps.data());
    state.intervalStart = 5999998643;
    EXPECT_EQ(settleResults(state.results, state.intervalStart), 1999999553u);

    std::filesystem::remove("assocprim16.txt");
    std::filesystem::rename("aside", "assocprim16.txt");
    EXPECT_EQ(settleResults(state.results, state.intervalStart), 5999998643u) << "the sync that succeeds lets the checkpoint go on";
    EXPECT_TRUE(resultsSettled(state.results));
    EXPECT_FALSE(state.results.syncHeld.load());
    EXPECT_EQ(fileContent("assocprim16.txt"), line16(set1071065111) + line16(set3144269839));
}

TEST(ResultSync, WaitingAndUnsyncedLinesHoldTheCheckpointAtTheOlder)
{
    struct Case { std::string what; uint64_t blockedFrom; uint64_t unsyncedFrom; uint64_t checkpoint; };
    const Case cases[] = {
        {"the waiting line is older", 0, 1999999553, 0},
        {"the unsynced line is older", 1999999553, 0, 0},
    };
    for (const auto& c : cases) {
        ScratchFolder folder;
        SearchState state;
        state.intervalOrigin = c.unsyncedFrom;
        keepSet(state, 15, 13, set1613902561.gaps.data());
        std::filesystem::rename("assocprim15.txt", "aside");
        std::filesystem::create_directory("assocprim15.txt");
        std::filesystem::create_directory("assocprim16.txt");
        state.intervalOrigin = c.blockedFrom;
        append16(state, set1071065111);
        state.intervalStart = 3999999979;
        EXPECT_EQ(settleResults(state.results, state.intervalStart), c.checkpoint) << c.what;
        EXPECT_EQ(state.results.waitingCount.load(), 1u) << c.what;
    }
}

TEST(ResultLine, AHalfLineLeftByACrashIsCutOffAtStart)
{
    const std::string whole = "1071065111: 0 12 18 26 30 42 56 68 90 102 116 128 132 140 146 158\r\n";
    struct Case {
        const char* what;
        std::string before, after;
    };
    const Case cases[] = {
        {"whole lines", whole + whole, whole + whole},
        {"a half line after whole ones", whole + "1613902561: 0 6 12", whole},
        {"a line without its LF", whole + whole.substr(0, whole.size() - 1), whole},
        {"only a half line", "1613902561: 0 6", ""},
        {"one digit", "1", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        writeFile("assocprim16.txt", c.before);
        writeFile("assocprim15.txt", whole);
        cutTornLines();
        EXPECT_EQ(fileContent("assocprim16.txt"), c.after) << c.what;
        EXPECT_EQ(fileContent("assocprim15.txt"), whole) << c.what;
        EXPECT_EQ(fileContent("assocprim24.txt"), "<missing>") << c.what;
    }
}

TEST(ResultLine, ALineAlreadyThereFromTheCheckpointOnGoesInOnce)
{
    const std::string a = line16(set1071065111), b = line16(set1613902561), c = line16(set3144269839),
                      d = line16(set4342255499);
    struct Case {
        const char* what;
        std::string before;
        uint64_t checkpoint;
        std::vector<RealSet> found;
        std::string after;
    };
    const Case cases[] = {
        {"a restart after a stop that wrote the lines of an interval, not start.txt", a + b + c, 1613902561,
         {set1613902561, set3144269839, set4342255499}, a + b + c + d},
        {"start.txt moved back by hand to 0", a + b + c, 0, {set1071065111, set1613902561, set3144269839, set4342255499},
         a + b + c + d},
        {"a line below the checkpoint is no line found again", a + b, 1613902562, {set1613902561}, a + b + b},
        {"a set the file lacks goes in, after the lines there", a + c, 1000, {set1071065111, set1613902561, set3144269839},
         a + c + b},
        {"past the lines there, each goes in", a, 1000, {set1071065111, set1613902561, set3144269839}, a + b + c},
        {"no file", "", 0, {set1071065111}, a},
        {"a line that is not a result line ends them", a + "seen by hand\r\n" + b, 0, {set1071065111, set1613902561},
         a + "seen by hand\r\n" + b + a},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        if (!c.before.empty())
            writeFile("assocprim16.txt", c.before);
        SearchState state;
        markLinesFrom(state.results, c.checkpoint);
        for (const RealSet& set : c.found)
            append16(state, set);
        EXPECT_EQ(fileContent("assocprim16.txt"), c.after) << c.what;
        EXPECT_EQ(state.found16.load(), static_cast<int>(c.found.size())) << c.what;
    }
}

TEST(ResultSync, ALineFoundAgainIsSyncedBeforeTheCheckpointPassesIt)
{
    // It may still be only in memory, where the run that wrote it left it.
    ScratchFolder folder;
    writeFile("assocprim16.txt", line16(set1071065111));
    SearchState state;
    markLinesFrom(state.results, 0);
    state.intervalOrigin = 0;
    append16(state, set1071065111);
    std::filesystem::rename("assocprim16.txt", "aside");
    std::filesystem::create_directory("assocprim16.txt");
    EXPECT_EQ(settleResults(state.results, 1999999553), 0u);
    std::filesystem::remove("assocprim16.txt");
    std::filesystem::rename("aside", "assocprim16.txt");
    EXPECT_EQ(settleResults(state.results, 1999999553), 1999999553u);
    EXPECT_EQ(fileContent("assocprim16.txt"), line16(set1071065111));
}
