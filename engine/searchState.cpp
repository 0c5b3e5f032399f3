// The program-wide search state, which exists before either thread starts, and
// the one way a found set reaches its file and its count.
#include "engine/searchState.h"

SearchState searchState;

void keepSet(SearchState& state, int size, uint64_t firstPrime, const int32_t* gaps)
{
    appendSet(state.results, size, firstPrime, gaps, state.intervalOrigin);
    std::atomic<int32_t>& counter = size == 24 ? state.found24 : size == 16 ? state.found16 : state.found15;
    counter.fetch_add(1, std::memory_order_relaxed);
}
