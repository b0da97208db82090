#pragma once

#include <stdint.h>

// The records the loader hands over are little-endian and partly unaligned. With the MMU off
// every access is a device access and an unaligned one faults, so fields are read byte by byte.
inline uint64_t read_le(const void* base, unsigned long offset, unsigned size) {
  const volatile uint8_t* p = static_cast<const uint8_t*>(base) + offset;
  uint64_t value = 0;
  for (unsigned i = size; i > 0; --i) value = (value << 8) | p[i - 1];
  return value;
}
