// Primality of 64-bit numbers without a sieve: where the chain of intervals is
// worked out ahead of the listing, and where result lines are checked.
#pragma once

#include <cstdint>

/// True if n is prime; exact for every 64-bit number.
bool isPrime64(uint64_t n);

/// The largest prime below n, or 0 if there is none (n <= 2).
uint64_t primeBelow(uint64_t n);

/// The smallest prime above n, or 0 if there is none below 2^64.
uint64_t primeAbove(uint64_t n);
