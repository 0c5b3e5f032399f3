// The console layer on POSIX terminals: ANSI escape sequences, a detached
// standard thread and a timer loop on the monotonic clock. The texts are UTF-8,
// so a UTF-8 terminal shows each Cyrillic letter in one column.
#include "console/consoleLayer.h"

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Cursor below the screen's last row, then shown again.
constexpr char restoreTerminal[] = "\x1b[10;1H\x1b[?25h";

extern "C" void leaveTerminalUsable(int signal)
{
    // Only async-signal-safe calls here; the stream's buffer may be half written.
    ssize_t ignored = write(STDOUT_FILENO, restoreTerminal, sizeof restoreTerminal - 1);
    (void)ignored;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void selectLocale()
{
    std::setlocale(LC_CTYPE, "");
}

std::vector<std::string> argumentsInUtf8(int argc, const char* const* argv)
{
    // File names are bytes here: passed on as they are.
    return std::vector<std::string>(argv, argv + argc);
}

void clearConsole()
{
    std::cout << "\x1b[2J\x1b[H" << std::flush;
}

void hideCursor()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, leaveTerminalUsable);
    std::cout << "\x1b[?25l" << std::flush;
}

void moveTo(int x, int y)
{
    // Written as text so that the stream's width and fill settings play no part.
    char sequence[32];
    const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", y + 1, x + 1);
    std::cout.write(sequence, length);
}

bool startWorker(void (*body)())
{
    try {
        std::thread(body).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void runTimerLoop(int periodMs, void (*tick)())
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(periodMs);
    auto next = clock::now() + period;
    for (;;) {
        std::this_thread::sleep_until(next);
        tick();
        next += period;
        // Like a system timer: a late tick is not followed by the ones it missed.
        const auto now = clock::now();
        if (next <= now)
            next = now + period;
    }
}

void restoreConsole()
{
    std::cout << restoreTerminal << std::flush;
}
