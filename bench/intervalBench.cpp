// Times whole intervals of the real engine against primesieve alone listing the
// same primes into storage that is already allocated and touched.
//
//   intervalBench [-c] [-s KiB[,KiB...]] [height ...]     (default: 0 1e15 1e18 1.8e19)
//
// The engine lists with the search's segment (searchSieveKiB), the floors with
// primesieve's own choice. -s gives the engine's segment instead; with several,
// as many engines run side by side in one process, taking their intervals in turn
// against the one floor, a row each (their lists are all in the peak then). -c
// times by the process's processor time instead of the wall clock, so that a
// loaded machine's waits for a processor are left out.
// Each height runs in a child process of its own, so its peak memory is its own.
// The engine's files go to a scratch folder that is removed afterwards.
// Columns: the engine's segment; the fastest of 7 steady intervals (from the second
// on); two floors over the same 7 ranges, each listed right after its interval:
// primesieve with a fresh iterator per interval, and primesieve with one iterator
// that lives across the chain (the marginal cost of an interval); the ratio of the
// engine to the marginal floor and the median of the 7 paired ratios; the scan
// alone in ns per prime; what the first interval took beyond a steady one; peak
// resident memory; the list's storage; and what primesieve's long-lived iterator
// holds at that height, with the engine's segment, beyond the storage it lists into.
#include "engine/primeStream.h"
#include "engine/searchState.h"
#include "engine/setScan.h"
#include "engine/singleWorker.h"

#include <primesieve.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int steadyIntervals = 7;

// With -c the times are the process's processor time, which leaves out the waits
// for a processor on a loaded machine; otherwise the wall clock's.
bool processorTime = false;

double now()
{
    if (processorTime) {
        timespec at;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &at);
        return static_cast<double>(at.tv_sec) + static_cast<double>(at.tv_nsec) * 1e-9;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double seconds(double from)
{
    return now() - from;
}

// primesieve's fastest way to hand out primes, copied into ready storage.
double listOnly(uint64_t start, uint64_t stop, std::vector<uint64_t>& storage)
{
    const double began = now();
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
    const double began = now();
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

// primesieve's own choice of segment, which the floors keep, and the engine's.
int ownSieveKiB = 0;
std::vector<int> engineSieveKiB;

// One engine with a segment of its own, in a folder of its own for its files.
struct Engine {
    int sieveKiB = 0;
    std::filesystem::path folder;
    SearchState state;
    double first = 0;
    double scan = 1e9;
    std::vector<double> times, ratios;
};

// One interval of the engine, timed, with its segment and in its folder.
double engineInterval(Engine& engine)
{
    primesieve::set_sieve_size(engine.sieveKiB);
    std::filesystem::current_path(engine.folder);
    const double began = now();
    runInterval(engine.state);
    return seconds(began);
}

void benchHeight(uint64_t height)
{
    std::vector<std::unique_ptr<Engine>> engines;
    for (int kib : engineSieveKiB) {
        engines.push_back(std::make_unique<Engine>());
        Engine& engine = *engines.back();
        engine.sieveKiB = kib;
        engine.folder = std::filesystem::current_path() / ("segment-" + std::to_string(kib) + "-"
                                                           + std::to_string(engines.size()));
        std::filesystem::create_directories(engine.folder);
        engine.state.intervalStart = height;
        engine.first = engineInterval(engine);
    }
    const std::filesystem::path home = engines.front()->folder.parent_path();

    // Each steady interval of each engine is paired with primesieve alone listing
    // the same range, right after it, so that both see the same state of the
    // machine; with several engines they take their intervals in turn. The peak is
    // taken before the floors' own storage is.
    const double peakMb = peakMbOfThisProcess();
    primesieve::set_sieve_size(ownSieveKiB);
    std::vector<uint64_t> storage;
    std::vector<double> alone, onward;
    // The floor's own iterator, set going over the first interval like the engine's.
    PrimeStream floor;
    const SearchState& lead = engines.front()->state;
    storage.assign(primeEstimate(height, height + intervalLength) + 4096, 1);
    openStream(floor, height & ~uint64_t{1}, height + 1024 * intervalLength);
    listOnward(floor, lead.intervalStop, storage);
    size_t primes = 0;
    uint64_t lastStart = 0;  // of the last steady interval
    for (int i = 0; i < steadyIntervals; i++) {
        const uint64_t start = lead.intervalStart & ~uint64_t{1};
        for (auto& engine : engines) {
            engine->times.push_back(engineInterval(*engine));
            // The scan alone, once more over the same list.
            const double began = now();
            scanWindows(engine->state);
            engine->scan = std::min(engine->scan, seconds(began));
        }
        std::filesystem::current_path(home);
        primes = lead.primes.size();
        lastStart = start;
        primesieve::set_sieve_size(ownSieveKiB);
        alone.push_back(listOnly(start, start + intervalLength, storage));
        onward.push_back(listOnward(floor, lead.intervalStop, storage));
        for (auto& engine : engines)
            engine->ratios.push_back(engine->times.back() / onward.back());
    }
    const double sieve = *std::min_element(alone.begin(), alone.end());
    const double marginal = *std::min_element(onward.begin(), onward.end());
    for (auto& engine : engines) {
        const double listMb = static_cast<double>(engine->state.primes.capacity() * sizeof(uint64_t)) / 1048576.0;
        const double steady = *std::min_element(engine->times.begin(), engine->times.end());
        primesieve::set_sieve_size(engine->sieveKiB);
        std::printf("%20llu %7d %10zu %9.3f %9.3f %9.3f %6.3f %6.3f %9.2f %9.3f %9.0f %9.0f %9.0f\n",
                    static_cast<unsigned long long>(height), engine->sieveKiB, primes, steady, sieve, marginal,
                    steady / marginal, median(engine->ratios), engine->scan * 1e9 / static_cast<double>(primes),
                    engine->first - steady, peakMb, listMb, sieveOwnMb(lastStart));
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<uint64_t> heights;
    // primesieve's own choice, read before anything changes it.
    ownSieveKiB = primesieve::get_sieve_size();
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; first++) {
        if (std::strcmp(argv[first], "-c") == 0) {
            processorTime = true;
        } else if (std::strcmp(argv[first], "-s") == 0 && first + 1 < argc) {
            for (const char* at = argv[++first]; *at != '\0'; at += *at == ',') {
                char* end = nullptr;
                engineSieveKiB.push_back(static_cast<int>(std::strtol(at, &end, 10)));
                at = end;
            }
        } else {
            break;
        }
    }
    if (engineSieveKiB.empty())
        engineSieveKiB.push_back(searchSieveKiB());
    std::printf("primesieve's own segment (the floors'): %d KiB; the search's: %d KiB; times: %s\n", ownSieveKiB,
                searchSieveKiB(), processorTime ? "processor time of the process" : "wall clock");
    for (int i = first; i < argc; i++)
        heights.push_back(static_cast<uint64_t>(std::strtod(argv[i], nullptr)));
    if (heights.empty())
        heights = {0, 1000000000000000ull, 1000000000000000000ull, 18000000000000000000ull};

    const auto scratch = std::filesystem::temp_directory_path()
        / ("assocprim-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);

    std::printf("%20s %7s %10s %9s %9s %9s %6s %6s %9s %9s %9s %9s %9s\n", "height", "KiB", "primes", "interval", "fresh",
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
