// The search's modes over the engine. A range is checked against the record of
// its folder before any file is touched; a batch run prints a line a minute and
// ends on SIGTERM or SIGINT once no file is half written.
#include "console/searchModes.h"

#include "console/consoleLayer.h"
#include "console/statusScreen.h"

#include "storage/folderLock.h"
#include "engine/singleWorker.h"
#include "engine/machine.h"
#include "ranges/rangeRecord.h"
#include "storage/resultFiles.h"
#include "engine/searchRate.h"
#include "engine/searchState.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Anything at `path`: a file, a folder, a link, even a broken one.
bool fileExists(const char* path)
{
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(path, ec).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

constexpr auto batchPoll = std::chrono::milliseconds(100);
constexpr auto progressPeriod = std::chrono::seconds(60);
constexpr auto recordRetry = std::chrono::seconds(2);

const char* versionText = "";
std::atomic<bool> rangeEnded{false};
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteStop(int)
{
    stopSignal = 1;
}

std::string clockText(int64_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// Once a range is done: its record says so, with what its files hold.
bool recordDone(const SearchPlan& plan, int64_t seconds)
{
    RangeRecord record;
    record.from = plan.from;
    record.to = plan.to;
    record.done = true;
    record.primes = searchState.primesListed;
    record.found24 = distinctSets(resultFileName(24));
    record.found16 = distinctSets(resultFileName(16));
    record.found15 = distinctSets(resultFileName(15));
    record.seconds = static_cast<uint64_t>(seconds);
    record.version = versionText;
    return writeRangeRecord(rangeRecordFile, record);
}

SearchPlan activePlan;
int64_t startedMs = 0;

int64_t secondsSinceStart()
{
    return (clockMs() - startedMs) / 1000;
}

void searchBody()
{
    searchChain(searchState);
    bool finished;
    {
        std::lock_guard<std::mutex> hold(searchState.stateLock);
        finished = searchState.finished;
    }
    if (finished) {
        // Until range.txt says so, the range is not done for the merge.
        while (!recordDone(activePlan, secondsSinceStart()))
            std::this_thread::sleep_for(recordRetry);
        rangeEnded.store(true);
        return;
    }
    keepRetrying(searchState);
}

void screenTick()
{
    onTimer();
    if (rangeEnded.load()) {
        restoreConsole();
        std::exit(0);
    }
}

// What a line's speed is measured from: the numbers the workers had finished, and when.
struct FinishedMark {
    int64_t atMs = 0;
    uint64_t numbers = 0;
};

FinishedMark markNow()
{
    return FinishedMark{clockMs(), numbersFinished(searchState)};
}

// One line: elapsed time, checkpoint, share of the range, the speed since `since`
// (`over` says over what), for a range not done the time left at that speed, sets found.
std::string statusLine(const char* what, uint64_t firstCheckpoint, const FinishedMark& since, const char* over)
{
    const FinishedMark now = markNow();
    const uint64_t checkpoint = searchState.checkpointWritten.load(std::memory_order_relaxed);
    std::string line = std::string("assocprim: ") + what + " after " + clockText(secondsSinceStart());
    line += ", checkpoint " + std::to_string(checkpoint != 0 ? checkpoint : firstCheckpoint);
    if (activePlan.bounded) {
        const double span = static_cast<double>(activePlan.to - activePlan.from);
        const double done = checkpoint > activePlan.from ? static_cast<double>(checkpoint - activePlan.from) : 0.0;
        char share[32];
        std::snprintf(share, sizeof share, "%.1f", done >= span ? 100.0 : 100.0 * done / span);
        line += std::string(", ") + share + "% of [" + boundText(activePlan.from) + ", " + boundText(activePlan.to) + ")";
    }
    // The numbers finished, not the checkpoint: with many workers it waits for the
    // lowest interval, then jumps.
    const uint64_t numbers = now.numbers >= since.numbers ? now.numbers - since.numbers : 0;
    const double perHour = ratePerHour(numbers, now.atMs - since.atMs);
    line += ", " + std::to_string(static_cast<uint64_t>(perHour + 0.5)) + " * 10^9 numbers per hour " + over;
    if (activePlan.bounded && !rangeEnded.load()) {
        const uint64_t rangeLeft = activePlan.to > firstCheckpoint ? activePlan.to - firstCheckpoint : 0;
        const uint64_t left = rangeLeft > now.numbers ? rangeLeft - now.numbers : 0;
        if (perHour > 0.0)
            line += ", " + clockText(static_cast<int64_t>(static_cast<double>(left) / 1e9 / perHour * 3600.0 + 0.5))
                + " left at that speed";
        else
            line += ", time left unknown";
    }
    line += ", sets of 24: " + std::to_string(searchState.found24.load());
    line += ", of 16: " + std::to_string(searchState.found16.load());
    line += ", of 15: " + std::to_string(searchState.found15.load());
    return line;
}

// The last line of a run: its speed over the whole run.
std::string summaryLine(const char* what, uint64_t firstCheckpoint)
{
    return statusLine(what, firstCheckpoint, FinishedMark{startedMs, 0}, "over the run");
}

const char* stopText(StopReason reason)
{
    switch (reason) {
    case StopReason::numericLimit:
        return "stopped at the numeric limit below 2^64";
    case StopReason::noStorage:
        return "stopped, out of memory";
    case StopReason::sieveError:
        return "stopped by an error of primesieve";
    default:
        return "stopped";
    }
}

[[noreturn]] void endBatch(const std::string& line, int status)
{
    std::cout << line << std::endl;
    // The workers may still be running: end at once, without static destructors.
    std::_Exit(status);
}

int runBatch(uint64_t firstCheckpoint)
{
    std::signal(SIGTERM, noteStop);
    std::signal(SIGINT, noteStop);
    std::thread(searchBody).detach();
    auto nextProgress = std::chrono::steady_clock::now() + progressPeriod;
    FinishedMark lastLine{startedMs, 0};
    bool refusalSaid = false;
    for (;;) {
        std::this_thread::sleep_for(batchPoll);
        // Before the last line, should the range end within the first poll.
        if (!refusalSaid && searchState.priorityRefused.load(std::memory_order_relaxed)) {
            std::cout << "assocprim: the system did not let the workers take a low priority; "
                         "they search at the priority they have" << std::endl;
            refusalSaid = true;
        }
        if (stopSignal != 0) {
            // Taken for good: no line or checkpoint is being written from here on.
            searchState.fileLock.lock();
            endBatch(summaryLine("stopped before done", firstCheckpoint), stoppedBeforeDone);
        }
        if (rangeEnded.load())
            endBatch(summaryLine("done", firstCheckpoint), 0);

        StopReason reason;
        {
            std::lock_guard<std::mutex> hold(searchState.stateLock);
            reason = searchState.stopReason;
        }
        if (reason == StopReason::numericLimit && searchState.waitingCount.load() == 0
            && !searchState.checkpointHeld.load() && !searchState.syncHeld.load())
            endBatch(summaryLine(stopText(reason), firstCheckpoint), 0);
        if (reason == StopReason::noStorage || reason == StopReason::sieveError) {
            searchState.fileLock.lock();
            endBatch(summaryLine(stopText(reason), firstCheckpoint), 1);
        }
        if (std::chrono::steady_clock::now() >= nextProgress) {
            const FinishedMark mark = markNow();
            std::cout << statusLine("running", firstCheckpoint, lastLine, "in the last minute") << std::endl;
            lastLine = mark;
            nextProgress += progressPeriod;
        }
    }
}

[[noreturn]] void runScreen()
{
    selectLocale();
    clearConsole();
    hideCursor();
    drawTitle();
    startWorker(searchBody);
    runTimerLoop(timerPeriodMs, screenTick);
}

} // namespace

int runSearch(const SearchPlan& plan)
{
    activePlan = plan;
    versionText = plan.version;
    startedMs = clockMs();
    if (!lockFolder()) {
        std::cerr << "assocprim: another search is running in this folder\n";
        return 2;
    }
    if (plan.bounded) {
        RangeRecord record;
        if (readRangeRecord(rangeRecordFile, record)) {
            if (record.from != plan.from || record.to != plan.to) {
                std::cerr << "assocprim: this folder holds the range [" << boundText(record.from) << ", "
                          << boundText(record.to) << "), not [" << boundText(plan.from) << ", "
                          << boundText(plan.to) << "); use another folder\n";
                return 2;
            }
            if (record.done) {
                std::cout << "assocprim: the range [" << boundText(plan.from) << ", " << boundText(plan.to)
                          << ") is done already" << std::endl;
                return 0;
            }
        } else {
            // A folder with a search of its own would mix it into the range's files.
            for (const char* name : {checkpointFile, resultFileName(24), resultFileName(16), resultFileName(15)}) {
                if (fileExists(name)) {
                    std::cerr << "assocprim: this folder holds a search without a range (" << name
                              << "); start a range in a folder of its own\n";
                    return 2;
                }
            }
            record.from = plan.from;
            record.to = plan.to;
            if (!writeRangeRecord(rangeRecordFile, record)) {
                std::cerr << "assocprim: cannot write " << rangeRecordFile << " in this folder\n";
                return 1;
            }
        }
        searchState.bounds = boundedChain(plan.from, plan.to);
    } else {
        RangeRecord record;
        if (readRangeRecord(rangeRecordFile, record)) {
            std::cerr << "assocprim: this folder holds the range [" << boundText(record.from) << ", "
                      << boundText(record.to) << "); go on with it with --from " << boundText(record.from)
                      << " --to " << boundText(record.to) << "\n";
            return 2;
        }
    }
    const uint64_t origin = firstCheckpoint(searchState.bounds);
    searchState.workers = chooseWorkers(plan.threads, origin);
    searchState.priority = plan.priority;
    if (plan.batch)
        return runBatch(origin);
    runScreen();
}
