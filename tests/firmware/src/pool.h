/* Bump allocator over the firmware's pool; freed memory is not reused. */
#ifndef POOL_H
#define POOL_H

#include <stdint.h>

/* 16-byte aligned, or null when the pool is exhausted. */
void *pool_allocate(uint64_t size);

#endif
