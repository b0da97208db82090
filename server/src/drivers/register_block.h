#pragma once

// Numbered device registers. Drivers never touch device memory themselves: they name a register
// by its offset in their own numbering, and the block performs one access of exactly the width
// asked.
class Register_block
{
public:
  virtual unsigned char read8(unsigned long long offset) = 0;
  virtual unsigned short read16(unsigned long long offset) = 0;
  virtual unsigned read32(unsigned long long offset) = 0;
  // Only the low bits of `value` that fit the width are stored.
  virtual void write8(unsigned long long offset, unsigned value) = 0;
  virtual void write16(unsigned long long offset, unsigned value) = 0;
  virtual void write32(unsigned long long offset, unsigned value) = 0;
  // Where the register lies; computes only, touches nothing.
  virtual unsigned long long addr(unsigned long long offset) = 0;
  virtual ~Register_block() = default;
};
