// Result lines: their exact bytes, and what happens when their file cannot be written.
#include "scratchFolder.h"

#include "search/resultFiles.h"
#include "search/searchState.h"

#include <gtest/gtest.h>

namespace {

const std::vector<int32_t> gaps16 = {12, 6, 8, 4, 2, 10, 14, 4, 14, 10, 2, 4, 8, 6, 12};
const std::vector<int32_t> gaps23(23, 6);

} // namespace

TEST(ResultLine, ExactBytes)
{
    struct Case { int size; uint64_t first; const std::vector<int32_t>& gaps; std::string line; };
    const Case cases[] = {
        {16, 1071065111, gaps16, "1071065111: 0 12 18 26 30 32 42 56 60 74 84 86 90 98 104 116\r\n"},
        {15, 18446744073709551557ull, gaps16, "18446744073709551557: 0 12 18 26 30 32 42 56 60 74 84 86 90 98 104\r\n"},
        {24, 5, gaps23, "5: 0 6 12 18 24 30 36 42 48 54 60 66 72 78 84 90 96 102 108 114 120 126 132 138\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatSetLine(c.size, c.first, c.gaps.data()), c.line) << "size " << c.size;
}

TEST(ResultLine, AppendsToTheFileOfItsSizeAndCounts)
{
    ScratchFolder folder;
    writeFile("assocprim16.txt", "earlier line\r\n");
    SearchState state;
    appendSet(state, 16, 1071065111, gaps16.data());
    appendSet(state, 24, 5, gaps23.data());
    appendSet(state, 16, 1613902561, gaps16.data());
    EXPECT_EQ(fileContent("assocprim16.txt"),
              "earlier line\r\n"
              "1071065111: 0 12 18 26 30 32 42 56 60 74 84 86 90 98 104 116\r\n"
              "1613902561: 0 12 18 26 30 32 42 56 60 74 84 86 90 98 104 116\r\n");
    EXPECT_EQ(fileContent("assocprim24.txt").substr(0, 9), "5: 0 6 12");
    EXPECT_EQ(fileContent("assocprim15.txt"), "<missing>");
    EXPECT_EQ(state.found16.load(), 2);
    EXPECT_EQ(state.found24.load(), 1);
    EXPECT_EQ(state.found15.load(), 0);
    EXPECT_EQ(state.waitingCount.load(), 0u);
}

TEST(ResultLine, LinesWaitWhileTheirFileIsBlockedAndLandInOrder)
{
    ScratchFolder folder;
    std::filesystem::create_directory("assocprim16.txt");
    SearchState state;
    state.intervalOrigin = 1999999553;
    appendSet(state, 16, 11, gaps16.data());
    appendSet(state, 15, 13, gaps16.data());   // another file: written at once
    state.intervalOrigin = 3999999999;
    appendSet(state, 16, 17, gaps16.data());
    EXPECT_EQ(state.found16.load(), 2);
    EXPECT_EQ(state.waitingCount.load(), 2u);
    ASSERT_EQ(state.waiting.size(), 2u);
    EXPECT_EQ(state.waiting.front().origin, 1999999553u);
    EXPECT_EQ(fileContent("assocprim15.txt").substr(0, 4), "13: ");
    EXPECT_FALSE(flushWaiting(state));

    std::filesystem::remove("assocprim16.txt");
    appendSet(state, 16, 19, gaps16.data());
    EXPECT_EQ(state.waitingCount.load(), 0u);
    EXPECT_EQ(fileContent("assocprim16.txt"), formatSetLine(16, 11, gaps16.data())
                  + formatSetLine(16, 17, gaps16.data()) + formatSetLine(16, 19, gaps16.data()));
}

TEST(ResultLine, AFullDeviceKeepsTheLine)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    ScratchFolder folder;
    std::filesystem::create_symlink("/dev/full", "assocprim24.txt");
    SearchState state;
    appendSet(state, 24, 5, gaps23.data());
    EXPECT_EQ(state.found24.load(), 1);
    EXPECT_EQ(state.waitingCount.load(), 1u);
    std::filesystem::remove("assocprim24.txt");
    EXPECT_TRUE(flushWaiting(state));
    EXPECT_EQ(fileContent("assocprim24.txt"), formatSetLine(24, 5, gaps23.data()));
}
