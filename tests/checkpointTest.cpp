// The checkpoint as it is read, the speed and the list's capacity estimate.
#include "tests/scratchFolder.h"

#include "engine/clock.h"
#include "engine/singleWorker.h"
#include "storage/checkpoint.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(Checkpoint, ReadsLikeFormattedExtraction)
{
    struct Case { std::string text; uint64_t value; };
    const Case cases[] = {
        {"1999999553", 1999999553},
        {"1", 1},
        {" 500xyz", 500},
        {"\t\r\n\v\f 42\n", 42},
        {"+7", 7},
        {"0000000000000000000000012", 12},
        {"4 5", 4},
        {"18446744073709551615", 18446744073709551615ull},
        {"-1", 18446744073709551615ull},
        {"-18446744073709551615", 1},
        {"-0", 0},
        {"", 0},
        {"xyz", 0},
        {"18446744073709551616", 0},
        {"99999999999999999999999", 0},
        {"-18446744073709551616", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"0x10", 0},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(parseCheckpoint(in), c.value) << "start.txt holding \"" << c.text << "\"";
    }
}

TEST(Checkpoint, MissingFileMeansZero)
{
    ScratchFolder folder;
    EXPECT_EQ(readCheckpoint(), 0u);
    writeFile("start.txt", "  123456789012 rest");
    EXPECT_EQ(readCheckpoint(), 123456789012u);
}

TEST(Speed, RoundsHalfUpInBillionsPerHour)
{
    struct Case { int64_t ms; int32_t speed; };
    const Case cases[] = {
        {3600000, 2}, {2880000, 3}, {14400000, 1}, {14400001, 0}, {7200000, 1},
        {1000, 7200}, {1, 7200000}, {0, 7200000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(speedOf(c.ms), c.speed) << c.ms << " ms";
}

TEST(Estimate, LiesJustAboveThePrimeCount)
{
    EXPECT_EQ(primeEstimate(0, 5), 10u);
    const uint64_t fromZero = primeEstimate(0, 2000000000);
    EXPECT_GT(fromZero, 98222287u);
    EXPECT_LT(fromZero, uint64_t{98222287} * 101 / 100);
}
