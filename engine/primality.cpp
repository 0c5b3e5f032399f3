// Miller-Rabin with the first twelve primes as bases, which no composite below
// 3.3 * 10^24 passes, after trial division by the small primes.
#include "engine/primality.h"

namespace {

constexpr uint32_t smallPrimes[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};

uint64_t mulMod(uint64_t a, uint64_t b, uint64_t m)
{
#if defined(__SIZEOF_INT128__)
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % m);
#else
    // Doubling and adding: slow, but only where the compiler has no 128-bit type.
    uint64_t result = 0;
    a %= m;
    for (; b != 0; b >>= 1) {
        if (b & 1)
            result = result >= m - a ? result - (m - a) : result + a;
        a = a >= m - a ? a - (m - a) : a + a;
    }
    return result;
#endif
}

uint64_t powMod(uint64_t base, uint64_t exponent, uint64_t m)
{
    uint64_t result = 1;
    base %= m;
    for (; exponent != 0; exponent >>= 1) {
        if (exponent & 1)
            result = mulMod(result, base, m);
        base = mulMod(base, base, m);
    }
    return result;
}

// n odd, n > 37: false if `base` proves n composite.
bool passesBase(uint64_t n, uint64_t base, uint64_t odd, int twos)
{
    uint64_t x = powMod(base, odd, n);
    if (x == 1 || x == n - 1)
        return true;
    for (int i = 1; i < twos; i++) {
        x = mulMod(x, x, n);
        if (x == n - 1)
            return true;
    }
    return false;
}

} // namespace

bool isPrime64(uint64_t n)
{
    for (uint32_t p : smallPrimes) {
        if (n == p)
            return true;
        if (n % p == 0)
            return false;
    }
    if (n < 41 * 41)
        return n > 1;
    uint64_t odd = n - 1;
    int twos = 0;
    for (; (odd & 1) == 0; odd >>= 1)
        twos++;
    for (uint32_t p : smallPrimes)
        if (!passesBase(n, p, odd, twos))
            return false;
    return true;
}

uint64_t primeBelow(uint64_t n)
{
    if (n <= 2)
        return 0;
    if (n == 3)
        return 2;
    uint64_t candidate = (n - 1) | 1;
    if (candidate >= n)
        candidate -= 2;
    while (!isPrime64(candidate))
        candidate -= 2;
    return candidate;
}

uint64_t primeAbove(uint64_t n)
{
    if (n < 2)
        return 2;
    constexpr uint64_t largestPrime64 = 18446744073709551557ull;
    if (n >= largestPrime64)
        return 0;
    uint64_t candidate = (n + 1) | 1;
    while (!isPrime64(candidate))
        candidate += 2;
    return candidate;
}
