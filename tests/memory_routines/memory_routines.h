#pragma once

#include <stddef.h>

// The loader's memory routines, assembled under names of their own, so that they do not meet
// the C library's; for the C++ test and the C benchmark alike.
#ifdef __cplusplus
extern "C" {
#endif
void* loader_memcpy(void* dst, const void* src, size_t count);
void* loader_memmove(void* dst, const void* src, size_t count);
void* loader_memset(void* dst, int value, size_t count);
#ifdef __cplusplus
}
#endif
