// A trace of the intervals each run begins and finishes, for the tests of stops:
// with ASSOCPRIM_TRACE naming a file, one line per event is appended to it.
#pragma once

#include <cstdint>

/// Notes that the interval searched from `checkpoint` is begun ("begin C") or handed to the writer ("done C").
void traceInterval(const char* event, uint64_t checkpoint);
