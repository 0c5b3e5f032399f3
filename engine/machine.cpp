// The default number of workers: the memory estimate by height (near 2^64 memory,
// not processors, limits them) and the cgroup limit it is held to.
#include "engine/machine.h"

#include "engine/chain.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

constexpr uint64_t mebibyte = uint64_t{1} << 20;
// A worker's own: its piece, primesieve's segment and buckets, the thread's stack.
constexpr uint64_t workerOverhead = 64 * mebibyte;
// A limit this high is none: cgroup v1 writes "no limit" as 2^63 less a page.
constexpr uint64_t unlimitedFrom = uint64_t{1} << 60;

// Each worker's iterator holds its sieving primes: 8 bytes for every prime up to
// the square root of the height.
uint64_t sievingPrimesBytes(uint64_t height)
{
    const double root = std::sqrt(static_cast<double>(height) + 64.0 * intervalLength);
    if (root < 100)
        return 0;
    const double count = root / (std::log(root) - 1.1);
    return static_cast<uint64_t>(8.0 * count);
}

// The single worker keeps a whole interval's list: 8 bytes a prime.
uint64_t listBytes(uint64_t height)
{
    const double top = static_cast<double>(height) + intervalLength;
    return static_cast<uint64_t>(8.0 * intervalLength / (std::log(top) - 1.1));
}

// A limit file's value: cgroup v1 and v2 write decimal digits, v2 "max" for none.
uint64_t limitIn(const std::string& file)
{
    std::ifstream in(std::filesystem::u8path(file), std::ios::binary);
    std::string text;
    if (!in || !std::getline(in, text) || text.empty())
        return 0;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10)
            return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value >= unlimitedFrom ? 0 : value;
}

void keepLowest(uint64_t& lowest, uint64_t limit)
{
    if (limit != 0 && (lowest == 0 || limit < lowest))
        lowest = limit;
}

// mountinfo writes a space, a tab, a line end and a backslash in a path as \ and three octal digits.
std::string unescaped(const std::string& field)
{
    std::string text;
    for (size_t i = 0; i < field.size(); i++) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

struct CgroupMount {
    bool v2 = false;
    std::string root;    // the cgroup the mount shows at its mount point
    std::string point;
};

std::vector<CgroupMount> cgroupMounts(const std::string& root)
{
    std::vector<CgroupMount> mounts;
    std::ifstream in(std::filesystem::u8path(root + "/proc/self/mountinfo"), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        // ID, parent, device, root, mount point, options, optional fields, "-", type, source, super options.
        size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            dash++;
        if (dash + 1 >= fields.size())
            continue;
        const std::string& type = fields[dash + 1];
        CgroupMount mount;
        mount.root = unescaped(fields[3]);
        mount.point = unescaped(fields[4]);
        if (type == "cgroup2") {
            mount.v2 = true;
        } else if (type == "cgroup" && dash + 3 < fields.size()) {
            std::istringstream options(fields[dash + 3]);
            bool memory = false;
            for (std::string option; std::getline(options, option, ',');)
                memory = memory || option == "memory";
            if (!memory)
                continue;
        } else {
            continue;
        }
        mounts.push_back(mount);
    }
    return mounts;
}

// The folders from the mount point down to the cgroup's own. A cgroup outside the
// mount's root (a container that sees only its own) is the mount point itself.
std::vector<std::string> cgroupFolders(const CgroupMount& mount, const std::string& path)
{
    std::string relative;
    if (mount.root == "/")
        relative = path;
    else if (path.compare(0, mount.root.size(), mount.root) == 0
             && (path.size() == mount.root.size() || path[mount.root.size()] == '/'))
        relative = path.substr(mount.root.size());
    std::vector<std::string> folders = {mount.point};
    std::istringstream parts(relative);
    std::string folder = mount.point;
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty())
            continue;
        if (part == "..")
            return {mount.point};
        folder += "/" + part;
        folders.push_back(folder);
    }
    return folders;
}

} // namespace

uint64_t cgroupMemoryLimit(const std::string& root)
{
    // /proc/self/cgroup: "0::PATH" for the v2 hierarchy, "ID:CONTROLLERS:PATH" for each v1 one.
    std::string pathV2;
    std::string pathV1;
    bool hasV2 = false;
    bool hasV1 = false;
    std::ifstream in(std::filesystem::u8path(root + "/proc/self/cgroup"), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string id = line.substr(0, first);
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (id == "0" && controllers.empty()) {
            pathV2 = path;
            hasV2 = true;
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            if (name == "memory") {
                pathV1 = path;
                hasV1 = true;
            }
        }
    }
    uint64_t lowest = 0;
    for (const CgroupMount& mount : cgroupMounts(root)) {
        if (mount.v2 ? !hasV2 : !hasV1)
            continue;
        // Slurm and systemd set the limit on a cgroup above the process's own: each one counts.
        for (const std::string& folder : cgroupFolders(mount, mount.v2 ? pathV2 : pathV1)) {
            if (mount.v2) {
                keepLowest(lowest, limitIn(root + folder + "/memory.max"));
                keepLowest(lowest, limitIn(root + folder + "/memory.high"));
            } else {
                keepLowest(lowest, limitIn(root + folder + "/memory.limit_in_bytes"));
            }
        }
    }
    return lowest;
}

uint64_t estimatedPeak(unsigned workers, uint64_t height)
{
    if (workers <= 1)
        return listBytes(height) + sievingPrimesBytes(height) + workerOverhead;
    return workers * (sievingPrimesBytes(height) + workerOverhead) + workerOverhead;
}

uint64_t memoryBudget(uint64_t physical, uint64_t limit)
{
    // The machine's memory is shared with the system and other programs. A limit
    // set on the process is its own; an eighth of it is left for the estimate's
    // error and for the page cache the limit also counts.
    const uint64_t ofMachine = physical / 4 * 3;
    const uint64_t ofLimit = limit / 8 * 7;
    if (limit == 0)
        return ofMachine;
    return physical == 0 || ofLimit < ofMachine ? ofLimit : ofMachine;
}

unsigned workersWithin(unsigned processors, uint64_t budget, uint64_t height)
{
    unsigned workers = processors > 0 ? processors : 1;
    if (budget == 0)
        return workers;
    while (workers > 1 && estimatedPeak(workers, height) > budget)
        workers--;
    return workers;
}

WorkerChoice chooseWorkers(unsigned exact, unsigned cap, uint64_t height)
{
    WorkerChoice choice;
    choice.processors = usableProcessors();
    if (exact > 0) {
        choice.workers = exact;
        choice.bound = WorkerBound::exact;
        choice.peak = estimatedPeak(exact, height);
        return choice;
    }
    const unsigned usable = choice.processors < maxWorkers ? choice.processors : maxWorkers;
    const unsigned most = cap > 0 && cap < usable ? cap : usable;
    const uint64_t physical = physicalMemory();
    const uint64_t limit = processMemoryLimit();
    choice.processLimit = limit != 0 && (physical == 0 || limit < physical);
    choice.memory = choice.processLimit ? limit : physical;
    const uint64_t budget = memoryBudget(physical, choice.processLimit ? limit : 0);
    choice.workers = workersWithin(most, budget, height);
    choice.peak = estimatedPeak(choice.workers, height);
    if (budget != 0 && (choice.workers < most || choice.peak > budget))
        choice.bound = WorkerBound::memory;
    else
        choice.bound = most < usable ? WorkerBound::cap : WorkerBound::processors;
    return choice;
}
