// The interval trace. Off unless ASSOCPRIM_TRACE is set; each line goes out in
// one write, flushed at once, so a kill leaves every line that came before it.
#include "engine/intervalTrace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::FILE* openTrace()
{
    const char* path = std::getenv("ASSOCPRIM_TRACE");
    return path != nullptr && *path != '\0' ? std::fopen(path, "ab") : nullptr;
}

} // namespace

void traceInterval(const char* event, uint64_t checkpoint)
{
    static std::FILE* const trace = openTrace();
    if (trace == nullptr)
        return;
    static std::mutex traceLock;
    std::lock_guard<std::mutex> hold(traceLock);
    std::fprintf(trace, "%s %llu\n", event, static_cast<unsigned long long>(checkpoint));
    std::fflush(trace);
}
