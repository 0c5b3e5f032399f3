// The search mode: the endless search with its status screen, as the program
// has always started. Batch, bounded ranges and threads are the engine's to add;
// --threads is ignored until then.
#include "modes.h"

#include "consoleLayer.h"
#include "statusScreen.h"
#include "../search/intervalDriver.h"

#include <cstdio>

namespace {

constexpr int exitUsage = 2;

} // namespace

int runSearch(const CommandLine& line)
{
    // Until the engine runs bounded ranges, a run that asks for one must not turn into an endless search.
    if (line.batch || line.bounded) {
        std::fprintf(stderr, "assocprim: --batch, --from and --to are not supported by this build yet.\n");
        return exitUsage;
    }
    selectLocale();
    clearConsole();
    hideCursor();
    drawTitle();
    startWorker(workerThread);
    runTimerLoop(timerPeriodMs, onTimer);
}
