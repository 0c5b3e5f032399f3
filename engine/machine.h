// What the machine offers the workers: processors and memory, and the processor
// time the process has taken; one file per platform behind this header.
#pragma once

#include <cstdint>

/// The logical processors this process may run on.
unsigned usableProcessors();

/// The machine's physical memory in bytes; 0 if it cannot be told.
uint64_t physicalMemory();

/// The processor time this process has taken so far, all its threads, in milliseconds.
uint64_t processCpuMs();

/// The peak memory the search is expected to take with `workers` workers at `height`.
uint64_t estimatedPeak(unsigned workers, uint64_t height);

/// How many workers to run: `requested` if not 0, else every usable processor, fewer
/// if their estimated peak memory at `height` would pass three quarters of the machine's.
unsigned chooseWorkers(unsigned requested, uint64_t height);
