// Threads and their priorities on Linux: /proc/self/task/TID/stat, whose field
// 19 is the nice value and field 41 the scheduling policy.
#include "tests/threadList.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

constexpr int niceField = 19;
constexpr int policyField = 41;
constexpr long lowestNice = 19;

// The fields of a stat line from the third on: the second, the command, may hold spaces.
bool readStat(const std::filesystem::path& path, long& nice, long& policy)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return false;
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    for (int number = 3; fields >> field; number++) {
        if (number == niceField)
            nice = std::stol(field);
        if (number == policyField) {
            policy = std::stol(field);
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<ThreadLevel> threadsOfThisProcess()
{
    std::vector<ThreadLevel> threads;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        long nice = 0, policy = -1;
        // A thread that has just ended leaves no stat to read.
        if (!readStat(entry.path() / "stat", nice, policy))
            continue;
        ThreadLevel level;
        level.id = std::stoull(entry.path().filename().string());
        level.lowest = policy == SCHED_IDLE || (policy == SCHED_OTHER && nice == lowestNice);
        level.normal = policy == SCHED_OTHER && nice == 0;
        level.detail = "thread " + std::to_string(level.id) + ": policy " + std::to_string(policy) + ", nice "
            + std::to_string(nice);
        threads.push_back(level);
    }
    return threads;
}

uint64_t thisThreadId()
{
    return static_cast<uint64_t>(syscall(SYS_gettid));
}
