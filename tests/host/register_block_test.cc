#include <gtest/gtest.h>

#include <string.h>

#include "drivers/mmio_register_block.h"

namespace {
constexpr unsigned char untouched = 0xee;

struct Write_case
{
  const char* what;
  unsigned char shift;
  unsigned width;
  unsigned long long offset;
  unsigned value;
  unsigned first_byte; // where the store must land, from the base
  unsigned long long stored; // the bytes stored there, little-endian
};

const Write_case write_cases[] = {
  {"32 bits at a byte offset", 0, 32, 0x30, 0x12345678, 0x30, 0x12345678},
  {"8 bits keep only the low byte", 0, 8, 0x05, 0x1ff, 0x05, 0xff},
  {"16 bits keep only the low half", 0, 16, 0x0a, 0x12345, 0x0a, 0x2345},
  {"shift 2 spaces registers 4 bytes apart", 2, 32, 3, 0xcafef00d, 12, 0xcafef00d},
  {"shift 2 with a narrow store", 2, 8, 5, 0x1a5, 20, 0xa5},
};
}

TEST(Mmio_register_block, each_write_stores_exactly_its_width_at_the_shifted_offset)
{
  for (const Write_case& c : write_cases)
    {
      SCOPED_TRACE(c.what);
      alignas(8) unsigned char mem[64];
      memset(mem, untouched, sizeof mem);
      Mmio_register_block regs(reinterpret_cast<unsigned long long>(mem), c.shift);

      if (c.width == 8)
        regs.write8(c.offset, c.value);
      else if (c.width == 16)
        regs.write16(c.offset, c.value);
      else
        regs.write32(c.offset, c.value);

      for (unsigned i = 0; i < sizeof mem; ++i)
        {
          bool inside = i >= c.first_byte && i < c.first_byte + c.width / 8;
          unsigned char expected = inside ? static_cast<unsigned char>(c.stored >> (8 * (i - c.first_byte))) : untouched;
          EXPECT_EQ(mem[i], expected) << "byte " << i;
        }
    }
}

TEST(Mmio_register_block, reads_load_their_width_at_the_shifted_offset)
{
  alignas(8) unsigned char mem[64];
  for (unsigned i = 0; i < sizeof mem; ++i)
    mem[i] = static_cast<unsigned char>(0x80 + i);
  Mmio_register_block bytes(reinterpret_cast<unsigned long long>(mem), 0);
  Mmio_register_block words(reinterpret_cast<unsigned long long>(mem), 2);

  EXPECT_EQ(bytes.read8(0x30), 0xb0);
  EXPECT_EQ(bytes.read16(0x10), 0x9190);
  EXPECT_EQ(bytes.read32(0x30), 0xb3b2b1b0u);
  EXPECT_EQ(words.read8(3), 0x8c);
  EXPECT_EQ(words.read16(3), 0x8d8c);
  EXPECT_EQ(words.read32(4), 0x93929190u);
}

TEST(Mmio_register_block, addr_is_the_address_the_accesses_use_and_touches_nothing)
{
  // Nothing is mapped there: an access would fault.
  Mmio_register_block far(0xdead0000, 0);
  Mmio_register_block spaced(0xdead0000, 2);
  EXPECT_EQ(far.addr(0x2c), 0xdead002cull);
  EXPECT_EQ(spaced.addr(0x2c), 0xdead00b0ull);

  alignas(8) unsigned char mem[64] = {};
  Mmio_register_block regs(reinterpret_cast<unsigned long long>(mem), 2);
  regs.write32(3, 0x01020304);
  EXPECT_EQ(regs.addr(3), reinterpret_cast<unsigned long long>(mem + 12));
  EXPECT_EQ(mem[12], 0x04);
}
