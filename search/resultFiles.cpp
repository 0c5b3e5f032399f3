// Result lines of associative sets and their files. A found set is never lost:
// a line whose file cannot be written is kept, in order, until it can be.
#include "resultFiles.h"

#include "fileReplace.h"
#include "searchState.h"

#include <filesystem>
#include <fstream>

namespace {

// The sizes searched, 15, 16 and 24, as 0, 1 and 2.
int slotOf(int size)
{
    return size == 24 ? 2 : size == 16 ? 1 : 0;
}

} // namespace

const char* resultFileName(int size)
{
    static const char* const names[] = {"assocprim15.txt", "assocprim16.txt", "assocprim24.txt"};
    return names[slotOf(size)];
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

// Appends `text` in one write; a failed write leaves the file as it was.
static bool appendWhole(const char* path, const std::string& text)
{
    std::error_code ec;
    const bool existed = std::filesystem::exists(path, ec);
    const bool regular = std::filesystem::is_regular_file(path, ec);
    const auto sizeBefore = regular ? std::filesystem::file_size(path, ec) : 0;
    const bool knownSize = regular && !ec;

    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file)
        return false;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.flush();
    bool written = static_cast<bool>(file);
    file.close();
    written = written && !file.fail();
    // Half a line would glue onto the retry; cut it off again.
    if (!written && knownSize)
        std::filesystem::resize_file(path, sizeBefore, ec);
    else if (!written && !existed && std::filesystem::is_regular_file(path, ec))
        std::filesystem::remove(path, ec);
    return written;
}

// A written line is marked for the sync that comes before the next checkpoint.
static bool writeLine(SearchState& state, int size, const std::string& text)
{
    if (!appendWhole(resultFileName(size), text))
        return false;
    state.unsyncedResults |= 1 << slotOf(size);
    return true;
}

void syncResults(SearchState& state)
{
    for (int size : {15, 16, 24})
        if ((state.unsyncedResults & (1 << slotOf(size))) != 0)
            syncFile(resultFileName(size));
    state.unsyncedResults = 0;
}

static void publishWaiting(SearchState& state)
{
    state.waitingCount.store(static_cast<uint32_t>(state.waiting.size()), std::memory_order_relaxed);
}

bool flushWaiting(SearchState& state, int size)
{
    auto& waiting = state.waiting;
    bool blocked[3] = {};
    for (auto it = waiting.begin(); it != waiting.end();) {
        if ((size != 0 && it->size != size) || blocked[slotOf(it->size)]) {
            ++it;
            continue;
        }
        if (writeLine(state, it->size, it->text)) {
            it = waiting.erase(it);
        } else {
            // Keep the file's order: nothing later of this size goes before this line.
            blocked[slotOf(it->size)] = true;
            ++it;
        }
    }
    publishWaiting(state);
    for (const auto& line : waiting)
        if (size == 0 || line.size == size)
            return false;
    return true;
}

void appendSet(SearchState& state, int size, uint64_t firstPrime, const int32_t* gaps)
{
    std::string line = formatSetLine(size, firstPrime, gaps);
    const bool inOrder = state.waiting.empty() || flushWaiting(state, size);
    if (!inOrder || !writeLine(state, size, line)) {
        state.waiting.push_back({size, std::move(line), state.intervalOrigin});
        publishWaiting(state);
    }
    std::atomic<int32_t>* const counters[] = {&state.found15, &state.found16, &state.found24};
    counters[slotOf(size)]->fetch_add(1, std::memory_order_relaxed);
}
