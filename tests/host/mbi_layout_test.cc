/*
 * Pins the memory layout of the block's header and module records by writing through the structs
 * and reading the raw bytes back. One test covers the order and width of the header's fields, the
 * other the place and step of the records behind it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "modules/mbi.h"
#include "util/le_bytes.h"

namespace {

// The root task reads the block by these offsets; the loader writes it through the structs.
TEST(Mbi_layout, header_fields_land_at_their_offsets)
{
  alignas(8) unsigned char block[Mbi_field::size + 2 * Mbi_module_field::size];
  // The fill is not zero, so a byte the header fails to write shows up, as does a write beyond it.
  std::memset(block, 0xa5, sizeof block);
  auto* mbi = reinterpret_cast<vqutil_vqmod_info*>(block);
  // No two bytes of these values are alike, so a swapped, shifted or shortened field changes the
  // comparison.
  mbi->flags = 0x0102030405060708ull;
  mbi->cmdline = 0x1112131415161718ull;
  mbi->mods_addr = 0x2122232425262728ull;
  mbi->mods_count = 0x31323334u;
  mbi->padding = 0x41424344u;
  mbi->vbe_controller_info = 0x5152535455565758ull;
  mbi->vbe_mode_info = 0x6162636465666768ull;

  // Lowest byte first: flags begin with 0x08 at offset 0, mods_count with 0x34 at offset 24 and
  // padding with 0x44 at offset 28.
  const unsigned char expected[Mbi_field::size] = {
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,
    0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21, 0x34, 0x33, 0x32, 0x31, 0x44, 0x43, 0x42, 0x41,
    0x58, 0x57, 0x56, 0x55, 0x54, 0x53, 0x52, 0x51, 0x68, 0x67, 0x66, 0x65, 0x64, 0x63, 0x62, 0x61,
  };
  EXPECT_EQ(std::memcmp(block, expected, sizeof expected), 0);
  EXPECT_EQ(mbi->mods_count, 0x31323334u);
  EXPECT_EQ(block[Mbi_field::size], 0xa5) << "the header writes nothing behind its 48 bytes";
}

TEST(Mbi_layout, records_follow_the_header_at_32_byte_steps)
{
  alignas(8) unsigned char block[Mbi_field::size + 3 * Mbi_module_field::size] = {};
  auto* mbi = reinterpret_cast<vqutil_vqmod_info*>(block);
  Mbi_module_record* r = &mbi->records()[1];
  // Record 1 begins at 48 + 32 = 80.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(r), block + 48 + 32);
  r->flags = 3;
  r->start = 0x40100000;
  r->end = 0x4010014e;
  r->cmdline = 0x40000110;

  unsigned char* at = block + 48 + 32;
  EXPECT_EQ(load_le<unsigned long long>(at + Mbi_module_field::flags), 3u);
  EXPECT_EQ(load_le<unsigned long long>(at + Mbi_module_field::start), 0x40100000u);
  EXPECT_EQ(load_le<unsigned long long>(at + Mbi_module_field::end), 0x4010014eu);
  EXPECT_EQ(load_le<unsigned long long>(at + Mbi_module_field::cmdline), 0x40000110u);
  // The neighbours on both sides must stay zero, which shows that writing record 1 spills into
  // neither.
  for (unsigned i = 0; i < 32; ++i)
    {
      EXPECT_EQ(block[48 + i], 0) << "record 0 byte " << i;
      EXPECT_EQ(block[48 + 64 + i], 0) << "record 2 byte " << i;
    }
}

} // namespace
