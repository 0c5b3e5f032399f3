// The Windows console shows the screen's Cyrillic whatever its output code page,
// read back cell by cell from the console itself.
#include "screenGrid.h"

#include "console/statusScreen.h"
#include "search/searchState.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <clocale>

TEST(ConsoleCodePage, CyrillicReadsRightInEveryCodePage)
{
    const UINT before = GetConsoleOutputCP();
    // Bytes handed to the console as they are would read as other letters in 437
    // and 866 and as broken UTF-8 in 65001. What the C runtime makes of them
    // depends on it: msvcrt.dll passes them on, the UCRT and wine's runtimes
    // convert them under the locale, and under "C" as Latin-1. The screen must
    // read right whatever the runtime does, so "C" is run too.
    struct Case { UINT codePage; const char* runtimeLocale; };
    const Case cases[] = {
        {437, "rus"}, {866, "rus"}, {1251, "rus"}, {65001, "rus"},
        {437, "C"}, {866, "C"}, {65001, "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("output code page " + std::to_string(c.codePage) + ", C runtime locale "
                     + c.runtimeLocale);
        ASSERT_TRUE(SetConsoleOutputCP(c.codePage));
        ScreenCapture capture;
        std::setlocale(LC_CTYPE, c.runtimeLocale);
        drawTitle();
        SearchState state;
        ScreenState screen;
        state.intervalStop = intervalLength;
        state.progressVisible = true;
        state.intervalBannerPending = true;
        state.stopReason = StopReason::numericLimit;
        state.checkpointHeld = true;
        drawTick(state, screen);
        EXPECT_CELLS(capture, 0, 0, U"Поиск ассоциативных наборов простых              0:00:02");
        EXPECT_CELLS(capture, 1, 0, U"Текущий интервал: [0 ... 2000000000]");
        EXPECT_CELLS(capture, 2, 0, U"Просеяно  :      0%%");
        EXPECT_CELLS(capture, 3, 0, U"Скорость  : ");
        EXPECT_CELLS(capture, 4, 0, U"Найдено 15:");
        EXPECT_CELLS(capture, 8, 0, U"Поиск остановлен у предела 2^64; start.txt сохранен. "
                                    U"start.txt не заменен, повтор после интервала.");
        EXPECT_EQ(capture.cursor(), std::make_pair(0, 7));
    }
    SetConsoleOutputCP(before);
    std::setlocale(LC_CTYPE, "rus");
}
