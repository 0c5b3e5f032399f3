// Reading a folder for `status`, for reading only, tolerant of what it does not
// know: range.txt and the logs gain lines, older folders lack progress.txt.
#include "report/folderStatus.h"

#include "engine/chain.h"
#include "ranges/decimalNumber.h"
#include "ranges/rangeRecord.h"
#include "report/checkStatus.h"
#include "report/jobQueue.h"
#include "report/statusFiles.h"
#include "storage/checkpoint.h"
#include "storage/folderLock.h"
#include "storage/journal.h"
#include "storage/resultFiles.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr int setSizes[] = {15, 16, 24};
constexpr const char* logsFolderName = "logs";
constexpr const char* jobsFileName = "jobs.txt";
// A task's log is read whole up to this size; beyond it only its head, for the
// range, and its tail, for the last run.
constexpr uintmax_t logWholeLimit = 1 << 20;
constexpr size_t logHeadBytes = 64 * 1024;
constexpr size_t logTailBytes = 256 * 1024;
// More ranges than this in a plan is a mistaken width, not a job (as the merge says).
constexpr uint64_t maxPlanRanges = 1000000;
// The batch mode's exit status when stopped before its range is done.
constexpr int stoppedStatus = 75;

// Bounds on what status reads of each file: a record is small, so a larger one is
// no record and is not read; logs and result files are read a block at a time.
constexpr size_t blockBytes = 64 * 1024;
constexpr size_t checkpointBytes = 64;
constexpr size_t progressBytes = 4096;
constexpr size_t rangeRecordBytes = 64 * 1024;
constexpr size_t planBytes = 4096;
constexpr size_t jobsBytes = 1 << 20;
// The program keeps its journal to a few MiB.
constexpr uint64_t journalBytes = uint64_t{64} << 20;
// A line longer than this is kept cut (no line the program or rangeTask writes is near it).
constexpr size_t lineBytes = 64 * 1024;
// A log's last run is looked for back from its end over at most this much.
constexpr uint64_t logScanBytes = uint64_t{64} << 20;

std::string display(const fs::path& path)
{
    return path.generic_u8string();
}

// A path that exists, whatever it is (a link to nothing included).
bool present(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A folder status reads, as named and as its real path, and the real path of the
// folder status was given (which may be named by a link), out of which it reads nothing.
struct Inside {
    fs::path folder;
    fs::path real;
    fs::path bound;
};

// Whether `path`, links followed, stays inside the folder; if not, a sentence that
// names it. A missing path stays inside. Each part below the folder is looked at
// (lstat); only a link among them costs the real path's walk.
bool staysInside(const Inside& root, const fs::path& path, std::vector<std::string>& problems, fs::path* realPath = nullptr)
{
    std::error_code ec;
    const fs::path below = path.lexically_relative(root.folder);
    bool linked = below.empty() || *below.begin() == "..";
    fs::path part = root.folder;
    for (auto name = below.begin(); !linked && name != below.end(); ++name) {
        part /= *name;
        const fs::file_status status = fs::symlink_status(part, ec);
        if (!fs::exists(status))
            return true;
        linked = fs::is_symlink(status);
    }
    if (!linked) {
        if (realPath)
            *realPath = root.real / below;
        return true;
    }
    const fs::path real = fs::canonical(path, ec);
    if (ec) {
        problems.push_back(display(path) + " is a link to nothing that exists: not read.");
        return false;
    }
    const fs::path relative = real.lexically_relative(root.bound);
    if (relative.empty() || *relative.begin() == "..") {
        problems.push_back(display(path) + " is a link to " + display(real) + ", outside " + display(root.bound)
                           + ": not followed.");
        return false;
    }
    if (realPath)
        *realPath = real;
    return true;
}

// A folder inside the one status was given, to read as a folder of its own: what is
// in it is then looked at from there.
bool insideFolder(const Inside& root, const fs::path& folder, Inside& inner, std::vector<std::string>& problems)
{
    inner.folder = folder;
    inner.bound = root.bound;
    return staysInside(root, folder, problems, &inner.real);
}

// Opens a file of the folder for reading: inside it, and a regular file. A file that
// is missing is left to the caller (`missing`); any other that cannot be read is named.
bool openInside(const Inside& root, const fs::path& path, ReadOnlyFile& file, std::vector<std::string>& problems,
                bool* missing = nullptr)
{
    if (missing)
        *missing = false;
    if (!staysInside(root, path, problems))
        return false;
    std::string why;
    if (openRegular(path, file, why))
        return true;
    if (why == "missing") {
        if (missing)
            *missing = true;
    } else if (why.compare(0, 2, "a ") == 0 || why == "no regular file") {
        problems.push_back(display(path) + " is " + why + ", not a file: not read.");
    } else {
        problems.push_back(display(path) + " cannot be read: " + why + ".");
    }
    return false;
}

// Reads `length` bytes at `offset` of an open file, fewer at its end; false on an error.
bool readSpan(ReadOnlyFile& file, uint64_t offset, size_t length, std::string& text)
{
    text.clear();
    char block[blockBytes];
    while (text.size() < length) {
        const int64_t got = readAt(file, offset + text.size(), block, std::min(sizeof block, length - text.size()));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        text.append(block, static_cast<size_t>(got));
    }
    return true;
}

// A record read whole, if it is at most `limit` bytes; false if it is missing (nothing
// said) or cannot be read (named).
bool readRecord(const Inside& root, const fs::path& path, size_t limit, std::string& text,
                std::vector<std::string>& problems, bool* missing = nullptr)
{
    ReadOnlyFile file;
    if (!openInside(root, path, file, problems, missing))
        return false;
    bool good = file.size <= limit;
    if (!good)
        problems.push_back(display(path) + " holds " + std::to_string(file.size) + " bytes, more than such a file ever does ("
                           + std::to_string(limit) + "): not read.");
    else if (!(good = readSpan(file, 0, limit, text)))
        problems.push_back(display(path) + " cannot be read: an error in the midst of it.");
    closeFile(file);
    return good;
}

// Each line of a file in turn, a block at a time, each at most lineBytes (a longer one
// cut); `ended` is false for a last line without its '\n' (one still being written).
// False if the file is missing or cannot be read.
template <typename Each>
bool eachLine(const Inside& root, const fs::path& path, std::vector<std::string>& problems, Each each,
              uint64_t limit = UINT64_MAX)
{
    ReadOnlyFile file;
    if (!openInside(root, path, file, problems))
        return false;
    if (file.size > limit) {
        problems.push_back(display(path) + " holds " + std::to_string(file.size) + " bytes, more than such a file ever does ("
                           + std::to_string(limit) + "): not read.");
        closeFile(file);
        return false;
    }
    std::string line, block;
    bool cut = false, good = true;
    for (uint64_t offset = 0;; offset += block.size()) {
        if (!readSpan(file, offset, blockBytes, block)) {
            problems.push_back(display(path) + " cannot be read: an error in the midst of it.");
            good = false;
            break;
        }
        if (block.empty())
            break;
        size_t start = 0;
        for (size_t end; (end = block.find('\n', start)) != std::string::npos; start = end + 1) {
            if (!cut)
                line.append(block, start, std::min(end - start, lineBytes - line.size()));
            each(line, true);
            line.clear();
            cut = false;
        }
        if (!cut) {
            line.append(block, start, std::min(block.size() - start, lineBytes - line.size()));
            cut = line.size() == lineBytes;
        }
    }
    if (good && !line.empty())
        each(line, false);
    closeFile(file);
    return good;
}

// A folder's entries; an error in the midst of the listing is named, what came before it kept.
std::vector<fs::directory_entry> listFolder(const Inside& root, const fs::path& folder,
                                            std::vector<std::string>& problems)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    if (!present(folder) || !staysInside(root, folder, problems))
        return entries;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(*it);
    if (ec)
        problems.push_back("the listing of " + display(folder) + " failed" + (entries.empty() ? "" : " part way")
                           + ": " + ec.message() + ".");
    return entries;
}

int64_t changedAt(const fs::path& path)
{
    std::error_code ec;
    const auto when = fs::last_write_time(path, ec);
    if (ec)
        return 0;
    // The file clock's epoch differs between libraries; its distance from now does not.
    const auto age = fs::file_time_type::clock::now() - when;
    return unixNow() - std::chrono::duration_cast<std::chrono::seconds>(age).count();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// range.txt, read line by line: the bounds it must have, the counts it may have.
void readRangeFile(const Inside& root, const fs::path& folder, SearchFolder& out, std::vector<std::string>& problems)
{
    const fs::path path = folder / rangeRecordFile;
    std::string text;
    bool missing = false;
    if (!readRecord(root, path, rangeRecordBytes, text, problems, &missing)) {
        if (missing)
            problems.push_back(display(path) + " cannot be read: it is gone.");
        return;
    }
    bool hasFrom = false, hasTo = false;
    bool found[3] = {false, false, false};
    double wallMs = 0, seconds = 0;
    for (const auto& line : lines(text)) {
        const auto space = line.find(' ');
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : trimmed(line.substr(space + 1));
        uint64_t number = 0;
        const bool isNumber = parseDecimal(value, number);
        if (name == "from")
            hasFrom = parseBound(value, out.from);
        else if (name == "to")
            hasTo = parseBound(value, out.to);
        else if (name == "done")
            out.done = true;
        else if (isNumber && (name == "found15" || name == "found16" || name == "found24")) {
            const int slot = resultSlot(std::stoi(name.substr(5)));
            out.recordCounts.of[slot] = number;
            found[slot] = true;
        } else if (isNumber && name == "seconds")
            seconds = static_cast<double>(number);
        else if (isNumber && name == "wallMs")
            wallMs = static_cast<double>(number);
        else if (name == "cpu" || name == "cpuMs")
            out.recordOfAllRuns = true;
        else if (isNumber && name == "primes") {
            out.recordPrimes = true;
            out.primes = number;
        }
    }
    out.recordSets = found[0] && found[1] && found[2];
    // A done record has whole seconds; one under way its milliseconds so far.
    out.recordSeconds = seconds > 0 ? seconds : wallMs / 1000.0;
    out.recordPrimes = out.recordPrimes && out.done && out.recordOfAllRuns;
    if (!hasFrom || !hasTo || out.from >= out.to) {
        problems.push_back(display(path) + " is damaged: it has no lines \"from A\" and \"to B\" with A below B.");
        out.done = false;
        return;
    }
    out.boundsKnown = true;
}

// One result file, streamed: its lines, and with `withPrimes` the first prime of each.
void readResultFile(const Inside& root, const fs::path& folder, int size, bool withPrimes, SearchFolder& out,
                    std::vector<std::string>& problems)
{
    const int slot = resultSlot(size);
    out.hasFile[slot] = eachLine(root, folder / resultFileName(size), problems, [&](const std::string& line, bool ended) {
        if (!ended)
            return;  // a line still being written
        out.lines.of[slot]++;
        uint64_t first = 0;
        const size_t colon = line.find(':');
        if (withPrimes && colon != std::string::npos && parseDecimal(line.substr(0, colon), first))
            out.firstPrimes[slot].push_back(first);
    });
}

// A done range's time over all its runs: range.txt's whole seconds, or progress.txt's
// milliseconds where they agree with them (the record saw every run), for short ranges.
double rangeSeconds(const SearchFolder& f)
{
    const double recorded = f.hasProgress ? f.progress.milliseconds / 1000.0 : 0;
    if (!f.recordOfAllRuns)
        return recorded > 0 ? recorded : f.recordSeconds;
    return recorded > 0 && recorded > f.recordSeconds - 1 && recorded < f.recordSeconds + 1 ? recorded
                                                                                           : f.recordSeconds;
}

Rate rateOf(double numbers, double seconds, std::string basis)
{
    Rate rate;
    if (seconds <= 0 || numbers <= 0)
        return rate;
    rate.known = true;
    rate.numbersPerSecond = numbers / seconds;
    rate.intervalsPerSecond = rate.numbersPerSecond / static_cast<double>(intervalLength);
    rate.basis = std::move(basis);
    return rate;
}

std::string minutesText(uint64_t seconds)
{
    return seconds < 120 ? std::to_string(seconds) + " s" : std::to_string((seconds + 30) / 60) + " min";
}

// journal.txt: the numbers of its intervals above start.txt, finished and kept, if it is
// this search's (its first line names the chain).
void readJournalFile(const Inside& root, const fs::path& folder, SearchFolder& out,
                     std::vector<std::string>& problems)
{
    ChainBounds bounds;
    bounds.bounded = out.bounded;
    bounds.from = out.from;
    bounds.to = out.to;
    const std::string header = journalHeader(chainName(bounds));
    const uint64_t end = out.bounded ? out.to : UINT64_MAX;
    bool first = true, ours = false;
    std::map<uint64_t, uint64_t> intervals;
    eachLine(root, folder / journalFile, problems, [&](const std::string& read, bool ended) {
        if (first) {
            first = false;
            ours = ended && read == header;
        }
        FinishedInterval done;
        if (ours && ended && readJournalEntry(read, done) && done.checkpoint >= out.checkpoint && done.checkpoint < end)
            intervals[done.checkpoint] = std::min(done.next, end);
    }, journalBytes);
    for (const auto& interval : intervals)
        out.journaled += interval.second - interval.first;
}

// Reads a search folder; `withLines` reads its result files too.
void readSearchFolder(const Inside& root, const fs::path& folder, const HeldLocks& locks, bool withLines,
                      SearchFolder& out, std::vector<std::string>& problems)
{
    if (present(folder / rangeRecordFile)) {
        out.bounded = true;
        readRangeFile(root, folder, out, problems);
    }
    const fs::path checkpointPath = folder / checkpointFile;
    std::string text;
    if (readRecord(root, checkpointPath, checkpointBytes, text, problems)) {
        // Told as the search reads it, and called damaged unless it is plain digits.
        std::istringstream in(text);
        out.hasCheckpoint = true;
        out.checkpoint = parseCheckpoint(in);
        const std::string digits = trimmed(text);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos
            || std::to_string(out.checkpoint) != digits.substr(std::min(digits.find_first_not_of('0'), digits.size() - 1)))
            problems.push_back(display(checkpointPath) + " is damaged: \"" + digits.substr(0, 24)
                               + "\" is no plain number below 2^64; the search reads it as "
                               + std::to_string(out.checkpoint) + ".");
    }
    if (out.boundsKnown)
        // A range goes on from its lower bound when start.txt lies below it or is missing.
        out.checkpoint = std::max(out.checkpoint, out.from);
    if (!out.bounded || out.boundsKnown)
        readJournalFile(root, folder, out, problems);
    if (out.boundsKnown) {
        const double span = static_cast<double>(out.to - out.from);
        const double searched = static_cast<double>(std::min(out.checkpoint, out.to) - out.from + out.journaled);
        out.share = out.done ? 1.0 : std::min(1.0, searched / span);
    }

    const fs::path progressPath = folder / progressFile;
    if (readRecord(root, progressPath, progressBytes, text, problems)) {
        std::string error;
        if (parseProgress(text, out.progress, error))
            out.hasProgress = true;
        else
            problems.push_back(display(progressPath) + " is damaged: " + error + ".");
    }

    // This machine's lock, and a range's record lock, which a shared file system may
    // carry from the node that runs the search.
    bool known = false, recordKnown = false;
    const bool held = folderHeld(locks, folder.u8string(), known);
    // range.lock is opened to ask for its lock: only where it is a file of the folder.
    ReadOnlyFile lockFile;
    bool noLockFile = false;
    const bool lockReadable = out.bounded && openInside(root, folder / rangeLockFile, lockFile, problems, &noLockFile);
    closeFile(lockFile);
    const bool recordHeld = lockReadable && rangeFolderHeld(folder.u8string(), recordKnown);
    out.running = held || recordHeld ? Running::yes : known ? Running::no : Running::unknown;

    if (withLines)
        for (int size : setSizes)
            readResultFile(root, folder, size, true, out, problems);

    // The rate: of the last minutes while it runs; for a range done, of all its runs
    // by range.txt when that counts them all; else of all the runs progress.txt saw;
    // else by range.txt's time alone (an older build's, of its last run only).
    // The numbers are those the workers finished, as the screen's speed counts them: with
    // many workers start.txt waits for the lowest interval, then jumps, and after a restart
    // it passes the journal's intervals, which the run before searched.
    const ProgressRecord& p = out.progress;
    const double searchedNumbers = out.boundsKnown
        ? static_cast<double>((out.done ? out.to : std::min(out.checkpoint, out.to)) - out.from) : 0;
    const bool running = out.running == Running::yes;
    if (out.hasProgress && running && p.recentMilliseconds > 0 && p.recentFinished > 0)
        out.rate = rateOf(static_cast<double>(p.recentFinished), p.recentMilliseconds / 1000.0,
                          "the last " + minutesText((p.recentMilliseconds + 500) / 1000));
    if (!out.rate.known && out.done && out.recordOfAllRuns)
        out.rate = rateOf(searchedNumbers, rangeSeconds(out), "all its runs (range.txt)");
    if (!out.rate.known && out.hasProgress)
        out.rate = rateOf(static_cast<double>(p.finished), p.milliseconds / 1000.0,
                          p.runs == 1 ? "its run" : "its " + std::to_string(p.runs) + " runs");
    // range.txt's time of a run under way is not of what its workers finished.
    if (!out.rate.known && out.boundsKnown && !running)
        out.rate = rateOf(searchedNumbers, out.recordSeconds, "the time in range.txt");
    if (out.boundsKnown && !out.done && out.rate.known) {
        out.hasTimeLeft = true;
        const uint64_t left = out.to - std::min(out.checkpoint, out.to);
        out.secondsLeft = static_cast<double>(left - std::min(left, out.journaled)) / out.rate.numbersPerSecond;
    }
}

// A time written as " at 2026-12-24T12:35:00Z", the last in the line; 0 if there is none.
int64_t timeIn(const std::string& line)
{
    int64_t at = 0;
    for (auto where = line.rfind(" at "); where != std::string::npos; where = line.rfind(" at ", where - 1)) {
        if (parseUtc(line.substr(where + 4, 20), at))
            return at;
        if (where == 0)
            break;
    }
    return 0;
}

// "rangeTask: job J ..., range [A, B), ... at 2026-12-24T12:35:00Z...": the range and the time.
bool taskStartLine(const std::string& line, Range& range, int64_t& at)
{
    static const std::string head = "rangeTask: job ";
    if (line.compare(0, head.size(), head) != 0)
        return false;
    const auto open = line.find("range [");
    const auto comma = line.find(", ", open);
    const auto close = line.find(')', comma);
    if (open == std::string::npos || comma == std::string::npos || close == std::string::npos)
        return false;
    if (!parseDecimal(line.substr(open + 7, comma - open - 7), range.from)
        || !parseDecimal(line.substr(comma + 2, close - comma - 2), range.to))
        return false;
    at = timeIn(line);
    return true;
}

// "rangeTask: the program ended with status S at T".
bool taskEndLine(const std::string& line, int& status, int64_t& at)
{
    static const std::string head = "rangeTask: the program ended with status ";
    if (line.compare(0, head.size(), head) != 0)
        return false;
    status = std::atoi(line.c_str() + head.size());
    at = timeIn(line);
    return true;
}

struct TaskRun {
    int64_t from = 0;
    int64_t to = 0;
};

// The offset of the log's last line that opens a run, looked for back from its end a
// block at a time (over at most logScanBytes), down to `after`, where a line begins.
bool lastRunAt(ReadOnlyFile& file, uint64_t after, uint64_t& offset)
{
    static const std::string head = "rangeTask: job ";
    std::string window, block;  // window: the bytes from `at` on, as far as a line needs
    uint64_t at = file.size;
    while (at > after && file.size - at < logScanBytes) {
        const uint64_t from = at - std::min<uint64_t>(blockBytes, at - after);
        if (!readSpan(file, from, static_cast<size_t>(at - from), block))
            return false;
        window = block + window.substr(0, std::min(window.size(), lineBytes));
        at = from;
        // A line begins after a '\n', or at `after`; one at the block's start is seen with the block before.
        for (size_t p = window.rfind(head, block.size()); p != std::string::npos;
             p = p == 0 ? std::string::npos : window.rfind(head, p - 1)) {
            if (p == 0 ? at != after : window[p - 1] != '\n')
                continue;
            const size_t end = window.find('\n', p);
            std::string line = window.substr(p, end == std::string::npos ? std::string::npos : end - p);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            Range range;
            int64_t when = 0;
            if (taskStartLine(line, range, when)) {
                offset = at + p;
                return true;
            }
        }
    }
    return false;
}

// The text of a task's log that tells its runs: all of it up to logWholeLimit; beyond
// it its head (the first runs), its last run's opening line wherever it lies, and its tail.
bool taskLogText(const Inside& root, const fs::path& path, std::string& text, std::vector<std::string>& problems)
{
    ReadOnlyFile file;
    if (!openInside(root, path, file, problems))
        return false;
    bool good = true;
    if (file.size <= logWholeLimit) {
        good = readSpan(file, 0, logWholeLimit, text);
    } else {
        std::string head, opening, tail;
        good = readSpan(file, 0, logHeadBytes, head) && readSpan(file, file.size - logTailBytes, logTailBytes, tail);
        head.resize(head.rfind('\n') + 1);
        tail.erase(0, tail.find('\n') + 1);  // its first line is cut
        uint64_t last = 0;
        if (good && lastRunAt(file, head.size(), last) && last < file.size - tail.size()) {
            good = readSpan(file, last, lineBytes, opening);
            opening.resize(std::min(opening.size(), opening.find('\n')));
            opening += '\n';
        }
        text = head + opening + tail;
    }
    closeFile(file);
    if (!good)
        problems.push_back(display(path) + " cannot be read: an error in the midst of it.");
    return good;
}

// A task's log: the range of its runs (a log holds one range), its last run, and every run's span.
bool readTaskLog(const Inside& root, const fs::path& path, int64_t now, Range& range, TaskLog& log,
                 std::vector<TaskRun>& runs, std::vector<std::string>& problems)
{
    std::string text;
    if (!taskLogText(root, path, text, problems))
        return false;
    const size_t firstRun = runs.size();
    bool any = false;
    std::string lastOwn, last;
    for (const auto& line : lines(text)) {
        Range started;
        int64_t at = 0;
        int status = 0;
        if (taskStartLine(line, started, at)) {
            // A run whose end the log never told ended, at the latest, when the next began.
            if (runs.size() > firstRun && runs.back().to == 0)
                runs.back().to = std::max(runs.back().from, at);
            range = started;
            any = true;
            log = TaskLog();
            log.found = true;
            log.startedAt = at;
            runs.push_back({at, 0});
            lastOwn.clear();
            last = line;
            continue;
        }
        if (!any)
            continue;
        if (taskEndLine(line, status, at)) {
            log.ended = true;
            log.status = status;
            if (!runs.empty())
                runs.back().to = at;
        } else if (!line.empty() && line.compare(0, 11, "rangeTask: ") != 0) {
            lastOwn = line;
        }
        if (!line.empty())
            last = line;
    }
    if (!any)
        return false;
    log.file = display(path.parent_path().filename() / path.filename());
    log.lastChange = changedAt(path);
    // Runs of blanks (the shell pads its job reports) read as one.
    std::string word;
    for (char c : lastOwn.empty() ? last : lastOwn)
        if (c != ' ' && c != '\t')
            word += c;
        else if (!word.empty() && word.back() != ' ')
            word += ' ';
    log.lastWord = trimmed(word);
    // A run not ended is running up to now, or ended when its log last changed.
    for (size_t i = firstRun; i < runs.size(); i++)
        if (TaskRun& run = runs[i]; run.to == 0)
            run.to = std::max(run.from, now - log.lastChange < lostTaskSeconds ? now : log.lastChange);
    return true;
}

bool rangeBefore(const Range& a, const Range& b)
{
    return a.from != b.from ? a.from < b.from : a.to < b.to;
}

// The most runs that overlap at one instant.
unsigned mostAtOnce(std::vector<TaskRun> runs)
{
    std::vector<std::pair<int64_t, int>> edges;
    for (const auto& run : runs)
        if (run.from > 0 && run.to >= run.from) {
            edges.push_back({run.from, 1});
            edges.push_back({run.to, -1});
        }
    // At a tie, an end goes before a start: a task sent again at once is not two.
    std::sort(edges.begin(), edges.end());
    int now = 0, most = 0;
    for (const auto& edge : edges) {
        now += edge.second;
        most = std::max(most, now);
    }
    return static_cast<unsigned>(most);
}

// A state from which a Slurm job never runs again (as slurm/submit counts them).
bool finalJobState(const std::string& state)
{
    static const char* const finals[] = {"COMPLETED", "CANCELLED", "FAILED", "TIMEOUT", "NODE_FAIL", "PREEMPTED",
                                         "BOOT_FAIL", "DEADLINE", "OUT_OF_MEMORY", "REVOKED"};
    for (const char* final : finals)
        if (state == final)
            return true;
    return false;
}

void readMerge(const Inside& root, const fs::path& work, const std::vector<fs::directory_entry>& logEntries,
               WorkFolder& out, std::vector<std::string>& problems)
{
    MergeState& merge = out.merge;
    std::string text;
    if (readRecord(root, work / jobsFileName, jobsBytes, text, problems))
        for (const auto& line : lines(text))
            if (line.compare(0, 6, "merge ") == 0)
                merge.job = trimmed(line.substr(6));
    fs::path log;
    if (!merge.job.empty()) {
        log = work / logsFolderName / ("merge-" + merge.job + ".txt");
    } else {
        // Without jobs.txt: the newest merge log, if any.
        int64_t newest = 0;
        for (const auto& entry : logEntries) {
            const std::string name = entry.path().filename().string();
            if (name.compare(0, 6, "merge-") == 0 && changedAt(entry.path()) >= newest) {
                newest = changedAt(entry.path());
                log = entry.path();
            }
        }
    }
    const auto eachLogLine = [&](const std::string& read, bool) {
        std::string line = read;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 7, "merge: ") == 0)
            merge.summary = line;
        else if (merge.firstFault.empty() && !trimmed(line).empty())
            merge.firstFault = line;
    };
    if (!log.empty() && eachLine(root, log, problems, eachLogLine)) {
        merge.logFound = true;
        merge.logFile = display(log.parent_path().filename() / log.filename());
        merge.refused = merge.summary.find(" faults;") != std::string::npos
            || merge.summary.find(" fault;") != std::string::npos;
        merge.wrote = !merge.summary.empty() && !merge.refused;
    }
    // The job sent and no log of it: Slurm's queue tells whether it still waits.
    if (!merge.job.empty() && !merge.logFound) {
        std::string queue, why;
        if (!readJobQueue(queue, why)) {
            merge.queueUnknown = why;
        } else {
            merge.gone = true;
            for (const auto& line : lines(queue)) {
                std::istringstream fields(line);
                std::string arrayJob, job, state;
                fields >> arrayJob >> job >> state;
                if ((arrayJob == merge.job || job == merge.job) && !finalJobState(state))
                    merge.gone = false;
            }
        }
    }
    SearchFolder files;
    for (int size : setSizes)
        readResultFile(root, work, size, false, files, problems);
    for (int i = 0; i < 3; i++) {
        merge.hasFile[i] = files.hasFile[i];
        merge.hasFiles = merge.hasFiles || files.hasFile[i];
    }
    merge.lines = files.lines;
    if (merge.hasFiles)
        for (int size : setSizes)
            merge.filesWritten = std::max(merge.filesWritten, changedAt(work / resultFileName(size)));
}

void readWork(const Inside& root, const fs::path& work, FolderStatus& status)
{
    WorkFolder& out = status.work;
    const fs::path planPath = work / planFileName;
    const fs::path rangesFolder = work / rangesFolderName;
    std::string text, error;
    bool planMissing = false;
    if (!readRecord(root, planPath, planBytes, text, status.problems, &planMissing)) {
        if (planMissing)
            status.problems.push_back(display(planPath) + " is missing; the ranges present are shown.");
    } else if (!parsePlan(text, out.plan, error)) {
        status.problems.push_back(display(planPath) + " is damaged: " + error + " The ranges present are shown.");
    } else if ((out.plan.to - out.plan.from) / out.plan.width >= maxPlanRanges) {
        status.problems.push_back(display(planPath) + " asks for more than " + std::to_string(maxPlanRanges)
                                  + " ranges; the ranges present are shown.");
    } else {
        out.planRead = true;
    }

    std::vector<Range> inFolder;
    std::error_code ec;
    for (const auto& entry : listFolder(root, rangesFolder, status.problems)) {
        Range range;
        if (parseRangeFolderName(entry.path().filename().string(), range) && entry.is_directory(ec))
            inFolder.push_back(range);
    }
    std::sort(inFolder.begin(), inFolder.end(), rangeBefore);
    std::vector<Range> wanted;
    if (out.planRead) {
        for (uint64_t from = out.plan.from; from < out.plan.to;) {
            const Range range = nextRange(from, out.plan.to, out.plan.width);
            wanted.push_back(range);
            from = range.to;
        }
        size_t strays = 0;
        for (const auto& range : inFolder)
            if (!std::binary_search(wanted.begin(), wanted.end(), range, rangeBefore))
                strays++;
        if (strays > 0)
            status.problems.push_back(std::to_string(strays) + " folders under " + display(rangesFolder)
                                      + " are no range of plan.txt; they are left out.");
    } else {
        wanted = inFolder;
        if (!wanted.empty()) {
            out.plan.from = wanted.front().from;
            out.plan.to = wanted.back().to;
            out.plan.width = wanted.front().to - wanted.front().from;
        }
    }

    // The logs, once: each belongs to the range its runs name; the newest run wins.
    std::map<std::pair<uint64_t, uint64_t>, TaskLog> logs;
    std::vector<TaskRun> runs;
    const auto logEntries = listFolder(root, work / logsFolderName, status.problems);
    for (const auto& entry : logEntries) {
        // Every entry but the merge's logs and a folder (logs/tasks) is read or named; a
        // folder that bears a log's name is named too.
        const std::string name = entry.path().filename().string();
        if (name.compare(0, 6, "merge-") == 0)
            continue;
        if (entry.symlink_status(ec).type() == fs::file_type::directory) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
                status.problems.push_back(display(entry.path()) + " is a folder, not a file: not read.");
            continue;
        }
        Range range;
        TaskLog log;
        if (!readTaskLog(root, entry.path(), status.now, range, log, runs, status.problems))
            continue;
        TaskLog& kept = logs[{range.from, range.to}];
        if (!kept.found || log.startedAt > kept.startedAt
            || (log.startedAt == kept.startedAt && log.lastChange > kept.lastChange))
            kept = log;
    }

    const HeldLocks locks = readHeldLocks();
    double finishedNumbers = 0, finishedSeconds = 0, searched = 0, span = 0;
    for (const auto& range : wanted) {
        WorkRange item;
        item.range = range;
        const fs::path folder = rangesFolder / rangeFolderName(range);
        std::vector<std::string> problems;
        Inside inner;
        const bool exists = fs::is_directory(folder, ec) && insideFolder(root, folder, inner, problems);
        if (exists)
            readSearchFolder(inner, folder, locks, false, item.folder, problems);
        SearchFolder& f = item.folder;
        if (f.boundsKnown && (f.from != range.from || f.to != range.to)) {
            problems.push_back(display(folder / rangeRecordFile) + " is of the range "
                               + rangeFolderName({f.from, f.to}) + ", not of its folder.");
            f.done = false;
        }
        if (!f.boundsKnown) {
            // Searched as far as start.txt says, within the folder's own bounds.
            f.from = range.from;
            f.to = range.to;
            f.checkpoint = std::max(f.checkpoint, range.from);
            f.share = std::min(1.0, static_cast<double>(std::min(f.checkpoint, range.to) - range.from)
                                        / static_cast<double>(range.to - range.from));
        }
        const auto found = logs.find({range.from, range.to});
        if (found != logs.end())
            item.log = found->second;
        const bool started = exists && (present(folder / rangeRecordFile) || f.hasCheckpoint);
        if (f.done) {
            item.state = RangeState::done;
        } else if (f.running == Running::yes) {
            item.state = RangeState::running;
        } else if (item.log.found && !item.log.ended) {
            if (status.now - item.log.lastChange < lostTaskSeconds) {
                item.state = RangeState::running;
            } else {
                item.state = RangeState::failed;
                item.note = "its log has not changed for " + minutesText(static_cast<uint64_t>(
                                status.now - item.log.lastChange)) + ", and its run never ended: the task was lost";
            }
        } else if (item.log.found && item.log.status != stoppedStatus && item.log.status != 0) {
            item.state = RangeState::failed;
        } else if (started || item.log.found) {
            item.state = RangeState::stopped;
        }
        if (!problems.empty() && item.state != RangeState::done && item.state != RangeState::running) {
            item.state = RangeState::failed;
            item.note = problems.front();
        }
        for (auto& problem : problems)
            status.problems.push_back(std::move(problem));

        out.inState[static_cast<int>(item.state)]++;
        item.checks = readRangeChecks(work, range);
        countRangeChecks(item.checks, out);
        const double width = static_cast<double>(range.to - range.from);
        span += width;
        searched += width * f.share;
        if (item.state == RangeState::done) {
            if (f.recordSets) {
                for (int i = 0; i < 3; i++)
                    out.finishedSets.of[i] += f.recordCounts.of[i];
            } else {
                // A record without counts: the files tell.
                SearchFolder files;
                for (int size : setSizes)
                    readResultFile(inner, folder, size, false, files, status.problems);
                for (int i = 0; i < 3; i++)
                    out.finishedSets.of[i] += files.lines.of[i];
                f.recordCounts = files.lines;
            }
            item.seconds = rangeSeconds(f);
            if (item.seconds > 0) {
                finishedNumbers += width;
                finishedSeconds += item.seconds;
                out.finishedWithRate++;
            }
        } else {
            const uint64_t left = range.to - std::min(f.checkpoint, range.to);
            out.numbersLeft += left - std::min(left, f.journaled);
        }
        out.ranges.push_back(std::move(item));
    }
    out.share = span > 0 ? searched / span : 0;

    out.perTask = rateOf(finishedNumbers, finishedSeconds,
                         std::to_string(out.finishedWithRate) + " finished ranges");
    out.tasksAtOnce = mostAtOnce(runs);
    if (out.tasksAtOnce == 0) {
        // No task logs (ranges run by hand): the progress records' last runs tell.
        std::vector<TaskRun> recorded;
        for (const auto& item : out.ranges)
            if (item.folder.hasProgress)
                recorded.push_back({item.folder.progress.runStarted, item.folder.progress.written});
        out.tasksAtOnce = std::max(1u, mostAtOnce(recorded));
    }
    if (out.perTask.known && out.numbersLeft > 0) {
        out.hasTimeLeft = true;
        out.secondsLeft = static_cast<double>(out.numbersLeft) / (out.perTask.numbersPerSecond * out.tasksAtOnce);
    }
    readMerge(root, work, logEntries, out, status.problems);
}

// Whether the folder has any of these, of whatever kind: one in a file's place is then named, not passed over.
bool anyFile(const fs::path& folder, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (present(folder / name))
            return true;
    return false;
}

} // namespace

const char* rangeStateName(RangeState state)
{
    switch (state) {
    case RangeState::done:
        return "done";
    case RangeState::running:
        return "running";
    case RangeState::stopped:
        return "stopped";
    case RangeState::failed:
        return "failed";
    case RangeState::notStarted:
        break;
    }
    return "not started";
}

FolderStatus readFolderStatus(const std::string& path)
{
    FolderStatus status;
    std::error_code pathError;
    // The path is UTF-8 (as the command line is kept) and read back as UTF-8: on
    // Windows a path made from a narrow string would take it in another code page.
    const fs::path absolute = fs::absolute(fs::u8path(path), pathError);
    status.path = pathError ? path : absolute.lexically_normal().generic_u8string();
    if (status.path.size() > 1 && status.path.back() == '/')
        status.path.pop_back();
    status.now = unixNow();
    const fs::path folder = fs::u8path(status.path);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        status.problems.push_back(path + " is not a folder.");
        return status;
    }
    // The folder named may be a link; what it holds is read only where it stays inside it.
    const fs::path real = fs::canonical(folder, ec);
    const Inside root{folder, real, real};
    if (ec) {
        status.problems.push_back(path + " cannot be read: " + ec.message() + ".");
        return status;
    }
    if (anyFile(folder, {planFileName}) || (fs::is_directory(folder / rangesFolderName, ec)
                                            && !anyFile(folder, {rangeRecordFile, checkpointFile, progressFile}))) {
        status.kind = FolderKind::work;
        readWork(root, folder, status);
        return status;
    }
    if (anyFile(folder, {rangeRecordFile}))
        status.kind = FolderKind::range;
    else if (anyFile(folder, {checkpointFile, progressFile, resultFileName(15), resultFileName(16), resultFileName(24)}))
        status.kind = FolderKind::endless;
    else {
        status.problems.push_back(path + " holds no search: none of start.txt, range.txt, progress.txt, "
                                  "plan.txt or a result file.");
        return status;
    }
    readSearchFolder(root, folder, readHeldLocks(), true, status.folder, status.problems);
    return status;
}
