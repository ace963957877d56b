// A preload library for the end-to-end benchmark: counts the heap allocations of the whole
// process (the program, libusb, Xlib, the C++ runtime) and writes the count to the file named by
// STYLARA_ALLOCATION_COUNT when the process ends normally. Only a process whose name is
// STYLARA_ALLOCATION_PROGRAM writes it: the device emulator around the program, which inherits
// the preload, must not.
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
volatile long gAllocations = 0;

struct Report {
    ~Report() {
        const char* path = getenv("STYLARA_ALLOCATION_COUNT");
        const char* program = getenv("STYLARA_ALLOCATION_PROGRAM");
        if (path == nullptr || program == nullptr ||
            strcmp(program, program_invocation_short_name) != 0)
            return;
        FILE* out = fopen(path, "w");
        if (out == nullptr)
            return;
        fprintf(out, "%ld\n", gAllocations);
        fclose(out);
    }
} gReport;
} // namespace

extern "C" {
void* malloc(size_t size) {
    gAllocations = gAllocations + 1;
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    gAllocations = gAllocations + 1;
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
    gAllocations = gAllocations + 1;
    return __libc_realloc(block, size);
}
void* memalign(size_t alignment, size_t size) {
    gAllocations = gAllocations + 1;
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** block, size_t alignment, size_t size) {
    *block = memalign(alignment, size);
    return *block != nullptr ? 0 : 12;
}
}
