#pragma once

#include "util/le_bytes.h"

// A little-endian field of a shared record, usable like a plain member: reads and writes go
// through load_le/store_le, so the record needs no alignment and no particular host byte order.
template <typename T>
class Le_value
{
public:
  operator T() const { return load_le<T>(bytes); }
  Le_value& operator=(T value)
  {
    store_le(bytes, value);
    return *this;
  }

private:
  unsigned char bytes[sizeof(T)];
};
