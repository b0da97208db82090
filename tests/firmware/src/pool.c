/*
 * Hands out memory between two linker symbols in ascending order, each request rounded up to 16
 * bytes.
 */
#include "pool.h"

extern char __pool_start[], __pool_end[];

static uint64_t used;

void *pool_allocate(uint64_t size)
{
    const uint64_t capacity = (uint64_t)(__pool_end - __pool_start);
    const uint64_t rounded = (size + 15) & ~15ULL;
    /* A size close to 2^64 wraps to zero when rounded, which the first test catches. */
    if (rounded < size || rounded > capacity - used)
        return 0;
    void *p = __pool_start + used;
    used += rounded;
    return p;
}
