// Processors and memory on Windows: the processors of every group, and the
// physical memory the system reports.
#include "engine/machine.h"

#include <thread>
#include <windows.h>

unsigned usableProcessors()
{
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (count > 0)
        return static_cast<unsigned>(count);
    const unsigned fallback = std::thread::hardware_concurrency();
    return fallback > 0 ? fallback : 1;
}

uint64_t physicalMemory()
{
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? static_cast<uint64_t>(status.ullTotalPhys) : 0;
}
