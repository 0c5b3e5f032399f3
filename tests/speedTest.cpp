// The speed of the search: the rate window on a made-up clock, the counts the
// real workers keep while the writer is held up, and row 3 of the screen with
// many workers, redrawn every tick from those counts.
#include "tests/scratchFolder.h"
#include "tests/screenGrid.h"

#include "console/statusScreen.h"
#include "engine/chain.h"
#include "engine/clock.h"
#include "engine/searchState.h"
#include "engine/chainDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr uint64_t billion = 1000000000;

// Waits up to a minute for `done`; the limit only guards against a hang.
template <class Done>
bool waitUntil(Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

uint64_t checkpointOnDisk()
{
    const std::string text = fileContent("start.txt");
    return text == "<missing>" ? 0 : std::stoull(text);
}

} // namespace

TEST(Speed, WindowFollowsTheNumbersOfTheLastTwentySeconds)
{
    // Each step: when it is noted (ms), the numbers finished by then, the rate returned.
    struct Step {
        int64_t atMs;
        uint64_t numbers;
        double perHour;
    };
    // 2e9 numbers a second is 7200 * 10^9 an hour.
    const Step steady[] = {
        {0, 0, 0.0},                          // the first note has nothing to compare with
        {2000, 4 * billion, 7200.0},
        {4000, 8 * billion, 7200.0},
        {20000, 40 * billion, 7200.0},
        {22000, 44 * billion, 7200.0},        // from 2 s: the window is full
        {24000, 44 * billion, 6480.0},        // a tick without work: 36e9 in the 20 s from 4 s
        {25000, 60 * billion, 7200.0 * 52 / 42},   // a late tick: the base is still the note at 4 s
        {60000, 60 * billion, 0.0},           // nothing for more than 20 s: the base is the last note
    };
    RateWindow window;
    for (const Step& step : steady) {
        EXPECT_DOUBLE_EQ(windowRate(window, step.atMs, step.numbers), step.perHour)
            << "at " << step.atMs << " ms, " << step.numbers << " numbers";
    }

    // Notes far closer together than ticks push the oldest out of the ring: the window
    // shortens, its rate stays that of the numbers it spans.
    RateWindow dense;
    for (int i = 0; i <= 3 * rateSamples; i++) {
        const double rate = windowRate(dense, 100 * i, 200000000ull * static_cast<uint64_t>(i));
        if (i > 0) {
            EXPECT_DOUBLE_EQ(rate, 7200.0) << "note " << i;
        }
    }

    struct Rate {
        uint64_t numbers;
        int64_t ms;
        int32_t shown;
    };
    const Rate rates[] = {
        {2 * billion, 3600000, 2}, {5 * billion, 7200000, 3},   // 2.5 rounded half up
        {2 * billion, 1000, 7200}, {0, 1000, 0}, {2 * billion, 0, 0},
        {UINT64_MAX, 1, INT32_MAX},
    };
    for (const Rate& r : rates)
        EXPECT_EQ(shownRate(ratePerHour(r.numbers, r.ms)), r.shown) << r.numbers << " numbers in " << r.ms << " ms";
}

TEST(Speed, WorkersCountWhatTheyFinishWhileTheWriterWaits)
{
    // Eight intervals at 10^12: the workers run up to a run apiece ahead of the
    // lowest interval not written while the writer is held at its first checkpoint.
    const uint64_t from = 1000000000000ull;
    const uint64_t to = from + 8 * intervalLength;
    for (unsigned workers : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        ScratchFolder folder;
        SearchState state;
        state.bounds = boundedChain(from, to);
        state.workers = workers;
        std::unique_lock<std::mutex> writerHeld(state.results.fileLock);
        std::thread search([&state] { searchChain(state); });

        if (workers > 1) {
            // Counted as the workers finish, not when the writer writes: more than the
            // first interval (the most the writer could have taken) while nothing is on disk.
            EXPECT_TRUE(waitUntil([&] { return numbersFinished(state) > 3 * intervalLength; }))
                << "finished " << numbersFinished(state);
            EXPECT_EQ(fileContent("start.txt"), "<missing>");
            EXPECT_LE(numbersFinished(state), to - from);
        }
        writerHeld.unlock();
        search.join();
        ASSERT_TRUE(state.finished);
        // Everything from the first checkpoint to the last, each number once.
        EXPECT_EQ(numbersFinished(state), checkpointOnDisk() - from);
        EXPECT_GE(checkpointOnDisk(), to);
        if (workers == 1) {
            EXPECT_GT(state.speed, 0) << "the single worker keeps the speed of its last interval";
        } else {
            EXPECT_EQ(state.speed, 0) << "with many workers the screen reads the counts, not this field";
        }
    }
}

TEST(Speed, RowThreeWithManyWorkersFollowsTheCountsEveryTick)
{
    ScreenCapture capture;
    SearchState state;
    state.workers = 4;
    ScreenState screen;
    // One banner, then none: the writer waits for its lowest interval all along.
    state.bannerStart = 0;
    state.intervalStop = intervalLength;
    state.progressVisible = true;
    state.intervalBannerPending = true;

    // Each tick: what each of the four workers finished since the last, row 3 after it.
    struct Tick {
        uint64_t eachFinished;
        const char32_t* row3;
    };
    const Tick ticks[] = {
        {0, U"Скорость  :       "},            // nothing finished yet: no number, as with one worker
        {billion, U"Скорость  :   3600"},      // 4e9 in the 4 s since the start
        {billion, U"Скорость  :   4800"},
        {billion, U"Скорость  :   5400"},
        {0, U"Скорость  :   4320"},            // the workers wait: it falls, it does not freeze
        {0, U"Скорость  :   3600"},
    };
    for (size_t i = 0; i < sizeof ticks / sizeof ticks[0]; i++) {
        for (unsigned w = 0; w < state.workers; w++)
            addFinished(state.finishedBy[w], ticks[i].eachFinished);
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        drawTick(state, screen, timerPeriodMs * static_cast<int64_t>(i + 1));
        EXPECT_CELLS(capture, 3, 0, ticks[i].row3);
        EXPECT_CELLS(capture, 4, 0, U"Найдено 15:      0");
    }

    // A speed wider than its 6 columns, then a narrow one: no digit is left over.
    ScreenState wide;
    wide.speedWindow.spanMs = timerPeriodMs;
    wide.countLabelsDrawn = true;
    const uint64_t before = numbersFinished(state);
    addFinished(state.finishedBy[0], 800 * billion - before);
    drawTick(state, wide, timerPeriodMs);
    EXPECT_CELLS(capture, 3, 12, U"1440000");
    addFinished(state.finishedBy[0], 400000000);
    drawTick(state, wide, 2 * timerPeriodMs);
    EXPECT_CELLS(capture, 3, 12, U"   720 ");

    // One worker: row 3 is the speed of its last interval, whatever the counts say.
    ScreenCapture single;
    SearchState one;
    ScreenState oneScreen;
    one.intervalStop = intervalLength;
    one.progressVisible = true;
    one.intervalBannerPending = true;
    one.speed = 9536;
    addFinished(one.finishedBy[0], 100 * billion);
    drawTick(one, oneScreen, timerPeriodMs);
    addFinished(one.finishedBy[0], 100 * billion);
    drawTick(one, oneScreen, 2 * timerPeriodMs);
    EXPECT_CELLS(single, 3, 0, U"Скорость  :   9536");
}
