// The search's sense of time: a monotonic millisecond clock, the speed of an
// interval as the screen shows it, and the rate of numbers the workers finish.
#pragma once

#include <cstdint>

/// The monotonic clock in milliseconds, for the speed of intervals.
int64_t clockMs();

/// Speed of an interval of the given length in milliseconds, in 10^9 numbers per hour.
int32_t speedOf(int64_t elapsedMs);

/// 10^9 numbers per hour for `numbers` finished in `elapsedMs`; 0 without elapsed time.
double ratePerHour(uint64_t numbers, int64_t elapsedMs);

/// A rate rounded half up to the screen's whole number, at most INT32_MAX.
int32_t shownRate(double perHour);

constexpr int rateSamples = 16;

struct RateSample {
    int64_t atMs = 0;
    uint64_t numbers = 0;
};

/// The counts noted over the last spanMs, oldest first in a ring.
struct RateWindow {
    int64_t spanMs = 20000;
    RateSample samples[rateSamples];
    int first = 0;
    int count = 0;
};

/// Notes `numbers` finished by `nowMs`, and returns the rate since the latest note at or
/// before spanMs ago (since the first note, while the window is younger than that).
double windowRate(RateWindow& window, int64_t nowMs, uint64_t numbers);
