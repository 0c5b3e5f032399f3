// The window scan. The list is read once, a block at a time: the block's gaps go
// into a small buffer that keeps the 23 gaps of the window ahead of it, so every
// window's gaps lie side by side and no index wraps. A branch-free pass over the
// block marks the windows whose first two pairs of gaps match for some size; only
// those get the full tests. With two pairs about one window in a hundred is marked,
// so the scan costs little more than reading the list from memory.
#include "setScan.h"

#include "resultFiles.h"
#include "searchState.h"

#include <cstring>

namespace {

#if defined(__GNUC__) && defined(__x86_64__) && defined(__ELF__)
#define SCAN_TARGETS __attribute__((target_clones("avx2", "default")))
#else
#define SCAN_TARGETS
#endif

constexpr uint32_t scanBlock = 1024;
constexpr int windowGaps = 23;

// A set of m primes has m - 1 gaps that read the same both ways.
template <int m>
bool symmetric(const int32_t* gaps)
{
    for (int k = 0; k < (m - 1) / 2; k++)
        if (gaps[k] != gaps[m - 2 - k])
            return false;
    return true;
}

// The pass runs over a vector of windows at a time; on x86-64 Linux it is also
// built for AVX2 and the loader picks the build the processor can run.
SCAN_TARGETS
void markCandidates(const int32_t* gaps, uint32_t count, uint8_t* marks)
{
    for (uint32_t i = 0; i < count; i++) {
        const int32_t* g = gaps + i;
        const bool may24 = (g[0] == g[22]) & (g[1] == g[21]);
        const bool may16 = (g[0] == g[14]) & (g[1] == g[13]);
        const bool may15 = (g[0] == g[13]) & (g[1] == g[12]);
        marks[i] = static_cast<uint8_t>(may24 | may16 | may15);
    }
}

} // namespace

void testWindow(SearchState& state, uint64_t firstPrime, const int32_t* gaps)
{
    if (symmetric<24>(gaps))
        appendSet(state, 24, firstPrime, gaps);
    if (symmetric<16>(gaps))
        appendSet(state, 16, firstPrime, gaps);
    if (symmetric<15>(gaps))
        appendSet(state, 15, firstPrime, gaps);
}

void scanWindows(SearchState& state)
{
    {
        std::lock_guard<std::mutex> hold(state.stateLock);
        state.checking = true;
        state.checkBannerPending = true;
    }
    const uint64_t* primes = state.primes.data();
    const uint32_t n = static_cast<uint32_t>(state.primes.size());
    if (n < 24)
        return;

    // gaps[i .. i + 22] are the gaps of window (base + i).
    alignas(64) int32_t gaps[scanBlock + windowGaps];
    alignas(64) uint8_t marks[scanBlock + 8];
    for (int i = 0; i < windowGaps; i++)
        gaps[i] = static_cast<int32_t>(primes[i + 1] - primes[i]);

    const uint32_t windows = n - windowGaps;
    uint32_t base = 0;
    for (;;) {
        const uint32_t count = windows - base < scanBlock ? windows - base : scanBlock;
        // The last gap of the block belongs to the next block's first window, if there is one.
        const uint32_t fresh = base + count < windows ? count : count - 1;
        const uint64_t* edge = primes + base + windowGaps;
        for (uint32_t i = 0; i < fresh; i++)
            gaps[windowGaps + i] = static_cast<int32_t>(edge[i + 1] - edge[i]);

        markCandidates(gaps, count, marks);
        std::memset(marks + count, 0, 8);
        for (uint32_t i = 0; i < count; i += 8) {
            uint64_t eight;
            std::memcpy(&eight, marks + i, 8);
            if (eight == 0)
                continue;
            for (uint32_t k = i; k < i + 8 && k < count; k++)
                if (marks[k])
                    testWindow(state, primes[base + k], gaps + k);
        }
        base += count;
        // One store per block: the screen samples it every two seconds.
        state.scanPos.store(base - 1 + windowGaps, std::memory_order_relaxed);
        if (base == windows)
            return;
        std::memmove(gaps, gaps + count, windowGaps * sizeof(int32_t));
    }
}
