// The monotonic clock, the speed of an interval and the rates over the numbers
// finished: real time, not processor time, so that a machine shared with other
// work shows what the search gets. The numbers are counted as the workers finish
// their pieces, so a window of a few ticks follows the whole search even while
// the writer waits for its lowest interval.
#include "engine/clock.h"

#include <chrono>
#include <limits>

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

namespace {

constexpr double msPerHour = 3600000.0;

RateSample& sampleAt(RateWindow& window, int offset)
{
    return window.samples[(window.first + offset) % rateSamples];
}

} // namespace

double ratePerHour(uint64_t numbers, int64_t elapsedMs)
{
    if (elapsedMs <= 0)
        return 0.0;
    // In this order whole billions and hours stay exact: 5e9 in two hours is 2.5, not a hair below.
    return static_cast<double>(numbers) / 1e9 * msPerHour / static_cast<double>(elapsedMs);
}

int32_t shownRate(double perHour)
{
    constexpr double most = std::numeric_limits<int32_t>::max();
    return perHour + 0.5 >= most ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(perHour + 0.5);
}

double windowRate(RateWindow& window, int64_t nowMs, uint64_t numbers)
{
    // The base is the newest note at or before the window's start, so that the
    // span is never shorter than the window once the window is full.
    while (window.count > 1 && sampleAt(window, 1).atMs <= nowMs - window.spanMs) {
        window.first = (window.first + 1) % rateSamples;
        window.count--;
    }
    double rate = 0.0;
    if (window.count > 0) {
        const RateSample& base = sampleAt(window, 0);
        rate = ratePerHour(numbers >= base.numbers ? numbers - base.numbers : 0, nowMs - base.atMs);
    }
    // Notes closer together than the ring expects push the oldest out: the window shortens.
    if (window.count == rateSamples) {
        window.first = (window.first + 1) % rateSamples;
        window.count--;
    }
    sampleAt(window, window.count) = RateSample{nowMs, numbers};
    window.count++;
    return rate;
}
