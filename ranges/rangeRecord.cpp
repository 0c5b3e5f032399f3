// The range record: "name value" lines, replaced atomically, so that the merge can tell a
// finished range from one stopped halfway and a restart takes up its checkpoint's counts.
#include "ranges/rangeRecord.h"

#include "engine/machine.h"
#include "engine/primeStream.h"
#include "engine/searchState.h"
#include "ranges/decimalNumber.h"
#include "storage/fileReplace.h"
#include "storage/resultFiles.h"

#include <primesieve.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>

namespace {

constexpr uint64_t msPerSecond = 1000;

// This run of a range: the record as last written (or as read when the run
// began) and what it needs to add its own time. Guarded by `lock`: written by the
// thread that writes the checkpoints, and at the end by the one that marks the
// range done, which a stop from outside must not undo with a record of the run.
struct RangeRun {
    std::mutex lock;
    RangeRecord record;
    std::chrono::steady_clock::time_point startedAt;
    uint64_t wallBefore = 0;
    uint64_t cpuBefore = 0;
    bool finished = false;  // range.txt says done
};

RangeRun rangeRun;

void addRunTime(RangeRecord& record)
{
    using namespace std::chrono;
    const auto wall = duration_cast<milliseconds>(steady_clock::now() - rangeRun.startedAt).count();
    record.wallMs = rangeRun.wallBefore + static_cast<uint64_t>(wall > 0 ? wall : 0);
    record.cpuMs = rangeRun.cpuBefore + processCpuMs();
}

// Written into range.txt before start.txt receives `value`: the counts of every
// checkpoint start.txt may hold until then, the last one it surely holds included.
bool keepRangeCounts(SearchState& state, uint64_t value)
{
    std::lock_guard<std::mutex> hold(rangeRun.lock);
    RangeRecord next = rangeRun.record;
    next.checkpoints.clear();
    for (const auto& entry : state.primesBelow) {
        if (entry.first > value)
            break;
        next.checkpoints.push_back(entry);
    }
    addRunTime(next);
    if (!writeRangeRecord(rangeRecordFile, next))
        return false;
    rangeRun.record = std::move(next);
    return true;
}

// The primes p with from <= p < below, listed by primesieve, for a record that did not count them.
bool countPrimes(uint64_t from, uint64_t below, uint64_t& count)
{
    count = 0;
    if (below <= from)
        return true;
    try {
        PrimeStream stream;
        openStream(stream, from, below - 1);
        takePrimes(stream, below - 1, [&](const uint64_t*, size_t primes) { count += primes; });
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const primesieve::primesieve_error&) {
        return false;
    }
}

std::string secondsText(uint64_t ms)
{
    return std::to_string((ms + msPerSecond / 2) / msPerSecond);
}

} // namespace

bool parseBound(const std::string& text, uint64_t& bound)
{
    return parseDecimal(text, bound);
}

bool readRangeRecord(const std::string& path, RangeRecord& record)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
        return false;
    RangeRecord read;
    bool hasFrom = false, hasTo = false, hasCountedFrom = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        std::string name, value, name2, value2;
        fields >> name >> value >> name2 >> value2;
        uint64_t number = 0, number2 = 0;
        if (name == "from")
            hasFrom = parseBound(value, read.from);
        else if (name == "to")
            hasTo = parseBound(value, read.to);
        else if (name == "done")
            read.done = true;
        else if (name == "version")
            read.version = value;
        else if (name == "checkpoint") {
            if (parseDecimal(value, number) && name2 == "primes" && parseDecimal(value2, number2))
                read.checkpoints.emplace_back(number, number2);
        } else if (parseDecimal(value, number)) {
            if (name == "primes")
                read.primes = number;
            else if (name == "found15")
                read.found[0] = number;
            else if (name == "found16")
                read.found[1] = number;
            else if (name == "found24")
                read.found[2] = number;
            else if (name == "countedFrom")
                hasCountedFrom = parseBound(value, read.countedFrom);
            else if (name == "cpuMs")
                read.cpuMs = number;
            else if (name == "wallMs")
                read.wallMs = number;
            else if (name == "cpu")
                read.cpuMs = number * msPerSecond;
            else if (name == "seconds")
                read.wallMs = number * msPerSecond;
        }
    }
    if (!hasFrom || !hasTo)
        return false;
    if (!hasCountedFrom)
        read.countedFrom = read.from;
    record = read;
    return true;
}

bool writeRangeRecord(const std::string& path, const RangeRecord& record)
{
    std::string text = "from " + boundText(record.from) + "\n" + "to " + boundText(record.to) + "\n";
    if (record.done) {
        text += "done\n";
        text += "primes " + std::to_string(record.primes) + "\n";
        for (int slot : {2, 1, 0})
            if (record.found[slot])
                text += "found" + std::to_string(recordSizes[slot]) + " " + std::to_string(*record.found[slot]) + "\n";
        text += "cpu " + secondsText(record.cpuMs) + "\n";
        text += "seconds " + secondsText(record.wallMs) + "\n";
        text += "version " + record.version + "\n";
    } else if (!record.checkpoints.empty()) {
        for (const auto& entry : record.checkpoints)
            text += "checkpoint " + std::to_string(entry.first) + " primes " + std::to_string(entry.second) + "\n";
        if (record.countedFrom != record.from)
            text += "countedFrom " + boundText(record.countedFrom) + "\n";
        text += "cpuMs " + std::to_string(record.cpuMs) + "\n";
        text += "wallMs " + std::to_string(record.wallMs) + "\n";
    }
    return replaceFile(path, text);
}

uint64_t distinctSets(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    uint64_t count = 0;
    uint64_t last = 0;
    std::string line;
    while (std::getline(in, line)) {
        uint64_t first = 0;
        const auto colon = line.find(':');
        if (colon == std::string::npos || !parseDecimal(line.substr(0, colon), first))
            continue;
        if (count == 0 || first > last) {
            count++;
            last = first;
        }
    }
    return count;
}

void resumeRangeCounts(const RangeRecord& record, uint64_t checkpoint, SearchState& state)
{
    std::lock_guard<std::mutex> hold(rangeRun.lock);
    rangeRun.finished = false;
    rangeRun.record = record;
    rangeRun.record.done = false;
    rangeRun.startedAt = std::chrono::steady_clock::now();
    rangeRun.wallBefore = record.wallMs;
    rangeRun.cpuBefore = record.cpuMs;

    // From its lower bound a range is counted afresh. Elsewhere the record must know
    // the very checkpoint the run starts from; a record without it (kept by a program
    // that did not count, or with start.txt changed by hand) has the primes below the
    // checkpoint counted at the end instead.
    uint64_t base = 0;
    bool known = checkpoint <= record.from;
    uint64_t countedFrom = record.from;
    for (const auto& entry : record.checkpoints)
        if (!known && entry.first == checkpoint) {
            base = entry.second;
            countedFrom = record.countedFrom;
            known = true;
        }
    if (!known)
        countedFrom = checkpoint;
    rangeRun.record.countedFrom = countedFrom;
    rangeRun.record.checkpoints = {{checkpoint, base}};
    state.primesCounted = base;
    state.primesBelow = {{checkpoint, base}};
    state.beforeCheckpoint = keepRangeCounts;
}

bool recordRangeTime()
{
    std::lock_guard<std::mutex> hold(rangeRun.lock);
    if (rangeRun.finished)
        return true;
    RangeRecord next = rangeRun.record;
    addRunTime(next);
    return writeRangeRecord(rangeRecordFile, next);
}

bool finishRange(const std::string& version)
{
    RangeRecord last;
    {
        std::lock_guard<std::mutex> hold(rangeRun.lock);
        last = rangeRun.record;
    }
    RangeRecord record;
    record.from = last.from;
    record.to = last.to;
    record.done = true;
    // The last checkpoint written, at or past the range's end, has the primes of [countedFrom, to).
    uint64_t uncounted = 0;
    if (!countPrimes(last.from, last.countedFrom < last.to ? last.countedFrom : last.to, uncounted))
        return false;
    record.primes = (last.checkpoints.empty() ? 0 : last.checkpoints.back().second) + uncounted;
    for (int slot = 0; slot < 3; slot++)
        record.found[slot] = distinctSets(resultFileName(recordSizes[slot]));
    record.version = version;
    std::lock_guard<std::mutex> hold(rangeRun.lock);
    addRunTime(record);
    rangeRun.finished = writeRangeRecord(rangeRecordFile, record);
    return rangeRun.finished;
}
