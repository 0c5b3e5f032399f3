// The few console, thread and timer operations the program needs, one file per
// platform behind this header: Win32 calls on Windows, ANSI escapes and
// standard threads elsewhere.
#pragma once

/// Selects the character handling under which the screen's Russian texts show as Cyrillic.
void selectLocale();

/// Clears the console and puts the output position at column 0, row 0.
void clearConsole();

/// Hides the cursor for the rest of the run (on a terminal, until the program is ended).
void hideCursor();

/// Sends what was written so far, then moves the output position to column x, row y.
void moveTo(int x, int y);

/// Starts `body` on a new thread that is never waited for.
void startWorker(void (*body)());

/// Calls `tick` on this thread every `periodMs` milliseconds, for ever; missed ticks are not made up.
/// When the user ends the program (Ctrl+C, SIGTERM, SIGHUP, the console closed, logoff, shutdown)
/// it calls `stop` on this thread, restores the console and ends the process.
[[noreturn]] void runTimerLoop(int periodMs, void (*tick)(), void (*stop)());

/// Leaves the console as it was found: the cursor shown again, below the screen.
void restoreConsole();
