// The two ways the search runs: with its screen, until the console is closed or
// a range is done, or in batch, with plain progress lines for a scheduler.
#pragma once

#include "engine/threadPriority.h"

#include <cstdint>

/// What the command line asked of the search.
struct SearchPlan {
    unsigned threads = 0;     // exactly this many workers; 0: the machine's choice
    unsigned threadCap = 0;   // the machine's choice, at most this many; 0: no cap
    bool batch = false;
    bool bounded = false;
    uint64_t from = 0;
    uint64_t to = 0;          // exclusive; UINT64_MAX stands for 2^64
    WorkerPriority priority = WorkerPriority::low;
    const char* version = "";
};

/// Exit status of a batch run stopped by a signal before its range was done.
constexpr int stoppedBeforeDone = 75;

/// Runs the search of the plan in the working folder and returns the exit status:
/// 0 done, 1 stopped by a failure, 2 bounds that differ from the folder's,
/// stoppedBeforeDone. The endless search with its screen never returns.
int runSearch(const SearchPlan& plan);
