// The record a bounded range keeps beside its files: its bounds from its first
// start, and once it is done, what it found.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* rangeRecordFile = "range.txt";

struct RangeRecord {
    uint64_t from = 0;
    uint64_t to = 0;         // UINT64_MAX stands for 2^64
    bool done = false;
    uint64_t primes = 0;     // primes listed by the run that finished it, each once
    uint64_t found24 = 0;    // lines of each result file, a restart's repeats not counted
    uint64_t found16 = 0;
    uint64_t found15 = 0;
    uint64_t seconds = 0;    // the finishing run's time
    std::string version;
};

/// Reads a bound written by boundText; false if the text is not one.
bool parseBound(const std::string& text, uint64_t& bound);

/// Reads the record at `path`; false if it is missing or not a record.
bool readRangeRecord(const std::string& path, RangeRecord& record);

/// Replaces the record at `path` atomically; false if it could not be written.
bool writeRangeRecord(const std::string& path, const RangeRecord& record);

/// The sets in a result file: its lines, less those that repeat an earlier first prime.
uint64_t distinctSets(const std::string& path);
