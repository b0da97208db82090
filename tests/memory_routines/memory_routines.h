#pragma once

#include <cstddef>

// The loader's memory routines, assembled for a Linux user-mode program under names of their
// own, so that they do not meet the C library's.
extern "C" {
void* loader_memcpy(void* dst, const void* src, std::size_t count);
void* loader_memmove(void* dst, const void* src, std::size_t count);
void* loader_memset(void* dst, int value, std::size_t count);
}
