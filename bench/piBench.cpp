// What the count check of a range costs: primecount's count of the primes below each
// height with every processor, beside a range's own search time at the width that
// docs/cluster.md recommends there (about an hour of a 15-core node).
//
//   piBench [height ...]     (default: 1e15 1e18 1.8e19)
//
// Columns: the height; primecount's count of the primes below it; its seconds with
// every processor (the program gives primecount the workers' threads), and its
// processor seconds over the processors (what it takes on a node that runs nothing
// else, whatever else loads this machine, which the checks below use); the width of
// a range there and its search time, from the planning table of docs/performance.md
// (intervals of 2*10^9 a second of one node); and the check against the search: a
// range counts below both its bounds, two counts, unless WORK/pi.txt has the lower
// one from the range below it (one count).
#include "engine/machine.h"
#include "engine/primeCount.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// docs/performance.md, "What a node does, for planning", and docs/cluster.md's widths.
struct Planning {
    double height;
    double intervalsPerSecond;
    double width;
};

constexpr Planning planning[] = {
    {0, 37.7, 2.7e14},
    {1e15, 25.6, 1.8e14},
    {1e18, 11.4, 8e13},
    {1.8e19, 5.3, 4e13},
};

double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

Planning planningAt(double height)
{
    Planning chosen = planning[0];
    for (const Planning& row : planning)
        if (row.height <= height)
            chosen = row;
    return chosen;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> heights;
    for (int i = 1; i < argc; i++)
        heights.emplace_back(argv[i]);
    if (heights.empty())
        heights = {"1e15", "1e18", "1.8e19"};
    if (!primeCountAvailable()) {
        std::fprintf(stderr, "piBench: this build has no primecount\n");
        return 2;
    }
    const unsigned threads = usableProcessors();
    std::printf("%22s %22s %9s %9s %9s %9s %8s %8s\n", "height", "pi", "seconds", "cpu/proc", "width", "search s",
                "2 counts", "1 count");
    for (const std::string& text : heights) {
        const double value = std::strtod(text.c_str(), nullptr);
        const uint64_t height = value >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(value);
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = processorSeconds();
        uint64_t count = 0;
        if (!primeCountBelow(height, threads, count)) {
            std::fprintf(stderr, "piBench: primecount failed at %s\n", text.c_str());
            return 1;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double idle = (processorSeconds() - processorStart) / threads;
        const Planning row = planningAt(value);
        const double search = row.width / 2e9 / row.intervalsPerSecond;
        std::printf("%22llu %22llu %9.2f %9.2f %9.1e %9.0f %7.2f%% %7.2f%%\n", static_cast<unsigned long long>(height),
                    static_cast<unsigned long long>(count), seconds, idle, row.width, search, 200.0 * idle / search,
                    100.0 * idle / search);
        std::fflush(stdout);
    }
    std::printf("threads: %u\n", threads);
    return 0;
}
