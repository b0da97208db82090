#include <gtest/gtest.h>

#include <vector>

#include "ARCH-arm64/data_cache.h"
#include "fake_hardware.h"
#include "memory/region_list.h"

namespace {

class Data_cache : public ::testing::Test
{
protected:
  void SetUp() override { reset_fake_hardware(); }
  void TearDown() override { reset_fake_hardware(); }
};

// The walk visits each line holding a byte of the range once, at the line's own address: lines
// that follow each other log as one clean, so a step shorter or longer than the line, or a line
// address that is not the line's start, would show as a range of its own.
TEST_F(Data_cache, a_range_is_cleaned_line_by_line_from_the_line_of_its_first_byte_to_that_of_its_last)
{
  constexpr unsigned long long top = ~0ull;
  struct Case
  {
    const char* what;
    unsigned long long line, begin, end;
    Cpu_step cleaned;
  } cases[] = {
    {"one byte at a line's start", 64, 0x1000, 0x1000, {Cpu_step::clean, 0x1000, 0x103f}},
    {"one byte at a line's end", 64, 0x103f, 0x103f, {Cpu_step::clean, 0x1000, 0x103f}},
    {"two bytes across a line boundary", 128, 0x107f, 0x1080, {Cpu_step::clean, 0x1000, 0x10ff}},
    {"unaligned at both ends", 64, 0x1010, 0x10c0, {Cpu_step::clean, 0x1000, 0x10ff}},
    {"whole lines", 16, 0x2000, 0x2fff, {Cpu_step::clean, 0x2000, 0x2fff}},
    {"the top of the address space, without wrapping", 64, top - 0x50, top,
     {Cpu_step::clean, top - 0x7f, top}},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      reset_fake_hardware();
      fake_hardware.data_cache_line = c.line;
      clean_data_range(c.begin, c.end);
      EXPECT_EQ(fake_hardware.cpu_steps, std::vector<Cpu_step>{c.cleaned});
    }
}

TEST_F(Data_cache, the_handoff_cleans_every_region_then_waits_and_invalidates_the_instruction_cache)
{
  Region storage[4];
  Region_list regions;
  regions.init(storage, storage + 4, "regions", Region_list::no_limit);
  regions.add(Region(0x40000000, 0x40000fff, ".a", Kern));
  regions.add(Region(0x40003010, 0x40003020, ".b", Root));

  make_handoff_visible(regions);

  EXPECT_EQ(fake_hardware.cpu_steps,
            (std::vector<Cpu_step>{{Cpu_step::clean, 0x40000000, 0x40000fff},
                                   {Cpu_step::clean, 0x40003000, 0x4000303f},
                                   {Cpu_step::invalidate, 0, 0}}));
}

} // namespace
