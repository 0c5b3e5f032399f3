// The search's sense of time: a monotonic millisecond clock, and the speed of an
// interval as the screen shows it.
#pragma once

#include <cstdint>

/// The monotonic clock in milliseconds, for the speed of intervals.
int64_t clockMs();

/// Speed of an interval of the given length in milliseconds, in 10^9 numbers per hour.
int32_t speedOf(int64_t elapsedMs);
