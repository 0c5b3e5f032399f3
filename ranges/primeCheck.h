// A span's primes counted by primecount, for the check of a range's own count,
// with the counts at range bounds kept in WORK/pi.txt so that adjacent ranges
// work out each bound once.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* piCacheFile = "pi.txt";

/// WORK/pi.txt for a range folder WORK/ranges/A-B of a WORK that holds plan.txt; "" for any other folder.
std::string piCacheFor(const std::string& folder);

/// The primes p < bound: from the cache at `cache` when it has a sound line for it, else from primecount with `threads` threads, then appended there ("" keeps none); false if primecount failed or is not in this build.
bool primesBelowBound(uint64_t bound, unsigned threads, const std::string& cache, uint64_t& count);

/// The primes p with from <= p < to (to = UINT64_MAX stands for 2^64), as primesBelowBound gives them at both bounds.
bool primesBetween(uint64_t from, uint64_t to, unsigned threads, const std::string& cache, uint64_t& count);
