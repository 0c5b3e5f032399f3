// The checkpoint start.txt: the decimal digits of the first prime of the next
// interval, read once at start and replaced atomically whenever it advances.
#pragma once

#include <cstdint>
#include <istream>

constexpr const char* checkpointFile = "start.txt";

/// Reads a checkpoint: white space, an optional sign, digits; 0 if there is no number or it exceeds 2^64 - 1.
uint64_t parseCheckpoint(std::istream& in);

/// The checkpoint read from start.txt in the working folder; 0 if it is missing or unreadable.
uint64_t readCheckpoint();

/// Replaces start.txt with `value`; false, the file left as it was, if it cannot be written. `durable` says whether the replacement is known to be on disk, the folder's entry included. May throw std::bad_alloc.
bool replaceCheckpoint(uint64_t value, bool& durable);
