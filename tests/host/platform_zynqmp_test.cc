#include <string.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "fake_hardware.h"
#include "handoff/kernel_options.h"
#include "handoff/kernel_uart.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "platform/boards/platform_zynqmp.h"
#include "startup.h"
#include "util/le_bytes.h"

extern "C" int qm_printf(const char* format, ...);

namespace {

struct Zynqmp_test : Loader_test
{
  Platform_zynqmp board;
};

TEST_F(Zynqmp_test, init_describes_the_uart_to_the_kernel_and_adds_its_flags)
{
  unsigned char* record = reinterpret_cast<unsigned char*>(&kernel_uart);
  memset(record, 0xcc, sizeof kernel_uart);
  memset(record, 0, 8);
  kernel_options_flags = 4;

  board.init();

  const unsigned char expected[28] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x82, 0xf0, 0x05, // 99648000 Hz
    0x00, 0xc2, 0x01, 0x00, // 115200 baud
    53, 0,                  // interrupt
    0,                      // register shift
    2,                      // access type
    0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(std::vector<unsigned char>(record, record + 28),
            std::vector<unsigned char>(expected, expected + 28));
  EXPECT_EQ(kernel_options_flags, 0x00700004u);
}

TEST_F(Zynqmp_test, init_brings_up_the_cadence_uart_twice_programmed_and_makes_it_the_console)
{
  constexpr unsigned long long regs = 0xff000000;
  board.init();

  std::vector<Phys_access> expected = {
    {true, 32, regs + 0x00, 0x03}, // reset
    {true, 32, regs + 0x34, 4},    {true, 32, regs + 0x18, 173}, {true, 32, regs + 0x04, 0x20},
    {true, 32, regs + 0x00, 0x14}, // enabled
    {true, 32, regs + 0x34, 4},    {true, 32, regs + 0x18, 173}, {true, 32, regs + 0x04, 0x20},
  };
  EXPECT_EQ(fake_hardware.phys_accesses, expected);
  EXPECT_NE(get_console(), &uart);

  // The fake's status register reads 0: transmit space at once.
  fake_hardware.phys_accesses.clear();
  qm_printf("z\n");
  expected = {
    {false, 32, regs + 0x2c, 0}, {true, 32, regs + 0x30, 'z'},
    {false, 32, regs + 0x2c, 0}, {true, 32, regs + 0x30, '\r'},
    {false, 32, regs + 0x2c, 0}, {true, 32, regs + 0x30, '\n'},
  };
  EXPECT_EQ(fake_hardware.phys_accesses, expected);
  EXPECT_EQ(uart.output, "");

  // A second init programs the same device again through the same objects.
  Uart* first = get_console();
  board.init();
  EXPECT_EQ(get_console(), first);
}

TEST_F(Zynqmp_test, reboot_unlocks_and_triggers_the_reset)
{
  board.reboot();
  std::vector<Phys_access> expected = {{true, 32, 0xf8000008, 0xdf0d}, {true, 32, 0xf8000200, 1}};
  EXPECT_EQ(fake_hardware.phys_accesses, expected);
}

TEST_F(Zynqmp_test, the_board_always_fits_and_is_its_own_module_list)
{
  EXPECT_TRUE(board.probe());
  EXPECT_EQ(board.modules(), static_cast<Boot_modules*>(&board));
  EXPECT_EQ(board.kernel_type, EL_Support::Unknown);
  EXPECT_EQ(board.num_nodes(), 1u);
}

} // namespace

namespace {

constexpr unsigned long long mib = 1 << 20;
// What the probe writes at address 0, to find the first address that repeats it.
constexpr unsigned long long ram_marker_value = 0x12345678;

// The board's RAM probe on simulated memory, with the loader ending where the case says and a
// module table of at most one module somewhere above it.
struct Zynqmp_scan : Zynqmp_test
{
  void SetUp() override
  {
    Zynqmp_test::SetUp();
    init_regions_list();
    init_ram_list(Region_list::no_limit);
  }

  // A module table in host memory whose one module, if any, ends at `module_end`.
  void module_table(unsigned long long module_end)
  {
    memset(table, 0, sizeof table);
    unsigned char* header = table;
    unsigned char* record = table + Mod_header_field::size;
    store_le(header + Mod_header_field::num_mods, module_end ? 1u : 0u);
    store_le(header + Mod_header_field::mods_offset, static_cast<long long>(Mod_header_field::size));
    const unsigned size = 0x1000;
    store_le(record + Mod_info_field::start_offset,
             static_cast<long long>(module_end - size - reinterpret_cast<unsigned long long>(record)));
    store_le(record + Mod_info_field::size, size);
    mod_header = header;
  }

  static std::vector<unsigned long long> doubling(unsigned long long from, unsigned long long to)
  {
    std::vector<unsigned long long> v;
    for (unsigned long long a = from; a <= to; a <<= 1)
      v.push_back(a);
    return v;
  }

  alignas(8) unsigned char table[Mod_header_field::size + Mod_info_field::record_size];
};

TEST_F(Zynqmp_scan, ram_is_sized_by_the_first_address_that_repeats_address_0)
{
  struct Case
  {
    const char* what;
    unsigned long long loader_end, modinfo_end, module_end, ram_size;
    unsigned long long start; // the first probed address
    std::string lines;
  } cases[] = {
    {"1 GiB behind an image a little above 10 MiB", 0xa01000, 0, 0, 1024 * mib, 16 * mib,
     "  Scanning up to 2048 MB RAM, starting at offset 16MB\r\n"
     "  Memory size is 1024MB (Limited by Scan) (00000000 - 3fffffff)\r\n"},
    {"all of the window", 0xa01000, 0, 0, 0, 16 * mib,
     "  Scanning up to 2048 MB RAM, starting at offset 16MB\r\n"
     "  Memory size is 2048MB (00000000 - 7fffffff)\r\n"},
    {"a module lies highest", 0x100000, 0x200000, 0x2300001, 512 * mib, 64 * mib,
     "  Scanning up to 2048 MB RAM, starting at offset 64MB\r\n"
     "  Memory size is 512MB (Limited by Scan) (00000000 - 1fffffff)\r\n"},
    {"the module table's strings lie highest", 0x100000, 0x3000000, 0x200000, 256 * mib, 64 * mib,
     "  Scanning up to 2048 MB RAM, starting at offset 64MB\r\n"
     "  Memory size is 256MB (Limited by Scan) (00000000 - 0fffffff)\r\n"},
    {"a tiny image probes from 1 MiB", 0x1000, 0, 0, 1 * mib, 1 * mib,
     "  Scanning up to 2048 MB RAM, starting at offset 1MB\r\n"
     "  Memory size is 1MB (Limited by Scan) (00000000 - 000fffff)\r\n"},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      uart.output.clear();
      fake_hardware.loader_bss_end = c.loader_end;
      fake_hardware.phys_wrap = c.ram_size;
      modinfo_end = c.modinfo_end;
      module_table(c.module_end);

      board.setup_memory_map();

      EXPECT_EQ(console(), c.lines);
      unsigned long long size = c.ram_size ? c.ram_size : 2048 * mib;
      ASSERT_EQ(mem_manager->ram->end() - mem_manager->ram->begin(), 1);
      const Region& ram = *mem_manager->ram->begin();
      EXPECT_EQ(ram.begin(), 0u);
      EXPECT_EQ(ram.end(), size - 1);
      EXPECT_EQ(ram.name(), ram_region_name);
      EXPECT_EQ(ram.type(), Ram);

      // Zeroes at every probe address, the marker at 0, then reads up to the repeat. Each
      // written word is pushed out of the cache right after its write, and each alias's line
      // is cleaned and invalidated right before its read.
      std::vector<Phys_access> expected;
      for (unsigned long long a : doubling(c.start, 1024 * mib))
        {
          expected.push_back({true, 64, a, 0});
          expected.push_back(Phys_access::clean_invalidate_line(a));
        }
      expected.push_back({true, 64, 0, ram_marker_value});
      expected.push_back(Phys_access::clean_invalidate_line(0));
      for (unsigned long long a : doubling(c.start, size == 2048 * mib ? 1024 * mib : size))
        {
          expected.push_back(Phys_access::clean_invalidate_line(a));
          expected.push_back({false, 64, a, a == size ? ram_marker_value : 0u});
        }
      EXPECT_EQ(fake_hardware.phys_accesses, expected);
    }
}

// With the data cache on, an alias has a cache line apart from the one of address 0: only
// what reaches memory shows the repeat.
TEST_F(Zynqmp_scan, a_write_back_cache_hides_neither_the_marker_nor_the_alias)
{
  for (unsigned long long ram_size : {64 * mib, 1024 * mib, 0ull})
    {
      SCOPED_TRACE(ram_size);
      SetUp();
      uart.output.clear();
      fake_hardware.loader_bss_end = 0xa01000;
      fake_hardware.phys_wrap = ram_size;
      fake_hardware.phys_write_back_cache = true;
      // Lines the firmware left in the cache: a stale zero for an alias would hide the marker.
      for (unsigned long long a : doubling(16 * mib, 1024 * mib))
        fake_hardware.phys_cache[a] = 0;
      modinfo_end = 0;
      module_table(0);

      board.scan_ram();

      unsigned long long size = ram_size ? ram_size : 2048 * mib;
      ASSERT_EQ(mem_manager->ram->end() - mem_manager->ram->begin(), 1);
      EXPECT_EQ(mem_manager->ram->begin()->end(), size - 1);
      EXPECT_EQ(fake_hardware.phys_words[0], ram_marker_value);
    }
}

TEST_F(Zynqmp_scan, an_image_reaching_the_top_of_the_window_leaves_nothing_to_probe)
{
  fake_hardware.loader_bss_end = 0x7ff00001;
  modinfo_end = 0;
  module_table(0);
  board.scan_ram();
  EXPECT_EQ(console(),
            "  Scanning up to 2048 MB RAM, starting at offset 2048MB\r\n"
            "  Memory size is 2048MB (00000000 - 7fffffff)\r\n");
  std::vector<Phys_access> expected = {{true, 64, 0, ram_marker_value},
                                       Phys_access::clean_invalidate_line(0)};
  EXPECT_EQ(fake_hardware.phys_accesses, expected);
}

} // namespace
