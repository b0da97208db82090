/*
 * Checks how address ranges with inclusive ends become the two words of a memory descriptor. RAM
 * shrinks to whole blocks of 0x400 bytes so that no byte is promised that is not there, while
 * taken memory grows to whole blocks so that none is left out. The ten address bits this frees in
 * the first word hold type, subtype and flag.
 */
#include <gtest/gtest.h>

#include "handoff/kip_memory_descriptor.h"

namespace {

// From 0x100 the start moves up to 0x400, and with type 1 the word is 0x401. Ranges at either end
// of the address space must not wrap: 0xfffffffffffffc01 would round up to 0, and an end of 0x3fe
// would round down to below 0.
TEST(Kip_memory_descriptor_test, ram_is_shrunk_to_whole_blocks)
{
  struct Case
  {
    unsigned long long begin, end;
    bool described;
    unsigned long long word0, word1;
  } cases[] = {
    {0x0, 0x7fffffff, true, 0x1, 0x7fffffff},
    {0x100, 0x7ff, true, 0x401, 0x7ff},
    {0x400, 0x1000, true, 0x401, 0xfff},
    {0x100, 0x3ff, false, 0, 0},
    {0x400, 0x7fe, false, 0, 0},
    {0x0, 0x3fe, false, 0, 0},
    {0x401, 0xbfe, false, 0, 0},
    {0xfffffffffffffc00ull, ~0ull, true, 0xfffffffffffffc01ull, ~0ull},
    {0xfffffffffffffc01ull, ~0ull, false, 0, 0},
  };
  for (const Case& c : cases)
    {
      Kip_memory_descriptor md{0xdead, 0xbeef};
      EXPECT_EQ(Kip_memory_descriptor::ram(c.begin, c.end, &md), c.described)
        << std::hex << c.begin;
      if (c.described)
        {
          EXPECT_EQ(md.word0, c.word0) << std::hex << c.begin;
          EXPECT_EQ(md.word1, c.word1) << std::hex << c.begin;
        }
    }
}

// For 0x450 to 0x627 the block limits are 0x400 and 0x7ff. The subtype is cut to four bits, so
// 0x13 is stored as 3 and gives 0x1000 + 0x30 + 0xd = 0x103d.
TEST(Kip_memory_descriptor_test, taken_memory_is_widened_and_typed)
{
  using M = Kip_memory_descriptor;
  struct Case
  {
    M::Type type;
    unsigned subtype;
    bool kip_flag;
    unsigned long long begin, end;
    unsigned long long word0, word1;
  } cases[] = {
    {M::Root, 7, true, 0x400, 0x7ff, 0x57e, 0x7ff},
    {M::Kernel, 0, false, 0x450, 0x627, 0x402, 0x7ff},
    {M::Kernel, 0, false, 0x400, 0x800, 0x402, 0xbff},
    {M::Veltor, 0, true, 0x200000, 0x2fffff, 0x200103, 0x2fffff},
    {M::Info, 0x13, false, 0x1000, 0x1fff, 0x103d, 0x1fff},
    {M::Arch, 0x2, true, 0xffffffffffffff00ull, ~0ull, 0xfffffffffffffd2full, ~0ull},
  };
  for (const Case& c : cases)
    {
      M md = M::taken(c.type, c.subtype, c.kip_flag, c.begin, c.end);
      EXPECT_EQ(md.word0, c.word0) << std::hex << c.begin;
      EXPECT_EQ(md.word1, c.word1) << std::hex << c.begin;
    }
}

TEST(Kip_memory_descriptor_test, is_stored_as_two_little_endian_words)
{
  unsigned char bytes[17];
  // A guard byte that shows a store of more than 16 bytes.
  bytes[16] = 0xaa;
  Kip_memory_descriptor{0x0102030405060708ull, 0x1112131415161718ull}.store(bytes);
  const unsigned char expected[16] = {8,    7,    6,    5,    4,    3,    2,    1,
                                      0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
  for (unsigned i = 0; i < 16; ++i)
    EXPECT_EQ(bytes[i], expected[i]) << i;
  EXPECT_EQ(bytes[16], 0xaa);
}

} // namespace
