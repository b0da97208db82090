#pragma once

#include "drivers/phys_memory.h"
#include "drivers/register_block.h"

// Memory-mapped registers: the register at offset o lies at base + (o << shift). The loader
// runs on the firmware's identity mapping, so `base` is the physical address. Each operation is
// one access of its width.
class Mmio_register_block final : public Register_block
{
public:
  Mmio_register_block(unsigned long long register_base, unsigned char register_shift)
    : base(register_base), shift(register_shift)
  {
  }

  unsigned char read8(unsigned long long offset) override { return phys_read8(at(offset)); }
  unsigned short read16(unsigned long long offset) override { return phys_read16(at(offset)); }
  unsigned read32(unsigned long long offset) override { return phys_read32(at(offset)); }
  void write8(unsigned long long offset, unsigned value) override
  {
    phys_write8(at(offset), static_cast<unsigned char>(value));
  }
  void write16(unsigned long long offset, unsigned value) override
  {
    phys_write16(at(offset), static_cast<unsigned short>(value));
  }
  void write32(unsigned long long offset, unsigned value) override { phys_write32(at(offset), value); }
  unsigned long long addr(unsigned long long offset) override { return at(offset); }

private:
  unsigned long long at(unsigned long long offset) const { return base + (offset << shift); }

  const unsigned long long base;
  const unsigned char shift;
};
