// Reads the Windows console's own cells back, after the program drew on it.
#include "tests/screenGrid.h"

#include "console/consoleLayer.h"

#include <windows.h>

#include <cstdlib>
#include <iostream>

ScreenCapture::ScreenCapture()
{
    // As in main: only under the program's locale does the runtime turn the
    // Windows-1251 bytes into Cyrillic; under "C" the console gets them raw.
    selectLocale();
    std::cout.flush();
    std::system("cls");
}

ScreenCapture::~ScreenCapture() = default;

std::u32string ScreenCapture::cells(int row, int first, int last)
{
    std::cout.flush();
    std::wstring text(static_cast<size_t>(last - first + 1), L' ');
    DWORD read = 0;
    COORD from;
    from.X = static_cast<SHORT>(first);
    from.Y = static_cast<SHORT>(row);
    ReadConsoleOutputCharacterW(GetStdHandle(STD_OUTPUT_HANDLE), &text[0],
                                static_cast<DWORD>(text.size()), from, &read);
    return std::u32string(text.begin(), text.end());
}

std::pair<int, int> ScreenCapture::cursor()
{
    std::cout.flush();
    CONSOLE_SCREEN_BUFFER_INFO info;
    GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info);
    return {info.dwCursorPosition.X, info.dwCursorPosition.Y};
}
