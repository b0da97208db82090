/*
 * Checks the path from memory options on the loader's command line to the entries of the RAM list.
 * The first two tests take the parsing alone: a size with its base and suffix, then the upper
 * limit. The others go through the fixture, whose helper sets the limit, adds the regions and
 * prints the list, so that the console text shows the whole result. Regions that overlap or find
 * no free slot end in a panic, which arrives here as a thrown Rebooted.
 */
#include <string>

#include "loader_test.h"
#include "memory/memory.h"
#include "memory/ram_options.h"
#include "memory/region_list.h"
#include "region_text.h"
#include "util/loader_cmdline.h"

namespace {

// parse_size gives this value for a number that does not fit into 64 bits and for one with a minus
// sign. A plain 2^64 - 1 reads the same.
const unsigned long long all_ones = ~0ull;

// 0x3ffffffff with G is (2^34 - 1) * 2^30 and still fits, while 0x400000000 with G is 2^64 and
// turns into all ones. Lower case works for k but not for m or g, which stay unread.
TEST(Parse_size, numbers_of_any_base_with_an_optional_suffix)
{
  struct Case
  {
    const char* text;
    unsigned long long value;
    int consumed;
  } cases[] = {
    {"0", 0, 1},
    {"123@", 123, 3},
    {"0x1000", 0x1000, 6},
    {"010", 8, 3},
    {"4K", 4096, 2},
    {"4k", 4096, 2},
    {"2M@", 2 << 20, 2},
    {"1G", 1ull << 30, 2},
    {"0x10G", 16ull << 30, 5},
    {"017M", 15 << 20, 4},
    {"3m", 3, 1},
    {"3g", 3, 1},
    {"7X", 7, 1},
    {"", 0, 0},
    {"@1G", 0, 0},
    {"0x3ffffffffG", 0xffffffffc0000000ull, 12},
    {"0x400000000G", all_ones, 12},
    {"18446744073709551615", all_ones, 20},
    {"99999999999999999999", all_ones, 20},
    {"-1", all_ones, 2},
    {"-4096", all_ones, 5},
    {" -0x10M", all_ones, 6},
    {"-0", all_ones, 2},
    {"+16", 16, 3},
  };
  for (const Case& c : cases)
    {
      const char* end = nullptr;
      EXPECT_EQ(parse_size(c.text, &end), c.value) << '"' << c.text << '"';
      EXPECT_EQ(end - c.text, c.consumed) << '"' << c.text << '"';
    }
}

// 2^44 - 1 MiB still fits into 64 bits; 2^44 MiB does not and counts as no limit. Reading is
// decimal, so 0x10 stops at the x and gives 0. Of two options the first wins.
TEST(Ram_size_limit, maxmem_is_a_decimal_number_of_mib)
{
  struct Case
  {
    const char* cmdline;
    unsigned long long limit;
  } cases[] = {
    {"", Region_list::no_limit},
    {"-maxmem=512", 512ull << 20},
    {"-mem=1G@0 -maxmem=1024 -maxmem=8", 1024ull << 20},
    {"-maxmem=0", 0},
    {"-maxmem=", 0},
    {"-maxmem=0x10", 0},
    {"-maxmem=010", 10ull << 20},
    {"x-maxmem=5", Region_list::no_limit},
    {"-maxmem=17592186044415", 17592186044415ull << 20},
    {"-maxmem=17592186044416", Region_list::no_limit},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ram_size_limit(Loader_cmdline(c.cmdline)), c.limit) << c.cmdline;
}

class Mem_options : public Loader_test
{
protected:
  void SetUp() override
  {
    Loader_test::SetUp();
    init_regions_list();
  }

  // The RAM list set up from a command line as start-up does it, then printed with its total.
  bool set_up(const char* cmdline)
  {
    const Loader_cmdline options(cmdline);
    // The limit has to be in place before the first region, because regions are cut or dropped
    // against it while they are added.
    init_ram_list(ram_size_limit(options));
    bool accepted = add_ram_from_options(options);
    mem_manager->dump_ram(true);
    return accepted;
  }
};

TEST_F(Mem_options, each_mem_option_adds_one_ram_region)
{
  struct Case
  {
    const char* cmdline;
    // One good option among bad ones is enough for true, and so is one whose region the limit
    // drops, as with -maxmem=0.
    bool accepted;
    // The total is rounded down to whole MB: octal 01000000 is 262144 bytes, shown as 256kB in its
    // line but as 0MB in the total.
    std::string lines;
  } cases[] = {
    {"-mem=256M@2G", true,
     "  RAM: 0000000080000000 - 000000008fffffff: 262144kB\r\n  Total RAM: 256MB\r\n"},
    {"-mem=0x1000000@0x40000000 -mem=16M@0x50000000", true,
     "  RAM: 0000000040000000 - 0000000040ffffff: 16384kB\r\n"
     "  RAM: 0000000050000000 - 0000000050ffffff: 16384kB\r\n  Total RAM: 32MB\r\n"},
    {"-mem=16M@0x60000000 -mem=16M@0x50000000", true,
     "  RAM: 0000000050000000 - 0000000050ffffff: 16384kB\r\n"
     "  RAM: 0000000060000000 - 0000000060ffffff: 16384kB\r\n  Total RAM: 32MB\r\n"},
    {"-mem=01000000@0100000000", true,
     "  RAM: 0000000001000000 - 000000000103ffff: 256kB\r\n  Total RAM: 0MB\r\n"},
    {"-mem=64k@1M", true, "  RAM: 0000000000100000 - 000000000010ffff: 64kB\r\n  Total RAM: 0MB\r\n"},
    {"-mem=0@0x1000", false, "  Total RAM: 0MB\r\n"},
    {"-mem=16M", false, "  Total RAM: 0MB\r\n"},
    {"-mem=16M 0x1000", false, "  Total RAM: 0MB\r\n"},
    {"-mem=16M@-1", false, "  Total RAM: 0MB\r\n"},
    {"-mem=-1@0", false, "  Total RAM: 0MB\r\n"},
    {"-mem=-4096@0", false, "  Total RAM: 0MB\r\n"},
    {"-mem=16M@-0x1000", false, "  Total RAM: 0MB\r\n"},
    {"x-mem=16M@0x1000000", false, "  Total RAM: 0MB\r\n"},
    {"-mem=0@0 -mem=1M@1M", true,
     "  RAM: 0000000000100000 - 00000000001fffff: 1024kB\r\n  Total RAM: 1MB\r\n"},
    {"-mem=4K@0xfffffffffffff000", true,
     "  RAM: fffffffffffff000 - ffffffffffffffff: 4kB\r\n  Total RAM: 0MB\r\n"},
    {"-mem=8K@0xfffffffffffff000 -mem=1M@1M", true,
     "  WARNING: ignoring '-mem=' region of 0x2000 bytes at 0xfffffffffffff000: it runs past the "
     "last 64-bit address\r\n"
     "  RAM: 0000000000100000 - 00000000001fffff: 1024kB\r\n  Total RAM: 1MB\r\n"},
    {"-mem=0xffffffffffffffff@0", false, "  Total RAM: 0MB\r\n"},
    {"-maxmem=512 -mem=1G@0 -mem=1G@1G", true,
     "  Limiting 'RAM' region   [        0,  3fffffff] { 40000000} to   [        0,  1fffffff] "
     "{ 20000000} due to 512 MB size limit\r\n"
     "  Dropping 'RAM' region   [ 40000000,  7fffffff] { 40000000} due to 512 MB size limit\r\n"
     "  RAM: 0000000000000000 - 000000001fffffff: 524288kB\r\n  Total RAM: 512MB\r\n"},
    {"-maxmem=0 -mem=1G@0 -mem=1G@1G", true,
     "  Dropping 'RAM' region   [        0,  3fffffff] { 40000000} due to 0 MB size limit\r\n"
     "  Dropping 'RAM' region   [ 40000000,  7fffffff] { 40000000} due to 0 MB size limit\r\n"
     "  Total RAM: 0MB\r\n"},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      EXPECT_EQ(set_up(c.cmdline), c.accepted) << c.cmdline;
      EXPECT_EQ(console(), c.lines) << c.cmdline;
      for (const Region& r : *mem_manager->ram)
        {
          EXPECT_EQ(r.name(), ram_region_name) << c.cmdline;
          EXPECT_EQ(r.type(), Ram) << c.cmdline;
        }
    }
}

TEST_F(Mem_options, overlapping_mem_options_stop_on_the_ram_list)
{
  // The second region, 0x100000 to 0x1fffff, lies inside the first. The throw leaves set_up before
  // its dump, so the list in the text comes from the panic and holds the first region alone.
  EXPECT_THROW(set_up("-mem=2M@0 -mem=1M@1M"), Rebooted);
  const std::string text = console();
  EXPECT_EQ(text.substr(0, text.find("\r\n\e[1mKey press reboots")),
            "  New region for list RAM:\t    [   100000,    1fffff] {   100000} Ram    ram\r\n"
            "  overlaps with:         \t    [        0,    1fffff] {   200000} Ram    ram\r\n"
            "Regions of list 'RAM'\r\n"
            "    [        0,    1fffff] {   200000} Ram    ram\r\n"
            "region overlap\r\n");
}

// The RAM list holds 32 regions: 32 apart from each other fit, the 33rd stops the loader. Each
// "-mem=" leaves a gap behind its region, so that none merges with the next.
TEST_F(Mem_options, the_ram_list_holds_32_regions_and_refuses_the_33rd)
{
  for (unsigned count : {32u, 33u})
    {
      SCOPED_TRACE(count);
      // GoogleTest calls this once per test, so the second round needs a call of its own to start
      // afresh.
      SetUp();
      uart.output.clear();
      std::string cmdline;
      for (unsigned i = 0; i < count; ++i)
        cmdline += "-mem=1M@" + std::to_string(2 * i + 1) + "M ";
      if (count == 32)
        {
          EXPECT_TRUE(set_up(cmdline.c_str()));
          EXPECT_EQ(mem_manager->ram->end() - mem_manager->ram->begin(), 32);
          continue;
        }
      EXPECT_THROW(set_up(cmdline.c_str()), Rebooted);
      // Searching backwards from position 0 can match at the start only, which makes this a prefix
      // test.
      EXPECT_EQ(console().rfind("Quillmark: add_nolimitcheck: Region overflow\r\n", 0), 0u) << console();
    }
}

} // namespace
