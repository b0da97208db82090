#pragma once

// Records shared with the kernel, the root task and the image tool are little-endian and not
// necessarily aligned. A field is copied whole: the compiler makes that one load or store where
// the machine allows unaligned accesses and byte accesses where it does not (-mstrict-align),
// and under the sanitizers it is one checked access instead of one per byte.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the records' byte order is the machine's own");

template <typename T>
inline T load_le(const void* at)
{
  T value;
  __builtin_memcpy(&value, at, sizeof value);
  return value;
}

template <typename T>
inline void store_le(void* at, T value)
{
  __builtin_memcpy(at, &value, sizeof value);
}
