#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ARCH-arm64/data_cache.h"
#include "fake_hardware.h"
#include "memory/region_list.h"
#include "platform/platform.h"
#include "sim_machine.h"
#include "test_platform.h"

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

// RAM at any physical address, the top of the address space included, reached through a
// platform that translates to where the host mapped it.
class Fill_and_clean : public Data_cache
{
protected:
  class Machine_platform : public Test_platform
  {
  public:
    explicit Machine_platform(const Sim_machine& m) : machine(m) {}
    unsigned long long to_phys(unsigned long long address) override { return address - machine.offset(); }
    unsigned long long to_virt(unsigned long long phys) override { return phys + machine.offset(); }

  private:
    const Sim_machine& machine;
  };

  static constexpr unsigned char old_byte = 0x11, value = 0xa5;
  static constexpr unsigned long long size = 0x1000;

  explicit Fill_and_clean(unsigned long long phys_base = 0x80000000) : machine(phys_base, size) {}
  void SetUp() override
  {
    Data_cache::SetUp();
    saved = current_platform;
    current_platform = &platform;
  }
  void TearDown() override
  {
    current_platform = saved;
    Data_cache::TearDown();
  }

  // Fills [begin, end] of RAM that held `old_byte`, then expects exactly those bytes to hold
  // `value` and one clean over the lines from that of `begin` to that of `end`: a line missed,
  // cleaned twice or out of order would break the log into more than one step.
  void fill_and_check(unsigned long long begin, unsigned long long end)
  {
    std::memset(machine.at(machine.phys_base()), old_byte, size);
    reset_fake_hardware();
    fake_hardware.data_cache_line = line;
    fill_and_clean_data_range(begin, end, value);
    // The bytes from two of the widest lines before the range to two behind it, within RAM.
    unsigned long long lo = begin - machine.phys_base() < 256 ? machine.phys_base() : begin - 256;
    unsigned long long hi = machine.phys_base() + (size - 1) - end < 256 ? machine.phys_base() + (size - 1) : end + 256;
    const unsigned char* bytes = machine.at(lo);
    unsigned long long wrong = 0;
    for (unsigned long long a = lo;; ++a)
      {
        if (bytes[a - lo] != (a >= begin && a <= end ? value : old_byte) && !wrong++)
          ADD_FAILURE() << std::hex << "first wrong byte at " << a;
        if (a == hi)
          break;
      }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(fake_hardware.cpu_steps,
              (std::vector<Cpu_step>{{Cpu_step::clean, begin & ~(line - 1), end | (line - 1)}}));
  }

  Sim_machine machine;
  Machine_platform platform{machine};
  Platform* saved = nullptr;
  unsigned long long line = 64;
};

// Every start within a line and every length up to two lines and a bit: ranges inside one line,
// across one boundary, with whole lines and partial ones on either side or none. With 64-byte
// lines the whole ones take the one-pass loop; other line sizes fill, then clean.
TEST_F(Fill_and_clean, fills_exactly_the_range_and_cleans_each_line_that_holds_a_byte_of_it_once)
{
  for (unsigned long long l : {64, 16, 128})
    for (unsigned long long offset = 0; offset < 64; ++offset)
      for (unsigned long long length = 1; length <= 130; ++length)
        {
          SCOPED_TRACE(testing::Message() << "line " << l << ", offset " << offset << ", length " << length);
          line = l;
          unsigned long long begin = machine.phys_base() + 0x400 + offset;
          fill_and_check(begin, begin + length - 1);
          if (HasFailure())
            return;
        }
}

class Fill_and_clean_at_the_top : public Fill_and_clean
{
protected:
  Fill_and_clean_at_the_top() : Fill_and_clean(0ull - size) {}
};

// The last line ends at the top of the address space: no step past it may wrap to address 0.
TEST_F(Fill_and_clean_at_the_top, a_range_that_ends_at_the_top_of_the_address_space_stops_there)
{
  for (unsigned long long length = 1; length <= 200; ++length)
    {
      SCOPED_TRACE(testing::Message() << "length " << length);
      fill_and_check(0ull - length, ~0ull);
      if (HasFailure())
        return;
    }
}

} // namespace
