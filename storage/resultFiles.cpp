// Result lines of associative sets and their files. A found set is never lost:
// a line whose file cannot be written is kept, in order, until it can be, and
// the checkpoint passes no line that is not known to be on disk.
#include "storage/resultFiles.h"

#include "storage/fileReplace.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

int resultSlot(int size)
{
    return size == 24 ? 2 : size == 16 ? 1 : 0;
}

const char* resultFileName(int size)
{
    static const char* const names[] = {"assocprim15.txt", "assocprim16.txt", "assocprim24.txt"};
    return names[resultSlot(size)];
}

std::string resultFileNames(uint32_t slots)
{
    std::string names;
    for (int size : {15, 16, 24}) {
        if ((slots & (1u << resultSlot(size))) == 0)
            continue;
        if (!names.empty())
            names += ", ";
        names += resultFileName(size);
    }
    return names;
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

namespace {

constexpr uint64_t largestNumber = std::numeric_limits<uint64_t>::max();
// A set's line is a few hundred bytes: its start is found within the last 4 KiB.
constexpr std::streamoff endBlock = 4096;

// Whether a number that begins with the digits of `value` (1 or more; it may go
// on with more digits) can be `floor` or more and still fit 64 bits.
bool mayReach(uint64_t value, uint64_t floor)
{
    uint64_t span = 1;
    while (value <= largestNumber / 10) {
        value *= 10;
        span *= 10;
    }
    const uint64_t top = largestNumber - value < span - 1 ? largestNumber : value + (span - 1);
    return top >= floor;
}

// Reads the decimal number at `pos` into `value`, `digits` counting its digits:
// false on a leading zero (no number here is 0) or a value over `limit`.
bool readNumber(const std::string& text, size_t& pos, uint64_t limit, uint64_t& value, int& digits)
{
    value = 0;
    digits = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; pos++, digits++) {
        const unsigned digit = static_cast<unsigned>(text[pos] - '0');
        if ((digits == 0 && digit == 0) || value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// Whether `tail`, the text after a result file's last LF, is the start of a line
// this program writes for a set of `size` primes (first prime, ": 0", offsets
// that rise by even steps, CR) whose first prime is `floor` or more. Only then
// is it the half of a line that a crash cut short: a set the run finds again.
bool beginsOurLine(const std::string& tail, int size, uint64_t floor)
{
    size_t pos = 0;
    uint64_t first = 0;
    int digits = 0;
    if (!readNumber(tail, pos, largestNumber, first, digits) || digits == 0)
        return false;
    if (pos == tail.size())
        return mayReach(first, floor);
    if (first < floor)
        return false;
    const std::string separator = ": 0";
    for (size_t i = 0; i < separator.size(); i++, pos++) {
        if (pos == tail.size())
            return true;
        if (tail[pos] != separator[i])
            return false;
    }
    uint64_t previous = 0;
    for (int offsets = 1; pos < tail.size(); offsets++) {
        if (tail[pos] == '\r')
            return offsets == size && pos + 1 == tail.size();
        if (tail[pos] != ' ' || offsets == size)
            return false;
        uint64_t offset = 0;
        if (!readNumber(tail, ++pos, std::numeric_limits<uint32_t>::max(), offset, digits))
            return false;
        // The last number may have lost its last digits; one that goes on was whole.
        if (pos == tail.size())
            return true;
        if (digits == 0 || offset <= previous || offset % 2 != 0)
            return false;
        previous = offset;
    }
    return true;
}

// Looks at the end of a result file once per run, before its first line is
// appended: the start of a line that a crash cut short is cut off, or marked
// to be cut off before the next line when the cut fails; any other text after
// the last LF is left as it is, and the next line goes after a line end.
// A file that cannot be read is looked at again before the next line.
void lookAtEnd(ResultFiles& results, int size)
{
    ResultFileState& file = results.files[resultSlot(size)];
    const char* const path = resultFileName(size);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found
        || (!ec && status.type() != std::filesystem::file_type::regular)) {
        // Nothing there yet, or no file that can be cut (a device): the appends settle it.
        file.endSeen = true;
        return;
    }
    if (ec)
        return;
    // Looked at without opening it when there is nothing to cut.
    const uintmax_t bytes = std::filesystem::file_size(path, ec);
    if (!ec && bytes == 0) {
        file.endSeen = true;
        return;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return;
    const std::streamoff length = in.tellg();
    if (length < 0)
        return;
    const std::streamoff block = std::min(length, endBlock);
    std::string end(static_cast<size_t>(block), '\0');
    in.seekg(length - block);
    if (block > 0)
        in.read(&end[0], block);
    if (!in)
        return;
    file.endSeen = true;
    const size_t lastLf = end.rfind('\n');
    const std::string tail = lastLf == std::string::npos ? end : end.substr(lastLf + 1);
    if (tail.empty())
        return;
    // No line of ours is 4 KiB long: a file without an LF in its last 4 KiB ends in someone else's text.
    const bool ours = (lastLf != std::string::npos || block == length)
        && beginsOurLine(tail, size, results.firstCheckpoint);
    if (!ours) {
        file.lineEndDue = tail.back() == '\r' ? "\n" : "\r\n";
        results.foreignEnds.fetch_or(1u << resultSlot(size));
        return;
    }
    in.close();
    const uint64_t keep = static_cast<uint64_t>(length) - tail.size();
    if (!cutBack(path, keep)) {
        file.torn = true;
        file.cleanLength = keep;
    }
}

} // namespace

// A written line is marked for the sync that comes before the next checkpoint.
// A half line that could not be cut off is cut off first, so that no line is
// ever glued onto it, nor onto a last line of someone else's without a line end.
static bool writeLine(ResultFiles& results, int size, const std::string& text, uint64_t origin)
{
    ResultFileState& file = results.files[resultSlot(size)];
    const char* const name = resultFileName(size);
    if (!file.endSeen) {
        lookAtEnd(results, size);
        if (!file.endSeen)
            return false;
    }
    if (file.torn) {
        if (!cutBack(name, file.cleanLength))
            return false;
        file.torn = false;
    }
    bool created = false;
    const AppendOutcome outcome = file.lineEndDue.empty()
        ? appendToFile(name, text, file.cleanLength, created)
        : appendToFile(name, file.lineEndDue + text, file.cleanLength, created);
    // A new file is found after a crash only once its folder's entry is on disk too.
    if (created)
        file.folderSynced = false;
    if (outcome == AppendOutcome::torn)
        file.torn = true;
    if (outcome != AppendOutcome::written)
        return false;
    file.lineEndDue.clear();
    if (!file.unsynced) {
        file.unsynced = true;
        file.unsyncedOrigin = origin;
    }
    return true;
}

// The folder is synced once per run for each file written, and again after the
// file was made: its entry may have been made by a run that ended before it was on disk.
bool syncResults(ResultFiles& results)
{
    bool synced = true;
    for (int size : {15, 16, 24}) {
        ResultFileState& file = results.files[resultSlot(size)];
        const char* const name = resultFileName(size);
        if (file.unsynced && syncFile(name) && (file.folderSynced || syncFolderOf(name))) {
            file.folderSynced = true;
            file.unsynced = false;
        }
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

void cutTornLines(ResultFiles& results, uint64_t checkpoint)
{
    results.firstCheckpoint = checkpoint;
    for (int size : {15, 16, 24})
        lookAtEnd(results, size);
}
