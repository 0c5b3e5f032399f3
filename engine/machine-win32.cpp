// Processors and memory on Windows: the processors of every group, the physical
// memory, and the memory limit of a job object the process runs in.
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

uint64_t processMemoryLimit()
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr))
        return 0;
    uint64_t limit = 0;
    if ((job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0)
        limit = job.ProcessMemoryLimit;
    if ((job.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_JOB_MEMORY) != 0
        && (limit == 0 || job.JobMemoryLimit < limit))
        limit = job.JobMemoryLimit;
    return limit;
}
