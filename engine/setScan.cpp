// The window scan. The list is read once, a block at a time: the block's gaps go
// into a small buffer that keeps the 23 gaps of the window ahead of it, so every
// window's gaps lie side by side and no index wraps. A window's first K primes
// form a run when their K - 1 gaps read the same both ways, that is when its first
// and (K-1)th gaps match and the window after it holds a run of K - 2. So the runs
// of each K are a bit mask over the block, made from the mask of K - 2 shifted by
// one window and the mask of the gaps K - 2 apart; the masks thin out tenfold with
// every step, and a word of a mask with no bit left is not looked at again. The
// masks of 15, 16 and 24 are the sets; the popcounts of all of them, the runs.
#include "engine/setScan.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define SCAN_HAS_AVX2 1
#endif

namespace {

constexpr uint32_t scanBlock = 256;
constexpr uint32_t blockWords = scanBlock / 64;
constexpr int windowGaps = 23;
// A run of K at a window leans on the runs of K - 2, K - 4, ... at the next windows,
// up to 10 windows past the block's last: the masks reach one word further.
constexpr uint32_t reachWindows = 11;
constexpr uint32_t maskWords = blockWords + 1;
// The gaps a mask word of the last one compares: its 64 windows and 22 past them.
constexpr uint32_t gapRoom = maskWords * 64 + windowGaps;
// The processor's own prefetcher starts too late for this loop; asking two blocks
// ahead keeps the list streaming in while a block is worked on.
constexpr uint32_t prefetchAhead = 2 * scanBlock;
constexpr uint32_t primesPerLine = 64 / sizeof(uint64_t);

void prefetchBlock(const uint64_t* primes)
{
#if defined(__GNUC__)
    for (uint32_t i = 0; i < scanBlock; i += primesPerLine)
        __builtin_prefetch(primes + i);
#else
    (void)primes;
#endif
}

int lowestSetBit(uint64_t bits)
{
#if defined(__GNUC__)
    return __builtin_ctzll(bits);
#else
    int bit = 0;
    for (; (bits & 1) == 0; bits >>= 1)
        bit++;
    return bit;
#endif
}

uint64_t bitCount(uint64_t bits)
{
#if defined(__GNUC__)
    return static_cast<uint64_t>(__builtin_popcountll(bits));
#else
    uint64_t count = 0;
    for (; bits != 0; bits &= bits - 1)
        count++;
    return count;
#endif
}

// Gaps fit in 32 bits: no two consecutive primes below 2^64 are 2^32 apart.
void gapsPortable(const uint64_t* edge, uint32_t count, int32_t* out)
{
    for (uint32_t i = 0; i < count; i++)
        out[i] = static_cast<int32_t>(edge[i + 1] - edge[i]);
}

// Bit i: the gaps at i and i + apart are equal, for the 64 windows from `gaps`.
uint64_t equalGapsPortable(const int32_t* gaps, int apart)
{
    uint64_t bits = 0;
    for (int i = 0; i < 64; i++)
        bits |= static_cast<uint64_t>(gaps[i] == gaps[i + apart]) << i;
    return bits;
}

#ifdef SCAN_HAS_AVX2
__attribute__((target("avx2"))) void gapsAvx2(const uint64_t* edge, uint32_t count, int32_t* out)
{
    const __m256i lowHalves = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edge + i));
        const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edge + i + 4));
        const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edge + i + 1));
        const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edge + i + 5));
        const __m256i d0 = _mm256_permutevar8x32_epi32(_mm256_sub_epi64(b0, a0), lowHalves);
        const __m256i d1 = _mm256_permutevar8x32_epi32(_mm256_sub_epi64(b1, a1), lowHalves);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(d0, d1, 0x20));
    }
    gapsPortable(edge + i, count - i, out + i);
}

__attribute__((target("avx2"))) uint64_t equalGapsAvx2(const int32_t* gaps, int apart)
{
    uint64_t bits = 0;
    for (int i = 0; i < 64; i += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gaps + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gaps + i + apart));
        const auto eight = static_cast<uint64_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b))));
        bits |= eight << i;
    }
    return bits;
}

bool avx2Available()
{
    // Static initialisers may run before the runtime has read the processor's features.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool useAvx2 = avx2Available();
#endif

void computeGaps(const uint64_t* edge, uint32_t count, int32_t* out)
{
#ifdef SCAN_HAS_AVX2
    if (useAvx2)
        return gapsAvx2(edge, count, out);
#endif
    gapsPortable(edge, count, out);
}

uint64_t equalGaps(const int32_t* gaps, int apart)
{
#ifdef SCAN_HAS_AVX2
    if (useAvx2)
        return equalGapsAvx2(gaps, apart);
#endif
    return equalGapsPortable(gaps, apart);
}

// The runs of one block: bit i of word w of runs K is the window 64 w + i.
struct BlockRuns {
    uint64_t odd[maskWords];   // the runs of the last odd K worked out
    uint64_t even[maskWords];  // of the last even K
    uint64_t of15[blockWords], of16[blockWords], of24[blockWords];
};

// Works out the runs of every K for the `count` windows from gaps[0], and adds them up.
void findRuns(const int32_t* gaps, uint32_t count, BlockRuns& block, SpanCounts* counts)
{
    const uint32_t words = (count + reachWindows + 63) / 64;
    uint64_t valid[blockWords];
    for (uint32_t w = 0; w < blockWords; w++) {
        const uint32_t first = w * 64;
        valid[w] = count >= first + 64 ? ~uint64_t{0} : count <= first ? 0 : (uint64_t{1} << (count - first)) - 1;
    }
    // One and two primes are runs at every window; a set is none until its K is reached.
    for (uint32_t w = 0; w < maskWords; w++)
        block.odd[w] = block.even[w] = ~uint64_t{0};
    for (uint32_t w = 0; w < blockWords; w++)
        block.of15[w] = block.of16[w] = block.of24[w] = 0;
    bool oddLeft = true, evenLeft = true;
    for (int k = shortestRun; k <= longestRun && (oddLeft || evenLeft); k++) {
        uint64_t* runs = k % 2 != 0 ? block.odd : block.even;
        bool& left = k % 2 != 0 ? oddLeft : evenLeft;
        uint64_t any = 0;
        uint64_t total = 0;
        if (left) {
            // Word by word upwards: word w + 1 still holds the runs of K - 2 when w is made.
            for (uint32_t w = 0; w < words; w++) {
                const uint64_t next = runs[w] >> 1 | (w + 1 < words ? runs[w + 1] << 63 : 0);
                runs[w] = next != 0 ? next & equalGaps(gaps + w * 64, k - 2) : 0;
                any |= runs[w];
                if (w < blockWords)
                    total += bitCount(runs[w] & valid[w]);
            }
            left = any != 0;
        }
        if (!left)
            for (uint32_t w = 0; w < words; w++)
                runs[w] = 0;
        if (counts != nullptr)
            counts->runs[k - shortestRun] += total;
        uint64_t* sets = k == 15 ? block.of15 : k == 16 ? block.of16 : k == 24 ? block.of24 : nullptr;
        if (sets != nullptr)
            for (uint32_t w = 0; w < blockWords; w++)
                sets[w] = w < words ? runs[w] & valid[w] : 0;
    }
}

} // namespace

bool usePortableScan(bool portable)
{
#ifdef SCAN_HAS_AVX2
    useAvx2 = !portable && avx2Available();
    return useAvx2;
#else
    (void)portable;
    return false;
#endif
}

void scanList(const uint64_t* primes, uint32_t n, SetSink sink, std::atomic<uint32_t>* scanPos)
{
    if (n < 24)
        return;

    // gaps[i .. i + 22] are the gaps of window (base + i); past the block's own, what
    // the masks' last word reads may be left from an earlier block, and tells nothing.
    alignas(64) int32_t gaps[gapRoom] = {};
    BlockRuns block;
    gapsPortable(primes, windowGaps, gaps);

    const uint32_t windows = n - windowGaps;
    uint32_t base = 0;
    for (;;) {
        const uint32_t count = windows - base < scanBlock ? windows - base : scanBlock;
        // The last gap of the block belongs to the next block's first window, if there is one.
        const uint32_t fresh = base + count < windows ? count : count - 1;
        if (base + prefetchAhead + scanBlock <= n)
            prefetchBlock(primes + base + prefetchAhead);
        computeGaps(primes + base + windowGaps, fresh, gaps + windowGaps);
        findRuns(gaps, count, block, sink.counts);
        if (sink.counts != nullptr) {
            uint64_t mix = 0;
            for (uint32_t i = 0; i < count; i++)
                mix += primeMix(primes[base + i]);
            sink.counts->mix += mix;
        }
        for (uint32_t w = 0; w < blockWords; w++) {
            for (uint64_t bits = block.of15[w] | block.of16[w] | block.of24[w]; bits != 0; bits &= bits - 1) {
                const int bit = lowestSetBit(bits);
                const uint32_t k = w * 64 + static_cast<uint32_t>(bit);
                const uint64_t one = uint64_t{1} << bit;
                // In the order 24, 16, 15 for the same first prime.
                if (block.of24[w] & one)
                    sink.found(sink.context, 24, primes[base + k], gaps + k);
                if (block.of16[w] & one)
                    sink.found(sink.context, 16, primes[base + k], gaps + k);
                if (block.of15[w] & one)
                    sink.found(sink.context, 15, primes[base + k], gaps + k);
            }
        }
        base += count;
        // One store per block: the screen samples it every two seconds.
        if (scanPos != nullptr)
            scanPos->store(base - 1 + windowGaps, std::memory_order_relaxed);
        if (base == windows)
            return;
        std::memmove(gaps, gaps + count, windowGaps * sizeof(int32_t));
    }
}
