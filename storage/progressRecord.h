// The progress record progress.txt: what the searches in a folder have done over
// all their runs and how fast they went lately, so that `status` tells a rate.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

constexpr const char* progressFile = "progress.txt";

/// How often a run rewrites the record: rarely enough that its sync is lost among the checkpoint's.
constexpr int64_t progressPeriodMs = 30000;
/// A run's first record comes sooner, so that status has its rate in the first minute.
constexpr int64_t progressFirstMs = 10000;
/// The span of the recent rate.
constexpr int64_t recentSpanMs = 600000;

struct ProgressRecord {
    int64_t started = 0;       // Unix seconds: the folder's first run that kept a record began
    int64_t runStarted = 0;    // the run that wrote this record began
    int64_t written = 0;       // this record was written
    uint64_t runs = 0;         // runs that wrote a record, this one included
    uint64_t origin = 0;       // the checkpoint the first of them began from
    uint64_t checkpoint = 0;   // start.txt's value when this record was written
    uint64_t intervals = 0;    // intervals written over all runs
    uint64_t primes = 0;       // primes listed over all runs (each once within a run)
    uint64_t numbers = 0;      // the checkpoint's advances over all runs
    uint64_t finished = 0;     // the numbers the workers finished over all runs (a record without it: `numbers`)
    uint64_t milliseconds = 0; // wall time of search over all runs, up to `written`
    uint64_t workers = 0;      // the workers of the run that wrote it
    uint64_t recentMilliseconds = 0;  // the recent span, ending at `written`
    uint64_t recentIntervals = 0;  // intervals written in it
    uint64_t recentNumbers = 0;    // the checkpoint's advance in it
    uint64_t recentFinished = 0;   // the numbers the workers finished in it (a record without it: recentNumbers)
};

/// Reads a record's text; false, with one sentence in `error`, if a line it needs is missing or bad. Lines it does not know are skipped.
bool parseProgress(const std::string& text, ProgressRecord& record, std::string& error);

/// The record's text, a "name value" line per field, times in UTC as 2026-12-24T12:35:00Z.
std::string progressText(const ProgressRecord& record);

/// Unix seconds as 2026-12-24T12:35:00Z.
std::string utcText(int64_t seconds);

/// Reads a time written by utcText; false if the text is not one.
bool parseUtc(const std::string& text, int64_t& seconds);

/// Unix seconds now.
int64_t unixNow();

/// One point of the recent rate: when, and the run's totals then.
struct ProgressSample {
    int64_t ms = 0;
    uint64_t intervals = 0;
    uint64_t numbers = 0;
    uint64_t finished = 0;
};

/// What a run keeps between records: the earlier runs' totals, its own start, its recent samples.
struct ProgressLog {
    bool begun = false;
    ProgressRecord before;      // the totals of the earlier runs, from the folder's record
    int64_t runStartMs = 0;
    int64_t runStartUnix = 0;
    uint64_t runOrigin = 0;     // the checkpoint this run began from
    uint64_t runPrimesBase = 0; // the search's count of primes when this run began
    int64_t lastWriteMs = 0;
    uint64_t lastWritten = 0;   // the checkpoint of the last record this run wrote
    bool wroteOne = false;
    std::deque<ProgressSample> samples;
    // The numbers this run's workers have finished (the intervals taken from the journal
    // are not theirs), set by the writer before each noteProgress: with many workers
    // the checkpoint waits for the lowest interval, then jumps, and after a restart it
    // passes the journal's intervals, which the run before searched.
    uint64_t runFinished = 0;
    // The last checkpoint that landed and the run's counts then, for the record a stop writes.
    bool landed = false;
    uint64_t landedCheckpoint = 0;
    uint64_t landedIntervals = 0;
    uint64_t landedPrimes = 0;
};

/// Begins the run's account at `checkpoint` with the search's count of primes so far, on top of the record the working folder holds, if any.
void beginProgress(ProgressLog& log, uint64_t checkpoint, uint64_t primesCounted, int64_t nowMs);

/// Called after each checkpoint that landed, with the run's intervals and the search's count of primes; rewrites progress.txt once a period, and at once at the chain's `end`. Never throws.
void noteProgress(ProgressLog& log, uint64_t checkpoint, uint64_t intervals, uint64_t primesCounted, unsigned workers,
                  int64_t nowMs, bool end);

/// Rewrites progress.txt as the run stops, up to its last checkpoint that landed (its first, if none did), its time up to `nowMs`. Never throws.
void closeProgress(ProgressLog& log, unsigned workers, int64_t nowMs);
