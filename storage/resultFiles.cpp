// Result lines of associative sets and their files. A found set is never lost:
// a line whose file cannot be written is kept, in order, until it can be, and
// the checkpoint passes no line that is not known to be on disk.
#include "storage/resultFiles.h"

#include "storage/fileReplace.h"

#include <filesystem>
#include <fstream>

#include <algorithm>

namespace {

// The first prime of a result line: its digits up to the colon; false for anything else.
bool firstPrimeOf(const std::string& line, size_t from, size_t to, uint64_t& prime)
{
    prime = 0;
    size_t at = from;
    for (; at < to && line[at] >= '0' && line[at] <= '9'; at++) {
        const unsigned digit = static_cast<unsigned>(line[at] - '0');
        if (prime > (UINT64_MAX - digit) / 10)
            return false;
        prime = prime * 10 + digit;
    }
    return at > from && at < to && line[at] == ':';
}

// Where the lines whose first prime is at or above `checkpoint` begin. A file holds its
// lines in order of first prime, so they are the last ones, found from the end back a
// block at a time; a line that does not read as one ends them.
uint64_t offsetOfLinesFrom(std::ifstream& in, uint64_t length, uint64_t checkpoint)
{
    constexpr uint64_t block = 65536;
    uint64_t boundary = length;  // the lines from here on are at or above the checkpoint
    std::string text;
    while (boundary > 0) {
        const uint64_t blockAt = boundary > block ? boundary - block : 0;
        text.resize(static_cast<size_t>(boundary - blockAt));
        in.seekg(static_cast<std::streamoff>(blockAt));
        if (!in.read(&text[0], static_cast<std::streamsize>(text.size())))
            return boundary;
        size_t end = text.size();
        for (;;) {
            // The line that ends at `end`, its '\n' at end - 1.
            const size_t newline = end >= 2 ? text.rfind('\n', end - 2) : std::string::npos;
            if (newline == std::string::npos && blockAt > 0)
                break;
            const size_t start = newline == std::string::npos ? 0 : newline + 1;
            uint64_t prime;
            if (!firstPrimeOf(text, start, end, prime) || prime < checkpoint)
                return blockAt + end;
            end = start;
            if (end == 0)
                break;
        }
        // A line longer than a block is no result line.
        if (end == text.size())
            return boundary;
        boundary = blockAt + end;
    }
    return 0;
}

// True if `text` is among the lines the file held at start from the checkpoint on, past
// those already passed; the lines before it are passed, so each is read once.
bool foundAgain(const char* name, ResultFileState& file, const std::string& text)
{
    uint64_t prime;
    if (!firstPrimeOf(text, 0, text.size(), prime))
        return false;
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    in.seekg(static_cast<std::streamoff>(file.pastAt));
    std::string line;
    while (file.pastAt < file.pastEnd && std::getline(in, line)) {
        line += '\n';
        uint64_t linePrime;
        if (firstPrimeOf(line, 0, line.size(), linePrime) && linePrime > prime)
            return false;
        file.pastAt = std::min(file.pastEnd, file.pastAt + line.size());
        if (line == text)
            return true;
    }
    return false;
}

// Marks the lines of the file from `checkpoint` on; false if the file could not be
// looked at (it is then tried again before its next line).
bool markFile(const char* path, ResultFileState& file, uint64_t checkpoint)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    file.pastAt = file.pastEnd = 0;
    if (status.type() == std::filesystem::file_type::not_found || (!ec && !std::filesystem::is_regular_file(status))) {
        file.marked = true;
        return true;
    }
    if (ec)
        return false;
    const uintmax_t length = std::filesystem::file_size(path, ec);
    if (ec)
        return false;
    if (length > 0) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        file.pastEnd = length;
        file.pastAt = offsetOfLinesFrom(in, length, checkpoint);
    }
    file.marked = true;
    return true;
}

} // namespace

int resultSlot(int size)
{
    return size == 24 ? 2 : size == 16 ? 1 : 0;
}

const char* resultFileName(int size)
{
    static const char* const names[] = {"assocprim15.txt", "assocprim16.txt", "assocprim24.txt"};
    return names[resultSlot(size)];
}

std::string formatSetLine(int size, uint64_t firstPrime, const int32_t* gaps)
{
    std::string line = std::to_string(firstPrime);
    line += ": 0";
    uint32_t offset = 0;
    for (int i = 0; i < size - 1; i++) {
        offset += static_cast<uint32_t>(gaps[i]);
        line += ' ';
        line += std::to_string(offset);
    }
    // CR LF on every platform, so the files look the same wherever they were written.
    line += "\r\n";
    return line;
}

// A written line is marked for the sync that comes before the next checkpoint.
// A half line that could not be cut off is cut off first, so that no line is
// ever glued onto it.
static bool writeLine(ResultFiles& results, int size, const std::string& text, uint64_t origin)
{
    ResultFileState& file = results.files[resultSlot(size)];
    const char* const name = resultFileName(size);
    if (!file.marked && !markFile(name, file, results.markFrom))
        return false;
    if (file.torn) {
        if (!cutBack(name, file.cleanLength))
            return false;
        file.torn = false;
    }
    // A line found again is there already, but may not be on disk yet: it is synced
    // before the checkpoint passes it, as a line written now would be.
    if (file.pastAt < file.pastEnd && foundAgain(name, file, text)) {
        if (!file.unsynced) {
            file.unsynced = true;
            file.unsyncedOrigin = origin;
        }
        return true;
    }
    const AppendOutcome outcome = appendToFile(name, text, file.cleanLength);
    if (outcome == AppendOutcome::torn)
        file.torn = true;
    if (outcome != AppendOutcome::written)
        return false;
    if (!file.unsynced) {
        file.unsynced = true;
        file.unsyncedOrigin = origin;
    }
    return true;
}

bool syncResults(ResultFiles& results)
{
    bool synced = true;
    for (int size : {15, 16, 24}) {
        ResultFileState& file = results.files[resultSlot(size)];
        if (file.unsynced && syncFile(resultFileName(size)))
            file.unsynced = false;
        synced = synced && !file.unsynced;
    }
    results.syncHeld.store(!synced, std::memory_order_relaxed);
    return synced;
}

uint64_t settleResults(ResultFiles& results, uint64_t checkpoint)
{
    flushWaiting(results);
    syncResults(results);
    // Every origin is a checkpoint of this run's chain, so the smallest is the oldest.
    uint64_t value = checkpoint;
    if (!results.waiting.empty())
        value = std::min(value, results.waiting.front().origin);
    for (const ResultFileState& file : results.files)
        if (file.unsynced)
            value = std::min(value, file.unsyncedOrigin);
    return value;
}

bool resultsSettled(const ResultFiles& results)
{
    for (const ResultFileState& file : results.files)
        if (file.unsynced)
            return false;
    return results.waiting.empty();
}

static void publishWaiting(ResultFiles& results)
{
    results.waitingCount.store(static_cast<uint32_t>(results.waiting.size()), std::memory_order_relaxed);
}

bool flushWaiting(ResultFiles& results, int size)
{
    auto& waiting = results.waiting;
    bool blocked[3] = {};
    for (auto it = waiting.begin(); it != waiting.end();) {
        if ((size != 0 && it->size != size) || blocked[resultSlot(it->size)]) {
            ++it;
            continue;
        }
        if (writeLine(results, it->size, it->text, it->origin)) {
            it = waiting.erase(it);
        } else {
            // Keep the file's order: nothing later of this size goes before this line.
            blocked[resultSlot(it->size)] = true;
            ++it;
        }
    }
    publishWaiting(results);
    for (const auto& line : waiting)
        if (size == 0 || line.size == size)
            return false;
    return true;
}

void appendSet(ResultFiles& results, int size, uint64_t firstPrime, const int32_t* gaps, uint64_t origin)
{
    std::string line = formatSetLine(size, firstPrime, gaps);
    std::lock_guard<std::mutex> hold(results.fileLock);
    const bool inOrder = results.waiting.empty() || flushWaiting(results, size);
    if (!inOrder || !writeLine(results, size, line, origin)) {
        results.waiting.push_back({size, std::move(line), origin});
        publishWaiting(results);
    }
}

void markLinesFrom(ResultFiles& results, uint64_t checkpoint)
{
    results.markFrom = checkpoint;
    for (int size : {15, 16, 24}) {
        ResultFileState& file = results.files[resultSlot(size)];
        file.marked = false;
        markFile(resultFileName(size), file, checkpoint);
    }
}

void cutTornLines()
{
    for (int size : {15, 16, 24}) {
        const char* path = resultFileName(size);
        // Looked at without opening it when there is nothing to cut.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) == 0 || ec)
            continue;
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in)
            continue;
        const std::streamoff length = in.tellg();
        // A set's line is a few hundred bytes: its start is found within the last 4 KiB.
        const std::streamoff tail = length < 4096 ? length : 4096;
        std::string end(static_cast<size_t>(tail), '\0');
        in.seekg(length - tail);
        in.read(&end[0], tail);
        if (!in || end.empty() || (end.size() >= 2 && end.compare(end.size() - 2, 2, "\r\n") == 0))
            continue;
        const size_t lastEnd = end.rfind("\r\n");
        if (lastEnd == std::string::npos && tail < length)
            continue;
        const std::streamoff keep = length - tail + (lastEnd == std::string::npos ? 0 : static_cast<std::streamoff>(lastEnd) + 2);
        in.close();
        std::filesystem::resize_file(path, static_cast<uintmax_t>(keep), ec);
    }
}
