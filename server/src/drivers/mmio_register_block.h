#pragma once

#include "drivers/register_block.h"

// Memory-mapped registers: the register at offset o lies at base + (o << shift). The loader
// runs on the firmware's identity mapping, so `base` is the physical address.
class Mmio_register_block final : public Register_block
{
public:
  Mmio_register_block(unsigned long long register_base, unsigned char register_shift)
    : base(register_base), shift(register_shift)
  {
  }

  unsigned char read8(unsigned long long offset) override { return *reg<unsigned char>(offset); }
  unsigned short read16(unsigned long long offset) override { return *reg<unsigned short>(offset); }
  unsigned read32(unsigned long long offset) override { return *reg<unsigned>(offset); }
  void write8(unsigned long long offset, unsigned value) override
  {
    *reg<unsigned char>(offset) = static_cast<unsigned char>(value);
  }
  void write16(unsigned long long offset, unsigned value) override
  {
    *reg<unsigned short>(offset) = static_cast<unsigned short>(value);
  }
  void write32(unsigned long long offset, unsigned value) override { *reg<unsigned>(offset) = value; }
  unsigned long long addr(unsigned long long offset) override { return base + (offset << shift); }

private:
  // Volatile, so that each call is one access of its width: never split, merged or dropped.
  template <typename T>
  volatile T* reg(unsigned long long offset)
  {
    return reinterpret_cast<volatile T*>(addr(offset));
  }

  const unsigned long long base;
  const unsigned char shift;
};
