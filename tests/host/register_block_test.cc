/*
 * Pins down the bus traffic of a memory-mapped register block: a register number is shifted left
 * by the constructor's second argument, added to the base, and each call makes one access. The
 * fake hardware supplies register contents and logs the accesses, and the tests compare that log
 * with what they expect.
 */
#include <vector>

#include "drivers/mmio_register_block.h"
#include "fake_hardware.h"
#include "loader_test.h"

namespace {

using Mmio_register_block_test = Loader_test;

constexpr unsigned long long mmio_base = 0xff000000;

TEST_F(Mmio_register_block_test, each_operation_is_one_access_of_its_width_at_the_shifted_offset)
{
  Mmio_register_block bytes(mmio_base, 0);
  Mmio_register_block words(mmio_base, 2);
  // Both blocks reach this preset value: register 0x10 with shift 0, and register 4 with shift 2,
  // since 4 << 2 is 0x10.
  fake_hardware.phys_registers = {{mmio_base + 0x10, 0x9190}};

  bytes.write32(0x30, 0x12345678);
  bytes.write8(0x05, 0x1ff);
  bytes.write16(0x0a, 0x12345);
  words.write32(3, 0xcafef00d);
  words.write8(5, 0x1a5);
  EXPECT_EQ(bytes.read32(0x30), 0x12345678u);
  EXPECT_EQ(bytes.read16(0x10), 0x9190);
  EXPECT_EQ(words.read8(3), 0x0d);
  EXPECT_EQ(words.read16(4), 0x9190);
  EXPECT_EQ(words.read32(5), 0xa5u);

  // Entries follow call order. A read logs the whole stored value, so the 8-bit read that returns
  // 0x0d still shows 0xcafef00d.
  std::vector<Phys_access> expected = {
    {true, 32, mmio_base + 0x30, 0x12345678},
    {true, 8, mmio_base + 0x05, 0xff},    // only the low 8 bits are stored
    {true, 16, mmio_base + 0x0a, 0x2345}, // only the low 16 bits
    {true, 32, mmio_base + 12, 0xcafef00d}, // registers 4 bytes apart
    {true, 8, mmio_base + 20, 0xa5},
    {false, 32, mmio_base + 0x30, 0x12345678},
    {false, 16, mmio_base + 0x10, 0x9190},
    {false, 8, mmio_base + 12, 0xcafef00d},
    {false, 16, mmio_base + 16, 0x9190},
    {false, 32, mmio_base + 20, 0xa5},
  };
  EXPECT_EQ(fake_hardware.phys_accesses, expected);
}

TEST_F(Mmio_register_block_test, addr_is_the_address_the_accesses_use_and_touches_nothing)
{
  Mmio_register_block bytes(mmio_base, 0);
  Mmio_register_block words(mmio_base, 2);
  EXPECT_EQ(bytes.addr(0x2c), mmio_base + 0x2c);
  EXPECT_EQ(words.addr(3), mmio_base + 12);
  EXPECT_TRUE(fake_hardware.phys_accesses.empty());

  words.read32(3);
  ASSERT_EQ(fake_hardware.phys_accesses.size(), 1u);
  EXPECT_EQ(fake_hardware.phys_accesses[0].address, words.addr(3));
}

} // namespace
