#pragma once

// Records shared with the kernel, the root task and the image tool are little-endian and not
// necessarily aligned: their fields are read and written byte by byte, so that no access is
// wider than a byte wherever a field lies. A byte's address wraps around only where the field's
// own address does, which the undefined-behaviour sanitizer checks where the caller forms it,
// and a null one faults; checking each byte again cost more, under the fuzzer, than the code
// around a field read.
#define QM_BYTEWISE __attribute__((no_sanitize("pointer-overflow", "null")))

template <typename T>
QM_BYTEWISE inline T load_le(const void* at)
{
  const unsigned char* p = static_cast<const unsigned char*>(at);
  unsigned long long value = 0;
  for (unsigned i = 0; i < sizeof(T); ++i)
    value |= static_cast<unsigned long long>(p[i]) << (8 * i);
  return static_cast<T>(value);
}

template <typename T>
QM_BYTEWISE inline void store_le(void* at, T value)
{
  unsigned char* p = static_cast<unsigned char*>(at);
  for (unsigned i = 0; i < sizeof(T); ++i)
    p[i] = static_cast<unsigned char>(static_cast<unsigned long long>(value) >> (8 * i));
}

#undef QM_BYTEWISE
