// Counts heap allocations of the benchmark process: every operator new, and every malloc,
// calloc and realloc made by our own statically linked objects (wrapped at link time with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc).
#pragma once

#include <stdint.h>

uint64_t allocationCount();
