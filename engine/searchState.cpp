// The program-wide search state; it exists before either thread starts, and the
// sum of what its workers have finished.
#include "engine/searchState.h"

SearchState searchState;

uint64_t numbersFinished(const SearchState& state)
{
    const unsigned slots = state.workers == 0 ? 1 : state.workers < maxWorkers ? state.workers : maxWorkers;
    uint64_t sum = 0;
    for (unsigned w = 0; w < slots; w++)
        sum += state.finishedBy[w].numbers.load(std::memory_order_relaxed);
    return sum;
}
