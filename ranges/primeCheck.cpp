// The cache of prime counts: a line "B N H" per bound, N the primes below B and H a
// check of the two. Its numbers can always be worked out again, so a line that does
// not check (two tasks appending at once on a shared file system, a torn write) is
// passed over and its bound counted again; the file is only ever appended to.
#include "ranges/primeCheck.h"

#include "engine/primeCount.h"
#include "ranges/decimalNumber.h"
#include "ranges/rangePlan.h"
#include "storage/fileReplace.h"
#include "storage/spanCounts.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

namespace {

// FNV-1a over the line's two numbers as written.
uint64_t lineCheck(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string numbersText(uint64_t bound, uint64_t count)
{
    return boundText(bound) + " " + std::to_string(count);
}

bool cachedCount(const std::string& cache, uint64_t bound, uint64_t& count)
{
    std::ifstream in(std::filesystem::u8path(cache), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string boundWord, countWord, checkWord, extra;
        uint64_t readBound = 0, readCount = 0, check = 0;
        if (!(fields >> boundWord >> countWord >> checkWord) || (fields >> extra) || !parseDecimal(boundWord, readBound)
            || readBound != bound || !parseDecimal(countWord, readCount) || !parseHex16(checkWord, check)
            || check != lineCheck(numbersText(readBound, readCount)))
            continue;
        count = readCount;
        return true;
    }
    return false;
}

} // namespace

std::string piCacheFor(const std::string& folder)
{
    std::error_code ec;
    std::filesystem::path here = std::filesystem::weakly_canonical(std::filesystem::u8path(folder), ec);
    if (ec)
        return "";
    if (here.filename().empty())
        here = here.parent_path();
    const std::filesystem::path ranges = here.parent_path();
    if (ranges.filename() != "ranges")
        return "";
    const std::filesystem::path work = ranges.parent_path();
    if (!std::filesystem::is_regular_file(work / planFileName, ec))
        return "";
    return (work / piCacheFile).u8string();
}

bool primesBelowBound(uint64_t bound, unsigned threads, const std::string& cache, uint64_t& count)
{
    if (!cache.empty() && cachedCount(cache, bound, count))
        return true;
    if (!primeCountBelow(bound, threads, count))
        return false;
    if (!cache.empty()) {
        // A line that does not land costs only its bound counted again.
        try {
            const std::string numbers = numbersText(bound, count);
            uint64_t cleanLength = 0;
            bool created = false;
            appendToFile(cache, numbers + " " + hex16(lineCheck(numbers)) + "\n", cleanLength, created);
        } catch (const std::bad_alloc&) {
        }
    }
    return true;
}

bool primesBetween(uint64_t from, uint64_t to, unsigned threads, const std::string& cache, uint64_t& count)
{
    uint64_t below = 0, above = 0;
    if (to <= from) {
        count = 0;
        return true;
    }
    if (!primesBelowBound(from, threads, cache, below) || !primesBelowBound(to, threads, cache, above)
        || above < below)
        return false;
    count = above - below;
    return true;
}
