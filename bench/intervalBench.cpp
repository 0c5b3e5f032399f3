// Times whole intervals of the real engine against primesieve alone listing the
// same primes into storage that is already allocated and touched.
//
//   intervalBench [-s KiB] [height ...]     (default: 0 1e15 1e18 1.8e19)
//
// -s KiB sets primesieve's segment for the engine and the floors alike (default:
// primesieve's own choice, which the single worker keeps).
// Each height runs in a child process of its own, so its peak memory is its own.
// The engine's files go to a scratch folder that is removed afterwards.
// Columns: the fastest of 7 steady intervals (from the second on); two floors over
// the same 7 ranges, each listed right after its interval: primesieve with a fresh
// iterator per interval, and primesieve with one iterator that lives across the
// chain (the marginal cost of an interval); the ratio of the engine to the marginal
// floor and the median of the 7 paired ratios; the scan alone in ns per prime; what
// the first interval took beyond a steady one; peak resident memory; the list's
// storage; and what primesieve's long-lived iterator holds at that height beyond
// the storage it lists into.
#include "engine/primeStream.h"
#include "engine/searchState.h"
#include "engine/setScan.h"
#include "engine/singleWorker.h"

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

// The marginal floor: one iterator goes on from the last stop to this one,
// chunk by chunk, copied into ready storage.
double listOnward(PrimeStream& stream, uint64_t stop, std::vector<uint64_t>& storage)
{
    const auto began = std::chrono::steady_clock::now();
    uint64_t* out = storage.data();
    takePrimes(stream, stop, [&out](const uint64_t* chunk, size_t count) {
        std::memcpy(out, chunk, count * sizeof(uint64_t));
        out += count;
    });
    return seconds(began);
}

double peakMbOfThisProcess()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// What primesieve's long-lived iterator holds while it lists two intervals from
// this height, beyond the storage it lists into; measured in a process of its own.
double sieveOwnMb(uint64_t start)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        std::vector<uint64_t> storage(primeEstimate(start, start + intervalLength) + 4096, 1);
        const double before = peakMbOfThisProcess();
        PrimeStream stream;
        openStream(stream, start, start + 64 * intervalLength);
        listOnward(stream, start + intervalLength, storage);
        listOnward(stream, start + 2 * intervalLength, storage);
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
    // Taken before the floors' own storage is.
    const double peakMb = peakMbOfThisProcess();
    std::vector<uint64_t> storage;
    std::vector<double> engine, alone, onward, ratios;
    // The floor's own iterator, set going over the first interval like the engine's.
    PrimeStream floor;
    storage.assign(primeEstimate(height, height + intervalLength) + 4096, 1);
    openStream(floor, height & ~uint64_t{1}, height + 1024 * intervalLength);
    listOnward(floor, state.intervalStop, storage);
    double scan = 1e9;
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

        alone.push_back(listOnly(start, start + intervalLength, storage));
        onward.push_back(listOnward(floor, state.intervalStop, storage));
        ratios.push_back(engine.back() / onward.back());
    }
    const double listMb = static_cast<double>(state.primes.capacity() * sizeof(uint64_t)) / 1048576.0;
    const double steady = *std::min_element(engine.begin(), engine.end());
    const double sieve = *std::min_element(alone.begin(), alone.end());
    const double marginal = *std::min_element(onward.begin(), onward.end());
    std::printf("%20llu %10zu %9.3f %9.3f %9.3f %6.3f %6.3f %9.2f %9.3f %9.0f %9.0f %9.0f\n",
                static_cast<unsigned long long>(height), primes, steady, sieve, marginal, steady / marginal,
                median(ratios), scan * 1e9 / static_cast<double>(primes), first - steady, peakMb, listMb,
                sieveOwnMb(lastStart));
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint64_t> heights;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-s") == 0) {
        primesieve::set_sieve_size(std::atoi(argv[2]));
        first = 3;
    }
    std::printf("primesieve's segment: %d KiB\n", primesieve::get_sieve_size());
    for (int i = first; i < argc; i++)
        heights.push_back(static_cast<uint64_t>(std::strtod(argv[i], nullptr)));
    if (heights.empty())
        heights = {0, 1000000000000000ull, 1000000000000000000ull, 18000000000000000000ull};

    const auto scratch = std::filesystem::temp_directory_path()
        / ("assocprim-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);

    std::printf("%20s %10s %9s %9s %9s %6s %6s %9s %9s %9s %9s %9s\n", "height", "primes", "interval", "fresh",
                "marginal", "ratio", "median", "scan ns/p", "1st extra", "peak MiB", "list MiB", "sieve MiB");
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
