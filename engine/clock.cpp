// The monotonic clock and the speed of an interval: real time, not processor
// time, so that a machine shared with other work shows what the search gets.
#include "engine/clock.h"

#include <chrono>

int64_t clockMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int32_t speedOf(int64_t elapsedMs)
{
    if (elapsedMs < 1)
        elapsedMs = 1;
    return static_cast<int32_t>(7200000.0 / static_cast<double>(elapsedMs) + 0.5);
}
