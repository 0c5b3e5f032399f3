// Times whole intervals of the real engine against primesieve alone listing the
// same primes into storage that is already allocated and touched.
//
//   intervalBench [height ...]     (default: 0 1e15 1e18)
//
// Each height runs in a child process of its own, so its peak memory is its own.
// The engine's files go to a scratch folder that is removed afterwards.
// Columns: the fastest of 7 steady intervals (from the second on) and of primesieve
// alone over the same 7 ranges, listed right after each; their ratio and the median
// of the 7 paired ratios; the scan alone in ns per prime; what the first interval
// took beyond a steady one; peak resident memory; the list's storage; and what
// primesieve itself holds at that height beyond the storage it lists into.
#include "search/intervalDriver.h"
#include "search/searchState.h"
#include "search/setScan.h"

#include <primesieve.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int steadyIntervals = 7;

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// primesieve's fastest way to hand out primes, copied into ready storage.
double listOnly(uint64_t start, uint64_t stop, std::vector<uint64_t>& storage)
{
    const auto began = std::chrono::steady_clock::now();
    primesieve::iterator it(start, stop);
    uint64_t* out = storage.data();
    for (;;) {
        it.generate_next_primes();
        size_t size = it.size_;
        const uint64_t last = it.primes_[size - 1];
        while (size > 0 && it.primes_[size - 1] > stop)
            size--;
        std::memcpy(out, it.primes_, size * sizeof(uint64_t));
        out += size;
        if (last >= stop)
            break;
    }
    const double took = seconds(began);
    if (static_cast<size_t>(out - storage.data()) == 0)
        std::printf("no primes listed\n");
    return took;
}

double peakMbOfThisProcess()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// What primesieve itself holds while it lists an interval at this height,
// beyond the storage it lists into; measured in a process of its own.
double sieveOwnMb(uint64_t start)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        std::vector<uint64_t> storage(primeEstimate(start, start + intervalLength) + 4096, 1);
        const double before = peakMbOfThisProcess();
        listOnly(start, start + intervalLength, storage);
        const double own = peakMbOfThisProcess() - before;
        ssize_t ignored = write(pipeEnds[1], &own, sizeof own);
        (void)ignored;
        _exit(0);
    }
    double own = 0;
    ssize_t ignored = read(pipeEnds[0], &own, sizeof own);
    (void)ignored;
    waitpid(child, nullptr, 0);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return own;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void benchHeight(uint64_t height)
{
    SearchState state;
    state.intervalStart = height;

    auto began = std::chrono::steady_clock::now();
    runInterval(state);
    const double first = seconds(began);

    // Each steady interval is paired with primesieve alone listing the same
    // range, right after it, so that both see the same state of the machine.
    std::vector<uint64_t> storage;
    std::vector<double> engine, alone, ratios;
    double scan = 1e9;
    double peakMb = 0;
    size_t primes = 0;
    uint64_t lastStart = 0;  // of the last steady interval
    for (int i = 0; i < steadyIntervals; i++) {
        const uint64_t start = state.intervalStart & ~uint64_t{1};
        began = std::chrono::steady_clock::now();
        runInterval(state);
        engine.push_back(seconds(began));
        primes = state.primes.size();
        lastStart = start;

        // The scan alone, once more over the same list.
        began = std::chrono::steady_clock::now();
        scanWindows(state);
        scan = std::min(scan, seconds(began));

        if (i == 0) {
            peakMb = peakMbOfThisProcess();
            storage.assign(primeEstimate(start, start + intervalLength) + 4096, 1);
        }
        alone.push_back(listOnly(start, start + intervalLength, storage));
        ratios.push_back(engine.back() / alone.back());
    }
    const double listMb = static_cast<double>(state.primes.capacity() * sizeof(uint64_t)) / 1048576.0;
    const double steady = *std::min_element(engine.begin(), engine.end());
    const double sieve = *std::min_element(alone.begin(), alone.end());
    std::printf("%20llu %10zu %9.3f %9.3f %6.3f %6.3f %9.2f %9.3f %9.0f %9.0f %9.0f\n",
                static_cast<unsigned long long>(height), primes, steady, sieve, steady / sieve,
                median(ratios), scan * 1e9 / static_cast<double>(primes), first - steady, peakMb, listMb,
                sieveOwnMb(lastStart));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint64_t> heights;
    for (int i = 1; i < argc; i++)
        heights.push_back(static_cast<uint64_t>(std::strtod(argv[i], nullptr)));
    if (heights.empty())
        heights = {0, 1000000000000000ull, 1000000000000000000ull};

    const auto scratch = std::filesystem::temp_directory_path()
        / ("assocprim-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);

    std::printf("%20s %10s %9s %9s %6s %6s %9s %9s %9s %9s %9s\n", "height", "primes", "interval", "sieve",
                "ratio", "median", "scan ns/p", "1st extra", "peak MiB", "list MiB", "sieve MiB");
    std::fflush(stdout);
    for (uint64_t height : heights) {
        const pid_t child = fork();
        if (child == 0) {
            benchHeight(height);
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    std::filesystem::current_path(scratch.parent_path());
    std::filesystem::remove_all(scratch);
}
