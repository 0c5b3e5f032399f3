// The console layer on Windows: the console API with the texts as UTF-16, a Win32
// thread and a timer without a window, served by the main thread's message loop.
#include "console/consoleLayer.h"

#include <windows.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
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
    // Redirected to a file or a pipe, standard output gets the bytes themselves.
    DWORD mode = 0;
    if (GetConsoleMode(consoleOut, &mode) && std::cout.rdbuf() != &wideConsole) {
        std::cout.flush();
        std::cout.rdbuf(&wideConsole);
    }
}

std::vector<std::string> argumentsInUtf8(int argc, const char* const* argv)
{
    // The C runtime hands the arguments over in the active code page (1251 on a
    // Russian system); inside, a path is UTF-8, as std::filesystem writes it out.
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; i++) {
        const int size = static_cast<int>(std::strlen(argv[i]));
        std::wstring wide(static_cast<size_t>(size), L'\0');
        const int wideLength = size > 0 ? MultiByteToWideChar(CP_ACP, 0, argv[i], size, &wide[0], size) : 0;
        const int length = wideLength > 0
            ? WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr) : 0;
        std::string text(static_cast<size_t>(length), '\0');
        if (length > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &text[0], length, nullptr, nullptr);
        arguments.push_back(text);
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
