/*
 * Tests how `preset_free_memory` fills unused RAM with a chosen byte. The fixture paints a small
 * simulated RAM with a known pattern, and each test then describes that RAM three ways: the
 * loader's RAM list, its list of taken regions and the firmware's memory map. After the call,
 * `filled` scans every byte and turns the changed ones back into ranges, which are compared with
 * the expected ones. The last test covers a memory map that cannot be used, where the call must
 * throw before it writes anything.
 */
#include <string.h>

#include <string>
#include <vector>

#include "fake_firmware.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "preset_memory.h"
#include "sim_machine.h"

namespace {

struct Offset_range
{
  unsigned long long begin, end; // inclusive, from the simulated RAM's base
};

// Simulated RAM with the two lists and a firmware memory map; every byte starts as `old_byte`.
struct Preset_memory : Loader_test
{
  // The tests must fill with some other value: a byte set to 0x11 would count as untouched.
  static constexpr unsigned char old_byte = 0x11;

  void SetUp() override
  {
    Loader_test::SetUp();
    init_regions_list();
    init_ram_list(Region_list::no_limit);
    memset(machine.at(sim_ram), old_byte, machine.ram_size());
  }

  void ram(Offset_range r) { mem_manager->ram->add(Region(sim_ram + r.begin, sim_ram + r.end, ram_region_name, Ram)); }
  void taken(Offset_range r) { mem_manager->regions->add(Region(sim_ram + r.begin, sim_ram + r.end, ".x", Kern)); }
  void firmware(UINT32 type, unsigned long long begin, unsigned long long pages)
  {
    // `pages` counts 4 KiB units, so 3 pages from offset 0 end at 0x2fff.
    fake_firmware->add_descriptor(type, sim_ram + begin, pages);
  }

  // The offsets whose byte is no longer `old_byte`, as ranges, and that they all hold `value`.
  std::vector<Offset_range> filled(unsigned char value)
  {
    std::vector<Offset_range> ranges;
    for (unsigned long long i = 0; i < machine.ram_size(); ++i)
      {
        unsigned char b = *machine.at(sim_ram + i);
        if (b == old_byte)
          continue;
        EXPECT_EQ(b, value) << "at offset " << i;
        // Ends are inclusive, so a byte extends the last range only when it directly follows it:
        // offsets 0, 1, 2 and 5 give [0, 2] and [5, 5].
        if (!ranges.empty() && ranges.back().end + 1 == i)
          ranges.back().end = i;
        else
          ranges.push_back({i, i});
      }
    return ranges;
  }

  Sim_machine machine{0x10000};
};

bool operator==(const Offset_range& a, const Offset_range& b) { return a.begin == b.begin && a.end == b.end; }

std::ostream& operator<<(std::ostream& os, const Offset_range& r)
{
  return os << std::hex << "[" << r.begin << ", " << r.end << "]";
}

TEST_F(Preset_memory, fills_the_free_ram_the_firmware_calls_free_and_spares_the_firmware_ranges)
{
  ram({0, 0xffff});
  taken({0x1000, 0x1fff});
  taken({0x4000, 0x5fff});
  // The firmware keeps a page of stack in the gap between the two regions, its tables at the
  // top; a 48-byte stride with garbage between the descriptors.
  firmware(EfiConventionalMemory, 0, 3);
  // No region covers 0x3000 to 0x3fff, so only the descriptor's type keeps this page from being
  // filled.
  firmware(EfiBootServicesData, 0x3000, 1);
  // Ten pages end at 0xdfff; the region up to 0x5fff takes the first two, which leaves 0x6000 to
  // 0xdfff.
  firmware(EfiConventionalMemory, 0x4000, 10);
  firmware(EfiLoaderData, 0xe000, 2);

  preset_free_memory(0xff);

  std::vector<Offset_range> expected = {{0, 0xfff}, {0x2000, 0x2fff}, {0x6000, 0xdfff}};
  EXPECT_EQ(filled(0xff), expected);
  EXPECT_EQ(console(),
            "Presetting memory         40000000 -         40000fff to '0xff'\r\n"
            "Presetting memory         40002000 -         40002fff to '0xff'\r\n"
            "Presetting memory         40006000 -         4000dfff to '0xff'\r\n");
}

TEST_F(Preset_memory, walks_every_ram_entry_past_regions_that_straddle_or_cover_it)
{
  struct Case
  {
    const char* what;
    std::vector<Offset_range> ram, taken;
    std::vector<Offset_range> expected;
  } cases[] = {
    {"nothing taken", {{0x1000, 0x3fff}}, {}, {{0x1000, 0x3fff}}},
    {"regions before, across and behind the RAM",
     {{0x2000, 0x5fff}},
     {{0x0000, 0x0fff}, {0x1000, 0x2fff}, {0x5000, 0x7fff}},
     {{0x3000, 0x4fff}}},
    {"two RAM entries, one fully taken",
     {{0x0000, 0x1fff}, {0x8000, 0xbfff}},
     {{0x0000, 0x1fff}, {0x9000, 0x9fff}},
     {{0x8000, 0x8fff}, {0xa000, 0xbfff}}},
    {"adjacent regions leave no gap", {{0x0, 0x3fff}}, {{0x0, 0x17ff}, {0x1800, 0x3fff}}, {}},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      // Each case needs empty lists and freshly painted RAM, or the previous case's ranges and
      // filled bytes would show up in this one.
      SetUp();
      for (const Offset_range& r : c.ram)
        ram(r);
      for (const Offset_range& r : c.taken)
        taken(r);
      // Sixteen pages are the whole simulated RAM, so the two lists alone decide what is filled.
      firmware(EfiConventionalMemory, 0, 16);
      preset_free_memory(0);
      EXPECT_EQ(filled(0), c.expected);
    }
}

TEST_F(Preset_memory, a_firmware_without_free_memory_gets_nothing_filled)
{
  ram({0, 0xffff});
  // Together the two descriptors cover all 16 pages, none of them as conventional memory.
  firmware(EfiBootServicesCode, 0, 8);
  firmware(EfiRuntimeServicesData, 0x8000, 8);
  preset_free_memory(0xaa);
  EXPECT_TRUE(filled(0xaa).empty());
  EXPECT_EQ(console(), "");
}

TEST_F(Preset_memory, without_a_usable_memory_map_the_loader_stops)
{
  ram({0, 0xffff});
  struct Case
  {
    bool fails;
    UINT32 version;
    const char* message;
  } cases[] = {
    {true, 1, "EFI: failed to get memory map\r\n"},
    {false, 2, "EFI: unexpected memory descriptor version: 0x2\r\n"},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.message);
      uart.output.clear();
      fake_firmware->memory_map_fails = c.fails;
      fake_firmware->descriptor_version = c.version;
      EXPECT_THROW(preset_free_memory(0), Rebooted);
      // `rfind` with position 0 matches only at the start, so further output may follow the
      // message.
      EXPECT_EQ(console().rfind(c.message, 0), 0u) << console();
      EXPECT_TRUE(filled(0).empty());
    }
}

} // namespace
