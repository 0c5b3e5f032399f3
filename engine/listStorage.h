// Storage for the prime list: taken from the system in one piece, backed by huge
// pages where the system offers them, and never zero-filled by the container,
// since the fill writes every entry before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

/// Memory for `bytes` bytes of list, or std::bad_alloc.
void* allocateListStorage(size_t bytes);

/// Returns memory from allocateListStorage.
void freeListStorage(void* memory, size_t bytes);

template <class T>
struct ListAllocator {
    using value_type = T;
    ListAllocator() = default;
    template <class U>
    ListAllocator(const ListAllocator<U>&) noexcept {}
    T* allocate(size_t count) { return static_cast<T*>(allocateListStorage(count * sizeof(T))); }
    void deallocate(T* memory, size_t count) noexcept { freeListStorage(memory, count * sizeof(T)); }
    // Growing the list leaves new entries unset until the fill writes them.
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* place, Args&&... args) { ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...); }
    friend bool operator==(const ListAllocator&, const ListAllocator&) { return true; }
    friend bool operator!=(const ListAllocator&, const ListAllocator&) { return false; }
};

using PrimeList = std::vector<uint64_t, ListAllocator<uint64_t>>;
