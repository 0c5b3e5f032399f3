// Reading and replacing start.txt. The file is replaced, never rewritten in
// place, so a stop at any instant leaves the old value or the new one.
#include "storage/checkpoint.h"

#include "storage/fileReplace.h"

#include <fstream>
#include <limits>
#include <string>

uint64_t parseCheckpoint(std::istream& in)
{
    constexpr uint64_t maxValue = std::numeric_limits<uint64_t>::max();
    int c = in.get();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        c = in.get();
    const bool negative = c == '-';
    if (c == '-' || c == '+')
        c = in.get();
    if (c < '0' || c > '9')
        return 0;
    uint64_t value = 0;
    for (; c >= '0' && c <= '9'; c = in.get()) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        if (value > (maxValue - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    // A minus sign wraps, as the formatted extraction of an unsigned number does.
    return negative ? 0 - value : value;
}

uint64_t readCheckpoint()
{
    std::ifstream in(checkpointFile, std::ios::binary);
    return in ? parseCheckpoint(in) : 0;
}

bool replaceCheckpoint(uint64_t value, bool& durable)
{
    return replaceFile(checkpointFile, std::to_string(value), &durable);
}
