#include "crc32.h"

#if defined(__aarch64__)

#include <arm_acle.h>

__attribute__((target("+crc"))) uint32_t crc32(const uint8_t* data, uint64_t size, uint32_t crc) {
  uint32_t c = ~crc;
  for (; size && (reinterpret_cast<uintptr_t>(data) & 7); --size) c = __crc32b(c, *data++);
  // Aligned, so that the strict-alignment build loads whole words.
  for (; size >= 8; size -= 8, data += 8) c = __crc32d(c, *reinterpret_cast<const uint64_t*>(data));
  for (; size; --size) c = __crc32b(c, *data++);
  return ~c;
}

#else

// The host tests' build: the same function a bit at a time.
uint32_t crc32(const uint8_t* data, uint64_t size, uint32_t crc) {
  uint32_t c = ~crc;
  for (; size; --size) {
    c ^= *data++;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return ~c;
}

#endif
