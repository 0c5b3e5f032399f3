// Reading a folder for `status`, for reading only, tolerant of what it does not
// know: range.txt and the logs gain lines, older folders lack progress.txt.
#include "report/folderStatus.h"

#include "engine/chain.h"
#include "ranges/decimalNumber.h"
#include "ranges/rangeRecord.h"
#include "report/checkStatus.h"
#include "storage/checkpoint.h"
#include "storage/folderLock.h"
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

// Reads up to `limit` bytes from `offset` on; false if the file cannot be opened.
bool readPart(const fs::path& path, std::string& text, uintmax_t offset = 0, size_t limit = SIZE_MAX)
{
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file)
        return false;
    text.clear();
    // fseek takes a long, 32 bits on Windows: a tail beyond it is not read.
    if (offset > static_cast<uintmax_t>(LONG_MAX)
        || (offset > 0 && std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)) {
        std::fclose(file);
        return false;
    }
    char block[65536];
    while (text.size() < limit) {
        const size_t want = std::min(sizeof block, limit - text.size());
        const size_t got = std::fread(block, 1, want, file);
        text.append(block, got);
        if (got < want)
            break;
    }
    const bool good = !std::ferror(file);
    std::fclose(file);
    return good;
}

bool isFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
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

std::string display(const fs::path& path)
{
    return path.generic_string();
}

// range.txt, read line by line: the bounds it must have, the counts it may have.
void readRangeFile(const fs::path& folder, SearchFolder& out, std::vector<std::string>& problems)
{
    const fs::path path = folder / rangeRecordFile;
    std::string text;
    if (!readPart(path, text)) {
        problems.push_back(display(path) + " cannot be read.");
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

// One result file: its lines, and the first prime of each.
void readResultFile(const fs::path& folder, int size, SearchFolder& out)
{
    const int slot = resultSlot(size);
    const fs::path path = folder / resultFileName(size);
    std::string text;
    if (!readPart(path, text))
        return;
    out.hasFile[slot] = true;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;  // a line still being written
        out.lines.of[slot]++;
        uint64_t first = 0;
        const size_t colon = text.find(':', start);
        if (colon < end && parseDecimal(text.substr(start, colon - start), first))
            out.firstPrimes[slot].push_back(first);
        start = end + 1;
    }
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

// Reads a search folder; `withLines` reads its result files too.
void readSearchFolder(const fs::path& folder, const HeldLocks& locks, bool withLines, SearchFolder& out,
                      std::vector<std::string>& problems)
{
    if (isFile(folder / rangeRecordFile)) {
        out.bounded = true;
        readRangeFile(folder, out, problems);
    }
    const fs::path checkpointPath = folder / checkpointFile;
    std::string text;
    if (readPart(checkpointPath, text, 0, 64)) {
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
    if (out.boundsKnown) {
        // A range goes on from its lower bound when start.txt lies below it or is missing.
        out.checkpoint = std::max(out.checkpoint, out.from);
        const double span = static_cast<double>(out.to - out.from);
        const double searched = static_cast<double>(std::min(out.checkpoint, out.to) - out.from);
        out.share = out.done ? 1.0 : std::min(1.0, searched / span);
    }

    const fs::path progressPath = folder / progressFile;
    if (readPart(progressPath, text, 0, 4096)) {
        std::string error;
        if (parseProgress(text, out.progress, error))
            out.hasProgress = true;
        else
            problems.push_back(display(progressPath) + " is damaged: " + error + ".");
    }

    // This machine's lock, and a range's record lock, which a shared file system may
    // carry from the node that runs the search.
    bool known = false, recordKnown = false;
    const bool held = folderHeld(locks, folder.string(), known);
    const bool recordHeld = out.bounded && rangeFolderHeld(folder.string(), recordKnown);
    out.running = held || recordHeld ? Running::yes : known ? Running::no : Running::unknown;

    if (withLines)
        for (int size : setSizes)
            readResultFile(folder, size, out);

    // The rate: of the last minutes while it runs; for a range done, of all its runs
    // by range.txt when that counts them all; else of all the runs progress.txt saw;
    // else by range.txt's time alone (an older build's, of its last run only).
    const ProgressRecord& p = out.progress;
    const double searchedNumbers = out.boundsKnown
        ? static_cast<double>((out.done ? out.to : std::min(out.checkpoint, out.to)) - out.from) : 0;
    if (out.hasProgress && out.running == Running::yes && p.recentMilliseconds > 0 && p.recentNumbers > 0)
        out.rate = rateOf(static_cast<double>(p.recentNumbers), p.recentMilliseconds / 1000.0,
                          "the last " + minutesText((p.recentMilliseconds + 500) / 1000));
    if (!out.rate.known && out.done && out.recordOfAllRuns)
        out.rate = rateOf(searchedNumbers, rangeSeconds(out), "all its runs (range.txt)");
    if (!out.rate.known && out.hasProgress)
        out.rate = rateOf(static_cast<double>(p.numbers), p.milliseconds / 1000.0,
                          p.runs == 1 ? "its run" : "its " + std::to_string(p.runs) + " runs");
    if (!out.rate.known && out.boundsKnown)
        out.rate = rateOf(searchedNumbers, out.recordSeconds, "the time in range.txt");
    if (out.boundsKnown && !out.done && out.rate.known) {
        out.hasTimeLeft = true;
        out.secondsLeft = static_cast<double>(out.to - std::min(out.checkpoint, out.to)) / out.rate.numbersPerSecond;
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

// A task's log: the range of its runs (a log holds one range), its last run, and every run's span.
bool readTaskLog(const fs::path& path, int64_t now, Range& range, TaskLog& log, std::vector<TaskRun>& runs)
{
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec)
        return false;
    std::string text;
    if (size <= logWholeLimit) {
        if (!readPart(path, text))
            return false;
    } else {
        std::string head, tail;
        if (!readPart(path, head, 0, logHeadBytes) || !readPart(path, tail, size - logTailBytes, logTailBytes))
            return false;
        // The tail's first line is cut; the head's runs are older than the tail's.
        text = head.substr(0, head.rfind('\n') + 1) + tail.substr(tail.find('\n') + 1);
    }
    bool any = false;
    std::string lastOwn, last;
    for (const auto& line : lines(text)) {
        Range started;
        int64_t at = 0;
        int status = 0;
        if (taskStartLine(line, started, at)) {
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
    for (auto& run : runs)
        if (run.to == 0)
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

void readMerge(const fs::path& work, WorkFolder& out)
{
    MergeState& merge = out.merge;
    std::string text;
    if (readPart(work / jobsFileName, text))
        for (const auto& line : lines(text))
            if (line.compare(0, 6, "merge ") == 0)
                merge.job = trimmed(line.substr(6));
    fs::path log;
    if (!merge.job.empty()) {
        log = work / logsFolderName / ("merge-" + merge.job + ".txt");
    } else {
        // Without jobs.txt: the newest merge log, if any.
        std::error_code ec;
        int64_t newest = 0;
        for (const auto& entry : fs::directory_iterator(work / logsFolderName, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.compare(0, 6, "merge-") == 0 && changedAt(entry.path()) >= newest) {
                newest = changedAt(entry.path());
                log = entry.path();
            }
        }
    }
    if (!log.empty() && readPart(log, text)) {
        merge.logFound = true;
        merge.logFile = display(log.parent_path().filename() / log.filename());
        for (const auto& line : lines(text)) {
            if (line.compare(0, 7, "merge: ") == 0)
                merge.summary = line;
            else if (merge.firstFault.empty() && !trimmed(line).empty())
                merge.firstFault = line;
        }
        merge.refused = merge.summary.find(" faults;") != std::string::npos
            || merge.summary.find(" fault;") != std::string::npos;
        merge.wrote = !merge.summary.empty() && !merge.refused;
    }
    SearchFolder files;
    for (int size : setSizes)
        readResultFile(work, size, files);
    for (int i = 0; i < 3; i++) {
        merge.hasFile[i] = files.hasFile[i];
        merge.hasFiles = merge.hasFiles || files.hasFile[i];
    }
    merge.lines = files.lines;
    if (merge.hasFiles)
        for (int size : setSizes)
            merge.filesWritten = std::max(merge.filesWritten, changedAt(work / resultFileName(size)));
}

void readWork(const fs::path& work, FolderStatus& status)
{
    WorkFolder& out = status.work;
    const fs::path planPath = work / planFileName;
    const fs::path rangesFolder = work / rangesFolderName;
    std::string text, error;
    if (!readPart(planPath, text)) {
        status.problems.push_back(display(planPath) + " is missing or cannot be read; the ranges present are shown.");
    } else if (!parsePlan(text, out.plan, error)) {
        status.problems.push_back(display(planPath) + " is damaged: " + error + " The ranges present are shown.");
    } else if ((out.plan.to - out.plan.from) / out.plan.width >= maxPlanRanges) {
        status.problems.push_back(display(planPath) + " asks for more than " + std::to_string(maxPlanRanges)
                                  + " ranges; the ranges present are shown.");
    } else {
        out.planRead = true;
    }

    std::vector<Range> present;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(rangesFolder, ec)) {
        Range range;
        if (parseRangeFolderName(entry.path().filename().string(), range) && entry.is_directory(ec))
            present.push_back(range);
    }
    std::sort(present.begin(), present.end(), rangeBefore);
    std::vector<Range> wanted;
    if (out.planRead) {
        for (uint64_t from = out.plan.from; from < out.plan.to;) {
            const Range range = nextRange(from, out.plan.to, out.plan.width);
            wanted.push_back(range);
            from = range.to;
        }
        size_t strays = 0;
        for (const auto& range : present)
            if (!std::binary_search(wanted.begin(), wanted.end(), range, rangeBefore))
                strays++;
        if (strays > 0)
            status.problems.push_back(std::to_string(strays) + " folders under " + display(rangesFolder)
                                      + " are no range of plan.txt; they are left out.");
    } else {
        wanted = present;
        if (!wanted.empty()) {
            out.plan.from = wanted.front().from;
            out.plan.to = wanted.back().to;
            out.plan.width = wanted.front().to - wanted.front().from;
        }
    }

    // The logs, once: each belongs to the range its runs name; the newest run wins.
    std::map<std::pair<uint64_t, uint64_t>, TaskLog> logs;
    std::vector<TaskRun> runs;
    for (const auto& entry : fs::directory_iterator(work / logsFolderName, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, 6, "merge-") == 0 || !entry.is_regular_file(ec))
            continue;
        Range range;
        TaskLog log;
        if (!readTaskLog(entry.path(), status.now, range, log, runs))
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
        const bool exists = fs::is_directory(folder, ec);
        if (exists)
            readSearchFolder(folder, locks, false, item.folder, problems);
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
        const bool started = exists && (isFile(folder / rangeRecordFile) || f.hasCheckpoint);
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
                    readResultFile(folder, size, files);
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
            out.numbersLeft += range.to - std::min(f.checkpoint, range.to);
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
    readMerge(work, out);
}

bool anyFile(const fs::path& folder, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (isFile(folder / name))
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
    const fs::path absolute = fs::absolute(path, pathError);
    status.path = pathError ? path : absolute.lexically_normal().generic_string();
    if (status.path.size() > 1 && status.path.back() == '/')
        status.path.pop_back();
    status.now = unixNow();
    const fs::path folder(status.path);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        status.problems.push_back(path + " is not a folder.");
        return status;
    }
    if (isFile(folder / planFileName) || (fs::is_directory(folder / rangesFolderName, ec)
                                          && !anyFile(folder, {rangeRecordFile, checkpointFile, progressFile}))) {
        status.kind = FolderKind::work;
        readWork(folder, status);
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
    readSearchFolder(folder, readHeldLocks(), true, status.folder, status.problems);
    return status;
}
