// The default number of workers: the cgroup limit read from a made-up file tree
// (v1, v2, Slurm's nesting, containers), and the choice against measured peaks.
#include "tests/scratchFolder.h"

#include "engine/machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Follows a memory limit on its way to a number of workers: cgroupMemoryLimit finds the limit in
// the cgroup files, memoryBudget joins it with the machine's memory, and workersWithin fits
// workers into that budget at a given height. estimatedPeak is held separately against measured
// runs. The cgroup files are written under a scratch folder that is passed as the root, so the
// results do not depend on the host. A limit of 0 stands for none found.
constexpr uint64_t gib = uint64_t{1} << 30;
constexpr uint64_t mib = uint64_t{1} << 20;
// What a v1 controller shows where no limit is set: 2^63 - 4096, the largest signed 64-bit number
// rounded down to a 4 KiB page. It must count as no limit, not as a very high one.
constexpr char v1NoLimit[] = "9223372036854771712\n";

// The mounts of a host with cgroup v1 (memory apart, cpu and cpuacct together) and the unified hierarchy beside.
constexpr char hybridMounts[] =
    "25 24 0:22 / /sys/fs/cgroup ro,nosuid - tmpfs tmpfs ro,mode=755\n"
    "30 25 0:26 / /sys/fs/cgroup/memory rw,nosuid,nodev,noexec,relatime shared:13 - cgroup cgroup rw,memory\n"
    "31 25 0:27 / /sys/fs/cgroup/cpu,cpuacct rw,relatime shared:14 - cgroup cgroup rw,cpu,cpuacct\n"
    "32 25 0:28 / /sys/fs/cgroup/unified rw,relatime shared:10 - cgroup2 cgroup2 rw,nsdelegate\n"
    "40 23 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
// The ext4 mount comes first, so the cgroup mount has to be found by its type and not by its
// place.
constexpr char unifiedMounts[] =
    "23 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
    "29 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 rw,nsdelegate\n";

// A case holds the two proc files as text, the limit files by absolute path, and the limit
// expected in bytes, 0 where none applies.
struct Tree {
    const char* what;
    std::string cgroup;      // /proc/self/cgroup
    std::string mountinfo;   // /proc/self/mountinfo
    std::vector<std::pair<std::string, std::string>> files;   // under the root
    uint64_t limit;
};

} // namespace

TEST(Machine, CgroupLimitOfTheProcessAndTheCgroupsAboveIt)
{
    const std::string slurmV1 = "/sys/fs/cgroup/memory/slurm/uid_1000/job_7";
    const std::string session = "/sys/fs/cgroup/user.slice/user-1000.slice/session-3.scope";
    // The lowest limit from the process's cgroup up to the mount counts. With max on the session,
    // 4 GiB on the user's slice and 16 GiB above it, the answer is 4 GiB. In the v1 container the
    // cgroup path equals the root the mount shows, so the file lies at the mount point itself. A
    // path that climbs out with ".." must not be followed: the 1 MiB file there is a decoy, and
    // the mount's own 1 GiB holds. In mountinfo a space is written as \040 and has to be turned
    // back.
    const Tree trees[] = {
        {"v1, Slurm's limit on the job, none on its step and task",
         "12:memory:/slurm/uid_1000/job_7/step_0/task_0\n11:cpu,cpuacct:/slurm/uid_1000/job_7/step_0/task_0\n0::/\n",
         hybridMounts,
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", v1NoLimit},
          {slurmV1 + "/memory.limit_in_bytes", "8589934592\n"},
          {slurmV1 + "/step_0/memory.limit_in_bytes", v1NoLimit},
          {slurmV1 + "/step_0/task_0/memory.limit_in_bytes", v1NoLimit},
          // Another hierarchy's file of the same name is not the memory controller's.
          {"/sys/fs/cgroup/cpu,cpuacct/slurm/uid_1000/job_7/step_0/task_0/memory.limit_in_bytes", "1048576\n"}},
         8 * gib},
        {"v1, memory among other controllers of one hierarchy",
         "4:cpu,memory:/batch\n0::/\n",
         "30 25 0:26 / /sys/fs/cgroup/cpu,memory rw - cgroup cgroup rw,cpu,memory\n",
         {{"/sys/fs/cgroup/cpu,memory/batch/memory.limit_in_bytes", "3221225472\n"}},
         3 * gib},
        {"v1, no limit anywhere", "12:memory:/user.slice\n", hybridMounts,
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", v1NoLimit},
          {"/sys/fs/cgroup/memory/user.slice/memory.limit_in_bytes", v1NoLimit}},
         0},
        {"v1 in a container: the mount shows only the container's own cgroup",
         "12:memory:/docker/0123abcd\n",
         "30 25 0:26 /docker/0123abcd /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n",
         {{"/sys/fs/cgroup/memory/memory.limit_in_bytes", "2147483648\n"}},
         2 * gib},
        {"v2, a limit on the session, none above", "0::/user.slice/user-1000.slice/session-3.scope\n", unifiedMounts,
         {{session + "/memory.max", "6442450944\n"}, {"/sys/fs/cgroup/user.slice/user-1000.slice/memory.max", "max\n"},
          {"/sys/fs/cgroup/user.slice/memory.max", "max\n"}},
         6 * gib},
        {"v2, the lower limit on a cgroup above", "0::/user.slice/user-1000.slice/session-3.scope\n", unifiedMounts,
         {{session + "/memory.max", "max\n"}, {"/sys/fs/cgroup/user.slice/user-1000.slice/memory.max", "4294967296\n"},
          {"/sys/fs/cgroup/user.slice/memory.max", "17179869184\n"}},
         4 * gib},
        {"v2, memory.high below memory.max", "0::/job\n", unifiedMounts,
         {{"/sys/fs/cgroup/job/memory.max", "8589934592\n"}, {"/sys/fs/cgroup/job/memory.high", "5368709120\n"}},
         5 * gib},
        {"v2, max everywhere", "0::/user.slice/user-1000.slice/session-3.scope\n", unifiedMounts,
         {{session + "/memory.max", "max\n"}, {session + "/memory.high", "max\n"}},
         0},
        {"v2 in a container with its own cgroup namespace", "0::/\n", unifiedMounts,
         {{"/sys/fs/cgroup/memory.max", "1073741824\n"}},
         gib},
        {"v2, a cgroup outside the namespace's root", "0::/../../system.slice/other.service\n", unifiedMounts,
         {{"/sys/fs/cgroup/memory.max", "1073741824\n"},
          {"/sys/fs/cgroup/system.slice/other.service/memory.max", "1048576\n"}},
         gib},
        {"v2 mounted at a path with a space",
         "0::/job\n", "29 23 0:26 / /sys/fs/cgroup\\040two rw - cgroup2 cgroup2 rw\n",
         {{"/sys/fs/cgroup two/job/memory.max", "7516192768\n"}},
         7 * gib},
        {"hybrid: the v1 memory controller's limit, the unified hierarchy without memory files",
         "12:memory:/system.slice/search.service\n0::/system.slice/search.service\n", hybridMounts,
         {{"/sys/fs/cgroup/memory/system.slice/search.service/memory.limit_in_bytes", "5368709120\n"}},
         5 * gib},
        {"a limit that is no number", "0::/job\n", unifiedMounts,
         {{"/sys/fs/cgroup/job/memory.max", "12 GiB\n"}},
         0},
        {"no cgroup files at all", "", "", {}, 0},
    };
    for (const Tree& tree : trees) {
        ScratchFolder folder;
        const std::string root = folder.path.u8string();
        std::vector<std::pair<std::string, std::string>> files = tree.files;
        files.emplace_back("/proc/self/cgroup", tree.cgroup);
        files.emplace_back("/proc/self/mountinfo", tree.mountinfo);
        for (const auto& [path, text] : files) {
            // An empty text means the file is not made at all, which is how the last case comes to
            // have no proc files.
            if (text.empty())
                continue;
            // Joined as strings on purpose: the paths begin with a slash, and the path operator /
            // would drop the root before an absolute path.
            const std::filesystem::path file = std::filesystem::u8path(root + path);
            std::filesystem::create_directories(file.parent_path());
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before the limit is read.
            std::ofstream(file, std::ios::binary) << text;
        }
        EXPECT_EQ(cgroupMemoryLimit(root), tree.limit) << tree.what;
    }
}

// The estimate must not fall below what a worker was measured to take (the
// workers benchmark: peak over N at 10^18 and 1.8*10^19), or the default would
// start more workers than the memory holds.
TEST(Machine, EstimateCoversTheMeasuredPeaks)
{
    struct Measured {
        uint64_t height;
        unsigned workers;
        uint64_t peakMib;
    };
    // At 1.8*10^19 the runs with 2, 8 and 11 workers all come to about 1561 MiB a worker, 12489 /
    // 8 for one, but a single worker takes 1909. An estimate made only by multiplying the shared
    // figure would fall short there.
    const Measured runs[] = {
        {1000000000000000000ull, 15, 6038},
        {1000000000000000000ull, 8, 3222},
        {18000000000000000000ull, 11, 17170},
        {18000000000000000000ull, 8, 12489},
        {18000000000000000000ull, 2, 3125},
        // One worker keeps a whole interval's list beside its sieve.
        {18000000000000000000ull, 1, 1909},
        {1000000000000000ull, 1, 463},
        {0, 1, 756},
    };
    // Only the lower side is checked here; an estimate that is far too high shows up in the next
    // test as too few workers.
    for (const Measured& run : runs)
        EXPECT_GE(estimatedPeak(run.workers, run.height), run.peakMib * mib)
            << run.workers << " workers at " << run.height;
}

TEST(Machine, WorkersFitTheMemoryTheProcessIsAllowed)
{
    // Memory and limit are in bytes, and 0 in either means it is not known. The last field is the
    // number of workers expected.
    struct Case {
        const char* what;
        unsigned processors;
        uint64_t physical;
        uint64_t limit;
        uint64_t height;
        unsigned workers;
    };
    const uint64_t top = 18000000000000000000ull;
    // The results stay below a plain division by the measured peaks: 24 GiB is 24576 MiB, and
    // 24576 / 1561 gives 15, yet 11 are expected. Likewise 6144 / 403 at 10^18 gives 15 against
    // 11. Some memory is thus left over, and a change to the budget or to the estimate moves these
    // numbers. The processor count caps the result where memory is plentiful, and one worker is
    // the least even where none fits.
    const Case cases[] = {
        // About 1560 MiB a worker there: 3 fit into 6 GiB, 4 do not.
        {"a 6 GiB cgroup on a 24 GiB machine near 2^64", 15, 24 * gib, 6 * gib, top, 3},
        {"the whole 24 GiB machine near 2^64", 15, 24 * gib, 0, top, 11},
        {"a limit above the machine's memory is the machine's", 15, 24 * gib, 64 * gib, top, 11},
        {"a 6 GiB cgroup low down, where a worker takes a few MiB", 15, 24 * gib, 6 * gib, 1000000000000000ull, 15},
        {"a 6 GiB cgroup at 10^18, about 400 MiB a worker", 15, 24 * gib, 6 * gib, 1000000000000000000ull, 11},
        {"a 1 GiB cgroup holds no worker near 2^64: still one", 15, 24 * gib, gib, top, 1},
        {"memory not known: every processor", 15, 0, 0, top, 15},
        {"only a limit known", 15, 0, 6 * gib, top, 3},
    };
    // The smaller of memory and limit has to win: 64 GiB allowed on a 24 GiB machine gives the
    // same 11 as no limit.
    for (const Case& c : cases)
        EXPECT_EQ(workersWithin(c.processors, memoryBudget(c.physical, c.limit), c.height), c.workers) << c.what;
}
