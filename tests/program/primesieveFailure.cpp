// Preloaded into the program by stops.sh: primesieve's iterator fails with
// primesieve's own error once its primes reach the number in
// SIEVE_FAILS_AT, the way the library reports that it cannot go on.
#include <primesieve.hpp>

#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>

void primesieve::iterator::generate_next_primes()
{
    using Generate = void (*)(primesieve::iterator*);
    static const auto library = reinterpret_cast<Generate>(
        dlsym(RTLD_NEXT, "_ZN10primesieve8iterator20generate_next_primesEv"));
    static const char* const setting = std::getenv("SIEVE_FAILS_AT");
    static const uint64_t failsAt = setting != nullptr ? std::strtoull(setting, nullptr, 10) : 0;
    if (library == nullptr)
        throw primesieve::primesieve_error("primesieve's own generate_next_primes was not found");
    library(this);
    if (size_ > 0 && primes_[size_ - 1] >= failsAt)
        throw primesieve::primesieve_error("failure made by the test");
}
