// The console layer on Windows: the console API with the texts as UTF-16, a Win32
// thread and a timer without a window, served by the main thread's message loop.
#include "console/consoleLayer.h"

#include <windows.h>
#include <shellapi.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <streambuf>

HANDLE consoleOut = GetStdHandle(STD_OUTPUT_HANDLE);

namespace {

constexpr UINT textCodePage = 1251;

// Standard output's buffer while it is a console: the screen's Windows-1251
// bytes reach the console as UTF-16, so that neither the C runtime (msvcrt.dll
// hands bytes to the console as they are) nor the console's code page decides
// which letters they show. One byte is one character, so a full buffer can be
// sent at any byte.
struct WideConsoleBuffer : std::streambuf {
    char bytes[512];

    WideConsoleBuffer() { setp(bytes, bytes + sizeof bytes); }

    void send()
    {
        const int count = static_cast<int>(pptr() - pbase());
        if (count > 0) {
            wchar_t wide[sizeof bytes];
            const int length = MultiByteToWideChar(textCodePage, 0, pbase(), count, wide, count);
            DWORD written = 0;
            WriteConsoleW(consoleOut, wide, static_cast<DWORD>(length), &written, nullptr);
        }
        setp(bytes, bytes + sizeof bytes);
    }

    int_type overflow(int_type c) override
    {
        send();
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            sputc(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }

    int sync() override
    {
        send();
        return 0;
    }
};

WideConsoleBuffer wideConsole;

void (*workerBody)() = nullptr;
void (*timerTick)() = nullptr;
void (*stopProgram)() = nullptr;

// The exit status of a console program ended by Ctrl+C (STATUS_CONTROL_C_EXIT).
constexpr UINT stoppedStatus = 0xC000013A;
// The message that asks the main thread to stop, sent by the console's handler thread.
constexpr UINT stopMessage = WM_APP + 1;
// The handler of a console event gives the main thread this long to take the stop
// (it does between ticks) before it makes the stop itself; Windows ends the process
// some 5 s after a close, logoff or shutdown event whose handler has not returned.
constexpr DWORD handlerWaitMs = 1000;
DWORD mainThread = 0;
LONG stopping = 0;

// Whoever comes first makes the program's own stop and ends the process; the
// other waits for that. The console is restored only when it stays.
[[noreturn]] void stopAndEnd(bool consoleStays)
{
    if (InterlockedExchange(&stopping, 1) != 0) {
        for (;;)
            Sleep(INFINITE);
    }
    if (stopProgram != nullptr)
        stopProgram();
    if (consoleStays)
        restoreConsole();
    ExitProcess(stoppedStatus);
}

// Ctrl+C, Ctrl+Break, the console window closed, logoff, shutdown: on a thread of
// its own. The main thread makes the stop, so that no tick is drawn across it;
// when it is stuck (a tick writing to a console that is going away), this thread.
BOOL WINAPI consoleEvent(DWORD event)
{
    const bool consoleStays = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    PostThreadMessageW(mainThread, stopMessage, consoleStays ? 1 : 0, 0);
    Sleep(handlerWaitMs);
    stopAndEnd(false);
}

// A program that uses windows' messages gets no logoff or shutdown event on its
// console; a hidden window of its own gets the end of the session instead.
LRESULT CALLBACK sessionWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION)
        return TRUE;
    if (message == WM_ENDSESSION && wParam)
        stopAndEnd(false);
    return DefWindowProcW(window, message, wParam, lParam);
}

void openSessionWindow()
{
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = sessionWindow;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"assocprimSession";
    RegisterClassW(&windowClass);
    CreateWindowExW(0, windowClass.lpszClassName, L"assocprim", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                    windowClass.hInstance, nullptr);
}

DWORD WINAPI workerProc(LPVOID)
{
    workerBody();
    return 0;
}

VOID CALLBACK timerProc(HWND, UINT, UINT_PTR, DWORD)
{
    timerTick();
}

// UTF-16 text as UTF-8.
std::string utf8Of(const wchar_t* wide, int wideLength)
{
    const int length = wideLength > 0
        ? WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, nullptr, 0, nullptr, nullptr) : 0;
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, wideLength, &text[0], length, nullptr, nullptr);
    return text;
}

} // namespace

void selectLocale()
{
    std::setlocale(LC_CTYPE, "rus");
    // Redirected to a file or a pipe, standard output gets the bytes themselves.
    DWORD mode = 0;
    if (GetConsoleMode(consoleOut, &mode) && std::cout.rdbuf() != &wideConsole) {
        std::cout.flush();
        std::cout.rdbuf(&wideConsole);
    }
}

std::vector<std::string> argumentsInUtf8(int argc, const char* const* argv)
{
    // The C runtime's argv is in the active code page, which cannot spell every name
    // (a Cyrillic folder under code page 1252 arrives as "?????"). The wide command
    // line holds the names as typed; inside, a path is UTF-8, and each file is opened
    // by its UTF-16 name made from it.
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; i++)
            arguments.push_back(utf8Of(wide[i], static_cast<int>(std::wcslen(wide[i]))));
        LocalFree(wide);
        return arguments;
    }
    for (int i = 0; i < argc; i++) {
        const int size = static_cast<int>(std::strlen(argv[i]));
        std::wstring wide(static_cast<size_t>(size), L'\0');
        const int wideLength = size > 0 ? MultiByteToWideChar(CP_ACP, 0, argv[i], size, &wide[0], size) : 0;
        arguments.push_back(utf8Of(wide.data(), wideLength));
    }
    return arguments;
}

void clearConsole()
{
    // What the stream still holds would otherwise land on the cleared console.
    std::cout.flush();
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

bool startWorker(void (*body)())
{
    workerBody = body;
    DWORD threadId;
    return CreateThread(nullptr, 0, workerProc, nullptr, 0, &threadId) != nullptr;
}

void runTimerLoop(int periodMs, void (*tick)(), void (*stop)())
{
    timerTick = tick;
    stopProgram = stop;
    mainThread = GetCurrentThreadId();
    // The thread's message queue exists before the handler may post to it.
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    openSessionWindow();
    SetConsoleCtrlHandler(consoleEvent, TRUE);
    SetTimer(nullptr, 1, static_cast<UINT>(periodMs), timerProc);
    for (;;) {
        GetMessageW(&msg, nullptr, 0, 0);
        if (msg.hwnd == nullptr && msg.message == stopMessage)
            stopAndEnd(msg.wParam != 0);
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
