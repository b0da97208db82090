#pragma once

// Records shared with the kernel, the root task and the image tool are little-endian and not
// necessarily aligned: their fields are read and written byte by byte.

template <typename T>
inline T load_le(const void* at)
{
  const unsigned char* p = static_cast<const unsigned char*>(at);
  unsigned long long value = 0;
  for (unsigned i = 0; i < sizeof(T); ++i)
    value |= static_cast<unsigned long long>(p[i]) << (8 * i);
  return static_cast<T>(value);
}

template <typename T>
inline void store_le(void* at, T value)
{
  unsigned char* p = static_cast<unsigned char*>(at);
  for (unsigned i = 0; i < sizeof(T); ++i)
    p[i] = static_cast<unsigned char>(static_cast<unsigned long long>(value) >> (8 * i));
}
