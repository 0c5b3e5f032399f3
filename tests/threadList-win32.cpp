// Threads and their priorities on Windows: the system's snapshot of the threads
// of this process, and GetThreadPriority on each.
#include "tests/threadList.h"

#include <windows.h>

#include <tlhelp32.h>

// Takes one snapshot and keeps the threads it can open and query; a failed snapshot gives an empty
// list.
std::vector<ThreadLevel> threadsOfThisProcess()
{
    std::vector<ThreadLevel> threads;
    // The thread snapshot covers the whole system whatever process id is passed, so the loop must
    // filter by owner.
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return threads;
    THREADENTRY32 entry;
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        const HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
        if (thread == nullptr)
            continue;
        const int priority = GetThreadPriority(thread);
        // Closed before the error check, so that the continue below leaks no handle.
        CloseHandle(thread);
        if (priority == THREAD_PRIORITY_ERROR_RETURN)
            continue;
        ThreadLevel level;
        level.id = entry.th32ThreadID;
        // A thread at THREAD_PRIORITY_LOWEST (-2) is neither lowest nor normal here; only idle
        // (-15) counts.
        level.lowest = priority == THREAD_PRIORITY_IDLE;
        level.normal = priority == THREAD_PRIORITY_NORMAL;
        level.detail = "thread " + std::to_string(level.id) + ": priority " + std::to_string(priority);
        threads.push_back(level);
        entry.dwSize = sizeof entry;
    }
    CloseHandle(snapshot);
    return threads;
}

uint64_t thisThreadId()
{
    return GetCurrentThreadId();
}
