// The console layer on Windows: the console API, a Win32 thread and a timer
// without a window, served by the main thread's message loop.
#include "consoleLayer.h"

#include <windows.h>

#include <clocale>
#include <cstdlib>
#include <iostream>

HANDLE consoleOut = GetStdHandle(STD_OUTPUT_HANDLE);

namespace {

void (*workerBody)() = nullptr;
void (*timerTick)() = nullptr;

DWORD WINAPI workerProc(LPVOID)
{
    workerBody();
    return 0;
}

VOID CALLBACK timerProc(HWND, UINT, UINT_PTR, DWORD)
{
    timerTick();
}

} // namespace

void selectLocale()
{
    std::setlocale(LC_CTYPE, "rus");
}

void clearConsole()
{
    std::system("cls");
}

void hideCursor()
{
    CONSOLE_CURSOR_INFO cursor;
    GetConsoleCursorInfo(consoleOut, &cursor);
    cursor.bVisible = FALSE;
    SetConsoleCursorInfo(consoleOut, &cursor);
}

void moveTo(int x, int y)
{
    // Text still in the stream's buffer would land at the new position.
    std::cout.flush();
    COORD position;
    position.X = static_cast<SHORT>(x);
    position.Y = static_cast<SHORT>(y);
    SetConsoleCursorPosition(consoleOut, position);
}

void startWorker(void (*body)())
{
    workerBody = body;
    DWORD threadId;
    CreateThread(nullptr, 0, workerProc, nullptr, 0, &threadId);
}

void runTimerLoop(int periodMs, void (*tick)())
{
    timerTick = tick;
    SetTimer(nullptr, 1, static_cast<UINT>(periodMs), timerProc);
    MSG msg;
    for (;;) {
        GetMessageW(&msg, nullptr, 0, 0);
        DispatchMessageW(&msg);
    }
}

void restoreConsole()
{
    moveTo(0, 9);
    CONSOLE_CURSOR_INFO cursor;
    GetConsoleCursorInfo(consoleOut, &cursor);
    cursor.bVisible = TRUE;
    SetConsoleCursorInfo(consoleOut, &cursor);
    std::cout << std::flush;
}
