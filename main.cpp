// assocprim: searches the natural numbers, interval after interval, for
// associative sets of 24, 16 and 15 consecutive primes.
#include "console/consoleLayer.h"
#include "console/statusScreen.h"
#include "search/intervalDriver.h"

int main()
{
    selectLocale();
    clearConsole();
    hideCursor();
    drawTitle();
    startWorker(workerThread);
    runTimerLoop(timerPeriodMs, onTimer);
}
