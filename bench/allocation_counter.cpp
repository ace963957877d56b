/*
 * Replaces the global operator new and supplies the link-time wrappers, all raising one counter.
 * Both routes then call the __real_ functions, so a new is not counted again as a malloc.
 */
#include "allocation_counter.h"

#include <stdlib.h>

#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
}

namespace {
// Raised before the allocation is tried, so failed requests count too; never reset, so callers
// subtract two readings.
uint64_t gAllocations = 0;

void* allocate(size_t size) {
    ++gAllocations;
    // malloc(0) may return null, which the check below would take for exhaustion.
    void* block = __real_malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
} // namespace

uint64_t allocationCount() {
    return gAllocations;
}

extern "C" {
void* __wrap_malloc(size_t size) {
    ++gAllocations;
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    ++gAllocations;
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    ++gAllocations;
    return __real_realloc(block, size);
}
}

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    ++gAllocations;
    return __real_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    ++gAllocations;
    return __real_malloc(size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept {
    // Pairs with the __real_malloc behind operator new; releases leave the count unchanged.
    free(block);
}
void operator delete[](void* block) noexcept {
    free(block);
}
void operator delete(void* block, size_t) noexcept {
    free(block);
}
void operator delete[](void* block, size_t) noexcept {
    free(block);
}
