// The threads of this process and their priorities, read back from the system,
// one file per platform: what the workers asked for is what they got.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One thread's priority as the system reports it.
struct ThreadLevel {
    uint64_t id = 0;
    bool lowest = false;     // at the lowest priority the workers take
    bool normal = false;     // at the priority a thread starts with
    std::string detail;      // what was read, for failure messages
};

/// Every thread of this process.
std::vector<ThreadLevel> threadsOfThisProcess();

/// The calling thread's id, as threadsOfThisProcess names it.
uint64_t thisThreadId();
