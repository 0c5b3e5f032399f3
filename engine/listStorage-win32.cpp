// List storage on Windows: committed virtual memory in one piece.
#include "engine/listStorage.h"

#include <windows.h>

#include <new>

void* allocateListStorage(size_t bytes)
{
    void* memory = VirtualAlloc(nullptr, bytes == 0 ? 1 : bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

void freeListStorage(void* memory, size_t)
{
    VirtualFree(memory, 0, MEM_RELEASE);
}
