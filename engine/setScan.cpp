// The window scan. The list is read once, a block at a time: the block's gaps go
// into a small buffer that keeps the 23 gaps of the window ahead of it, so every
// window's gaps lie side by side and no index wraps. A branch-free pass over the
// block marks the windows whose first two pairs of gaps match for some size; only
// those get the full tests. With two pairs about one window in a hundred is marked,
// so the scan costs little more than reading the list from memory.
#include "engine/setScan.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define SCAN_HAS_AVX2 1
#endif

namespace {

constexpr uint32_t scanBlock = 256;
constexpr uint32_t maskWords = scanBlock / 64;
constexpr int windowGaps = 23;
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

// A set of m primes has m - 1 gaps that read the same both ways.
template <int m>
bool symmetric(const int32_t* gaps)
{
    for (int k = 0; k < (m - 1) / 2; k++)
        if (gaps[k] != gaps[m - 2 - k])
            return false;
    return true;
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

bool mayBeSet(const int32_t* g)
{
    const bool may24 = (g[0] == g[22]) & (g[1] == g[21]);
    const bool may16 = (g[0] == g[14]) & (g[1] == g[13]);
    const bool may15 = (g[0] == g[13]) & (g[1] == g[12]);
    return may24 | may16 | may15;
}

// Gaps fit in 32 bits: no two consecutive primes below 2^64 are 2^32 apart.
void gapsPortable(const uint64_t* edge, uint32_t count, int32_t* out)
{
    for (uint32_t i = 0; i < count; i++)
        out[i] = static_cast<int32_t>(edge[i + 1] - edge[i]);
}

void marksPortable(const int32_t* gaps, uint32_t from, uint32_t count, uint64_t* marks)
{
    for (uint32_t i = from; i < count; i++)
        marks[i / 64] |= static_cast<uint64_t>(mayBeSet(gaps + i)) << (i % 64);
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

__attribute__((target("avx2"))) inline __m256i eightGaps(const int32_t* gaps)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gaps));
}

__attribute__((target("avx2"))) void marksAvx2(const int32_t* gaps, uint32_t count, uint64_t* marks)
{
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const int32_t* g = gaps + i;
        const __m256i g0 = eightGaps(g), g1 = eightGaps(g + 1), g13 = eightGaps(g + 13);
        const __m256i may24 = _mm256_and_si256(_mm256_cmpeq_epi32(g0, eightGaps(g + 22)),
                                               _mm256_cmpeq_epi32(g1, eightGaps(g + 21)));
        const __m256i may16 = _mm256_and_si256(_mm256_cmpeq_epi32(g0, eightGaps(g + 14)),
                                               _mm256_cmpeq_epi32(g1, g13));
        const __m256i may15 = _mm256_and_si256(_mm256_cmpeq_epi32(g0, g13),
                                               _mm256_cmpeq_epi32(g1, eightGaps(g + 12)));
        const __m256i any = _mm256_or_si256(may24, _mm256_or_si256(may16, may15));
        const auto eight = static_cast<uint64_t>(_mm256_movemask_ps(_mm256_castsi256_ps(any)));
        marks[i / 64] |= eight << (i % 64);
    }
    marksPortable(gaps, i, count, marks);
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

void computeMarks(const int32_t* gaps, uint32_t count, uint64_t* marks)
{
    std::memset(marks, 0, maskWords * sizeof(uint64_t));
#ifdef SCAN_HAS_AVX2
    if (useAvx2)
        return marksAvx2(gaps, count, marks);
#endif
    marksPortable(gaps, 0, count, marks);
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

// One marked window, given its first prime and its 23 gaps, in the order 24, 16, 15.
static void testWindow(SetSink sink, uint64_t firstPrime, const int32_t* gaps)
{
    if (symmetric<24>(gaps))
        sink.found(sink.context, 24, firstPrime, gaps);
    if (symmetric<16>(gaps))
        sink.found(sink.context, 16, firstPrime, gaps);
    if (symmetric<15>(gaps))
        sink.found(sink.context, 15, firstPrime, gaps);
}

void scanList(const uint64_t* primes, uint32_t n, SetSink sink, std::atomic<uint32_t>* scanPos)
{
    if (n < 24)
        return;

    // gaps[i .. i + 22] are the gaps of window (base + i).
    alignas(64) int32_t gaps[scanBlock + windowGaps];
    uint64_t marks[maskWords];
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
        computeMarks(gaps, count, marks);
        for (uint32_t w = 0; w < maskWords; w++) {
            for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
                const uint32_t k = w * 64 + static_cast<uint32_t>(lowestSetBit(bits));
                testWindow(sink, primes[base + k], gaps + k);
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
