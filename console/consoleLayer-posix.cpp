// The console layer on POSIX terminals: ANSI escape sequences, a detached
// standard thread and a timer loop on the monotonic clock. The texts are UTF-8,
// so a UTF-8 terminal shows each Cyrillic letter in one column.
#include "console/consoleLayer.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Cursor below the screen's last row, then shown again.
constexpr char restoreTerminal[] = "\x1b[10;1H\x1b[?25h";
// How often the timer loop looks for a stop between its ticks.
constexpr auto stopPoll = std::chrono::milliseconds(20);

// The signal that asks the program to end, 0 until one comes.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteScreenStop(int signal)
{
    if (stopSignal == 0) {
        stopSignal = signal;
        return;
    }
    // Asked twice: the first stop hangs (a file that does not answer), so it ends at once.
    // Only async-signal-safe calls here; the stream's buffer may be half written.
    ssize_t ignored = write(STDOUT_FILENO, restoreTerminal, sizeof restoreTerminal - 1);
    (void)ignored;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The stop on the main thread: the program's own first, then the terminal, then
// the end the signal itself would have made, so that its status tells the signal.
[[noreturn]] void endOnSignal(void (*stop)())
{
    const int signal = stopSignal;
    stop();
    restoreConsole();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);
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
        std::signal(signal, noteScreenStop);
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

void runTimerLoop(int periodMs, void (*tick)(), void (*stop)())
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(periodMs);
    auto next = clock::now() + period;
    for (;;) {
        while (clock::now() < next) {
            if (stopSignal != 0)
                endOnSignal(stop);
            std::this_thread::sleep_until(std::min(next, clock::now() + stopPoll));
        }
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
