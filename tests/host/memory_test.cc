/*
 * Tests the memory manager's two region lists and the searches over them: finding free RAM,
 * finding the entry a new region would collide with, printing the RAM, and describing the loader's
 * own region. The tests fill mem_manager's global lists by hand, and the fixture sets both up
 * anew, with no RAM entered. Region ends are inclusive throughout.
 */
#include <initializer_list>
#include <string>
#include <vector>

#include "fake_hardware.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "region_text.h"

namespace {

class Memory_manager : public Loader_test
{
protected:
  void SetUp() override
  {
    Loader_test::SetUp();
    init_regions_list();
    init_ram_list(Region_list::no_limit);
  }

  static void add_ram(unsigned long long begin, unsigned long long end)
  {
    mem_manager->ram->add(Region(begin, end, ram_region_name, Ram));
  }
};

struct Span
{
  unsigned long long begin, end;
};

TEST_F(Memory_manager, the_lists_are_named_and_sized_for_start_up)
{
  EXPECT_STREQ(mem_manager->regions->name(), "regions");
  EXPECT_STREQ(mem_manager->ram->name(), "RAM");
  EXPECT_EQ(mem_manager->regions->size_limit(), Region_list::no_limit);
  EXPECT_EQ(mem_manager->regions->address_limit(), Region_list::no_limit);
  init_ram_list(512ull << 20);
  EXPECT_EQ(mem_manager->ram->size_limit(), 512ull << 20);
  EXPECT_EQ(mem_manager->ram->address_limit(), Region_list::no_limit);

  // The capacities show as the point where a list of disjoint pages overflows.
  for (unsigned long long i = 1; i <= 32; ++i)
    add_ram(i * 0x3000, i * 0x3000 + 0xfff);
  // The entries are one page long with two free pages between them, so they cannot merge. 32 of
  // them fit in the RAM list and this one is the 33rd; the region list below takes 300.
  EXPECT_THROW(add_ram(0x100000, 0x100fff), Rebooted);
  for (unsigned long long i = 1; i <= 300; ++i)
    mem_manager->regions->add(Region::start_size(i * 0x3000, 0x1000, ".x", Boot));
  // The first overflow has already printed its message, and the check below wants the second one
  // at the very start.
  uart.output.clear();
  EXPECT_THROW(mem_manager->regions->add(Region::start_size(0x1000000, 0x1000, ".x", Boot)),
               Rebooted);
  EXPECT_EQ(console().rfind("Quillmark: add_nolimitcheck: Region overflow\r\n", 0), 0u);
}

TEST_F(Memory_manager, find_free_ram_takes_the_lowest_fit_in_the_first_ram_entry_with_room)
{
  const unsigned long long all = ~0ull;
  // A result of 0 means that nothing was found, which is why address 0 is not handed out even
  // where RAM begins there. max is the last address the block may use: a page at 0x100000 fits
  // with max 0x100fff, two pages do not. A min of 0x150001 is rounded up to 0x151000. In the last
  // case the RAM entry is 1 MiB long and the block 2 MiB, so computing its end would wrap past the
  // top of the address space.
  struct Case
  {
    const char* what;
    std::vector<Span> ram, taken;
    unsigned long long size, min, max;
    unsigned align_bits;
    unsigned long long found;
  } cases[] = {
    {"never below 8", {{0, 0xfffff}}, {}, 0x10, 0, all, 0, 8},
    {"page aligned", {{0, 0xfffff}}, {}, 0x10, 0, all, 12, 0x1000},
    {"no room", {{0, 0xfff}}, {}, 0x1000, 0, all, 12, 0},
    {"behind a taken block", {{0x100000, 0x1fffff}}, {{0x100000, 0x104fff}}, 0x1000, 0, all, 12,
     0x105000},
    {"second entry", {{0x100000, 0x1fffff}, {0x400000, 0x4fffff}}, {{0x100000, 0x1fffff}}, 0x1000,
     0, all, 12, 0x400000},
    {"min above the first entry", {{0x100000, 0x1fffff}, {0x400000, 0x4fffff}}, {}, 0x1000,
     0x300000, all, 12, 0x400000},
    {"min inside an entry", {{0x100000, 0x1fffff}}, {}, 0x1000, 0x150001, all, 12, 0x151000},
    {"max below the ram", {{0x100000, 0x1fffff}}, {}, 0x1000, 0, 0x100000, 12, 0},
    {"max clips the block", {{0x100000, 0x1fffff}}, {}, 0x2000, 0, 0x100fff, 12, 0},
    {"max leaves just room", {{0x100000, 0x1fffff}}, {}, 0x1000, 0, 0x100fff, 12, 0x100000},
    {"entry holding only min", {{0x1000, 0x1fff}, {0x3000, 0x3fff}}, {}, 0x10, 0x1fff, all, 0,
     0x3000},
    {"top of memory", {{0xfffffffffff00000, all}}, {}, 0x200000, 0, all, 12, 0},
  };
  for (const Case& c : cases)
    {
      init_regions_list();
      init_ram_list(Region_list::no_limit);
      for (const Span& s : c.ram)
        add_ram(s.begin, s.end);
      for (const Span& s : c.taken)
        mem_manager->regions->add(Region(s.begin, s.end, ".taken", Root));
      EXPECT_EQ(mem_manager->find_free_ram(c.size, c.min, c.max, c.align_bits, -1), c.found)
        << c.what;
    }
}

// The hook is a free function with no access to the fixture, so its calls are recorded here; the
// test clears the list before use.
std::vector<std::string> hook_calls;

bool refuse_below_4m(const Region& block, int node)
{
  // The hook sees the stretch of RAM being searched, cut to the limits of the call, and not the
  // single page wanted: the second call shows [400000,47ffff] because max is 0x47ffff.
  char buf[96];
  snprintf(buf, sizeof buf, "%s %d [%llx,%llx] %d", block.name(), block.type(), block.begin(),
           block.end(), node);
  hook_calls.push_back(buf);
  return block.begin() >= 0x400000;
}

TEST_F(Memory_manager, an_installed_hook_may_refuse_a_block_for_a_node)
{
  add_ram(0x100000, 0x1fffff);
  add_ram(0x400000, 0x4fffff);
  hook_calls.clear();
  mem_manager->accept_block = refuse_below_4m;
  // Refusing the first entry makes the search go on with the next one instead of giving up.
  EXPECT_EQ(mem_manager->find_free_ram(0x1000, 0, 0x47ffff, 12, 2), 0x400000u);
  EXPECT_EQ(hook_calls, (std::vector<std::string>{"ram for modules 0 [100000,1fffff] 2",
                                                  "ram for modules 0 [400000,47ffff] 2"}));
}

// Each probe's conflict, as the storage index of the entry find_conflict returns (-1: none).
struct Conflict_case
{
  Region probe;
  int conflict;
};

static void expect_conflicts(std::initializer_list<Conflict_case> cases)
{
  for (const Conflict_case& c : cases)
    {
      Region* found = mem_manager->find_conflict(c.probe);
      // The distance from begin() is the position in storage, which tells entries apart even if
      // they overlap.
      EXPECT_EQ(found ? static_cast<int>(found - mem_manager->regions->begin()) : -1, c.conflict)
        << std::hex << c.probe.begin();
    }
}

TEST_F(Memory_manager, find_conflict_passes_over_module_regions_only)
{
  // Same text, but an array of its own: a region counts as a module region by the address of its
  // name, so this one does conflict. The probe from 0x1800 to 0x27ff therefore passes over entry 0
  // and reports entry 1.
  static const char module_copy[] = ".Module";
  Region_list& regions = *mem_manager->regions;
  regions.add(Region(0x1000, 0x1fff, module_region_name, Boot, 1));
  regions.add(Region(0x2000, 0x2fff, module_copy, Boot, 2));
  regions.add(Region(0x3000, 0x3fff, ".quillmark", Boot));
  regions.add(Region(0x4000, 0x4fff, module_region_name, Root));
  expect_conflicts({
    {Region(0x1000, 0x1fff), -1},
    {Region(0x1800, 0x27ff), 1},
    {Region(0x0, 0x3000), 1},
    {Region(0x3fff, 0x4fff), 2},
    {Region(0x4000, 0x8fff), -1},
  });
}

// Entries that may overlap put themselves in front of entries that begin lower: a segment over a
// module region, the firmware's root table page inside its tables. The conflict is still the
// first entry in storage order that is no module region.
TEST_F(Memory_manager, find_conflict_passes_over_module_regions_among_overlapping_entries)
{
  static const char segment[] = "root task";
  static const char tables[] = ".ACPI";
  Region_list& regions = *mem_manager->regions;
  regions.add(Region(0x1000, 0x4fff, module_region_name, Boot, 1));
  regions.add(Region(0x5000, 0x8fff, tables, Arch));
  regions.add(Region(0x8000, 0x8fff, tables, Info), true);
  regions.add(Region(0x2000, 0x2fff, segment, Root), true);
  // The indices expected below rest on this storage order, so the test stops here if it differs.
  ASSERT_EQ(ranges(regions), "[2000,2fff] [1000,4fff] [8000,8fff] [5000,8fff]");
  // The probe from 0x7fff to 0x8000 touches entries 2 and 3 and gets 2, the first in storage,
  // although entry 3 begins lower.
  expect_conflicts({
    {Region(0x1000, 0x1fff), -1},
    {Region(0x2800, 0x2800), 0},
    {Region(0x4000, 0x5000), 3},
    {Region(0x5000, 0x5fff), 3},
    {Region(0x7fff, 0x8000), 2},
    {Region(0x9000, 0x9fff), -1},
  });
}

TEST_F(Memory_manager, dump_ram_prints_each_entry_and_optionally_the_total)
{
  add_ram(0x80000000, 0x8fffffff);
  add_ram(0x100000000, 0x1000003ff);
  mem_manager->dump_ram(true);
  mem_manager->dump_ram(false);
  const std::string lines = "  RAM: 0000000080000000 - 000000008fffffff: 262144kB\r\n"
                            "  RAM: 0000000100000000 - 00000001000003ff: 1kB\r\n";
  // 256 MiB and 1 KiB add up to a total of 256MB, as the rest is rounded down.
  EXPECT_EQ(console(), lines + "  Total RAM: 256MB\r\n" + lines);
}

TEST_F(Memory_manager, an_empty_ram_list_totals_0)
{
  mem_manager->dump_ram(true);
  EXPECT_EQ(console(), "  Total RAM: 0MB\r\n");
}

// The headers too: a segment there would overwrite the firmware's record of the running image.
TEST_F(Memory_manager, the_loader_region_covers_the_image_from_its_headers_to_bss_end_in_physical_addresses)
{
  struct Offset_platform : Test_platform
  {
    unsigned long long to_phys(unsigned long long a) override { return a + offset; }
    unsigned long long offset = 0;
  } board;
  current_platform = &board;
  fake_hardware.image_base = 0x40000000;
  // The bss end is the first address behind the image, so the region's last byte is 0x40030fff.
  fake_hardware.loader_bss_end = 0x40031000;
  for (unsigned long long offset : {0ull, 0x10000000ull})
    {
      uart.output.clear();
      board.offset = offset;
      Region r = loader_region();
      EXPECT_EQ(r.begin(), 0x40000000 + offset);
      EXPECT_EQ(r.end(), 0x40030fff + offset);
      EXPECT_STREQ(r.name(), ".quillmark");
      EXPECT_EQ(r.type(), Boot);
      EXPECT_EQ(r.subtype(), 0);
      EXPECT_FALSE(r.kip_flag());
    }
  // The offset from the last round still applies, so the dump starts at 0x50000000; it prints the
  // name without its leading dot.
  loader_region().dump();
  EXPECT_EQ(console(), "    [ 50000000,  50030fff] {    31000} Boot   quillmark\r\n");
}

} // namespace
