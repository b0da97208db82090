#pragma once

// Copies `count` bytes between two 8-byte-aligned addresses with 64-bit accesses: blocks of
// eight words, then single words, then the last 0 to 7 bytes.
void copy_aligned(void* dst, const void* src, unsigned long long count);
