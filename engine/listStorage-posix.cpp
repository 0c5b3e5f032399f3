// List storage on POSIX: anonymous memory, with huge pages asked for so that
// the first fill takes a few hundred page faults instead of a few hundred thousand.
#include "engine/listStorage.h"

#include <new>
#include <sys/mman.h>

void* allocateListStorage(size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return memory;
}

void freeListStorage(void* memory, size_t bytes)
{
    munmap(memory, bytes == 0 ? 1 : bytes);
}
