// The record a bounded range keeps beside its files: its bounds from its first
// start, its counts so far beside each checkpoint, and once it is done, what it found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SearchState;

constexpr const char* rangeRecordFile = "range.txt";

/// The sizes of the sets, in the order of RangeRecord::found.
constexpr int recordSizes[] = {15, 16, 24};

struct RangeRecord {
    uint64_t from = 0;
    uint64_t to = 0;         // UINT64_MAX stands for 2^64
    bool done = false;
    // Done: the primes p with from <= p < to, whatever stops and restarts the range had.
    uint64_t primes = 0;
    // Done: the sets of 15, 16 and 24 its files hold, each once; missing where the record has no line.
    std::optional<uint64_t> found[3];
    uint64_t cpuMs = 0;      // the processor time of all its runs (whole seconds once done)
    uint64_t wallMs = 0;     // their wall time, likewise
    std::string version;
    // Under way: the checkpoints start.txt may hold, each with the primes p counted,
    // countedFrom <= p < checkpoint. Primes below countedFrom (from, unless the
    // record was kept by a program that did not count) are counted once the range is done.
    std::vector<std::pair<uint64_t, uint64_t>> checkpoints;
    uint64_t countedFrom = 0;
};

/// Reads a bound written by boundText; false if the text is not one.
bool parseBound(const std::string& text, uint64_t& bound);

/// Reads the record at `path`; false if it is missing or not a record.
bool readRangeRecord(const std::string& path, RangeRecord& record);

/// Replaces the record at `path` atomically; false if it could not be written.
bool writeRangeRecord(const std::string& path, const RangeRecord& record);

/// The sets in a result file: its lines, less those that repeat an earlier first prime.
uint64_t distinctSets(const std::string& path);

/// Takes up a range's counts from its record for a run that starts at `checkpoint`, and has the state keep them in range.txt beside each checkpoint.
void resumeRangeCounts(const RangeRecord& record, uint64_t checkpoint, SearchState& state);

/// Rewrites range.txt with the time spent up to now (a run that stops between checkpoints); false if it could not be written.
bool recordRangeTime();

/// Marks the range done once its last checkpoint is written, with the counts of all its runs; false if that could not be written.
bool finishRange(const std::string& version);
