// The Windows console shows the screen's Cyrillic whatever its output code page,
// read back cell by cell from the console itself.
#include "tests/screenGrid.h"

#include "console/statusScreen.h"
#include "engine/searchState.h"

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
        drawTick(state, screen, timerPeriodMs);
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

TEST(ConsoleCodePage, TextLongerThanTheStreamBufferArrivesWhole)
{
    // Ten rows of 60 letters and their line ends, with no flush between them,
    // fill the stream's buffer more than once: it is sent whenever it is full.
    const std::u32string alphabet = U"абвгдежзийклмнопрстуфхцчшщъыьэюяАБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
    ScreenCapture capture;
    std::string text;
    for (int row = 0; row < 10; row++) {
        for (int column = 0; column < 60; column++) {
            const char32_t letter = alphabet[static_cast<size_t>(row * 7 + column) % alphabet.size()];
            // Windows-1251 holds а-я at 0xE0-0xFF and А-Я at 0xC0-0xDF.
            text += static_cast<char>(letter >= U'а' ? 0xE0 + (letter - U'а') : 0xC0 + (letter - U'А'));
        }
        text += '\n';
    }
    std::cout << text;
    for (int row = 0; row < 10; row++) {
        std::u32string expected;
        for (int column = 0; column < 60; column++)
            expected += alphabet[static_cast<size_t>(row * 7 + column) % alphabet.size()];
        EXPECT_CELLS(capture, row, 0, expected);
    }
}
