// The few console, thread and timer operations the program needs, one file per
// platform behind this header: Win32 calls on Windows, ANSI escapes and
// standard threads elsewhere.
#pragma once

#include <string>
#include <vector>

/// Selects the character handling under which the screen's Russian texts show as Cyrillic.
void selectLocale();

/// The program's arguments in UTF-8, the form a path takes inside the program (on Windows
/// from the wide command line, since the active code page cannot spell every name).
std::vector<std::string> argumentsInUtf8(int argc, const char* const* argv);

/// Clears the console and puts the output position at column 0, row 0.
void clearConsole();

/// Hides the cursor for the rest of the run (on a terminal, until the program is ended).
void hideCursor();

/// Sends what was written so far, then moves the output position to column x, row y.
void moveTo(int x, int y);

/// Starts `body` on a new thread that is never waited for; false if the system gives no thread.
bool startWorker(void (*body)());

/// Calls `tick` on this thread every `periodMs` milliseconds, for ever; missed ticks are not made up.
/// When the user ends the program (Ctrl+C, SIGTERM, SIGHUP, the console closed, logoff, shutdown)
/// it calls `stop` on this thread, restores the console and ends the process.
[[noreturn]] void runTimerLoop(int periodMs, void (*tick)(), void (*stop)());

/// Leaves the console as it was found: the cursor shown again, below the screen.
void restoreConsole();
