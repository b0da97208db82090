#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fake_firmware.h"
#include "fake_hardware.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_image_layout.h"
#include "sim_image.h"
#include "sim_machine.h"
#include "startup.h"
#include "test_kernel.h"
#include "util/le_bytes.h"

namespace {

// Where the simulated firmware keeps its stack: memory that no region covers.
constexpr unsigned long long firmware_stack = sim_ram + 0x01f00000;
constexpr unsigned long long firmware_stack_pages = 4;

// The last steps of start-up on the simulated machine: a kernel alone in the boot image, a
// firmware whose memory map marks all RAM free except its stack.
class Startup_end : public Loader_test
{
protected:
  static constexpr unsigned long long ram_size = 32ull << 20;
  static constexpr unsigned char old_byte = 0x11;

  std::string run(const char* cmdline, const std::vector<Boot_image_plan::Module>& data = {})
  {
    memset(machine.at(sim_ram), old_byte, ram_size);
    Boot_image_plan plan;
    plan.cmdline = cmdline;
    plan.modules = {{Mod_type_kernel, "korvel", "korvel -v", test_kernel(sim_ram + 0x400000).bytes(), {}}};
    plan.modules.insert(plan.modules.end(), data.begin(), data.end());
    image.emplace(machine, plan, sim_ram, 0x31000);
    fake_firmware->memory_map = {
      memory_descriptor(EfiConventionalMemory, sim_ram, (firmware_stack - sim_ram) >> 12),
      memory_descriptor(EfiBootServicesData, firmware_stack, firmware_stack_pages),
      memory_descriptor(EfiConventionalMemory, firmware_stack + (firmware_stack_pages << 12),
                        (sim_ram + ram_size - firmware_stack) / 0x1000 - firmware_stack_pages),
    };
    init_modules_infos();
    before_startup.assign(machine.at(sim_ram), machine.at(sim_ram) + ram_size);
    EXPECT_THROW(
      try { startup(loader_cmdline()); } catch (const Kernel_entered& k) {
        entered = k.entry;
        throw;
      },
      Kernel_entered);
    return console();
  }

  static bool in_any(const Region_list& list, unsigned long long a)
  {
    for (const Region& r : list)
      if (r.begin() <= a && a <= r.end())
        return true;
    return false;
  }

  unsigned long long entered = 0;
  std::vector<unsigned char> before_startup; // RAM with the boot image in place
  Sim_machine machine{ram_size};
  std::optional<Sim_image> image;
};

TEST_F(Startup_end, presets_free_ram_then_releases_the_loader_and_starts_the_kernel)
{
  std::string text = run("-mem=32M@0x40000000 -presetmem=0x1ff");

  // Every byte outside the regions list as it was while presetting ran (the list printed last,
  // plus the loader's own image) and outside the firmware's stack holds the low byte of 0x1ff.
  Region loader = loader_region();
  unsigned long long wrong = 0, first_wrong = 0;
  for (unsigned long long a = sim_ram; a < sim_ram + ram_size; ++a)
    {
      bool firmware = a >= firmware_stack && a < firmware_stack + (firmware_stack_pages << 12);
      bool free = !firmware && !in_any(*mem_manager->regions, a) && !loader.contains(Region(a, a));
      unsigned char b = *machine.at(a);
      bool ok = free ? b == 0xff : !firmware || b == old_byte;
      if (!ok && !wrong++)
        first_wrong = a;
    }
  EXPECT_EQ(wrong, 0u) << "first at " << std::hex << first_wrong;

  size_t preset = text.find("Presetting memory ");
  size_t last_preset = text.rfind("Presetting memory ");
  size_t regions = text.find("Regions of list 'regions'\r\n");
  ASSERT_NE(preset, std::string::npos) << text;
  EXPECT_LT(last_preset, regions) << text;
  EXPECT_NE(text.find("Presetting memory         41f04000 -         41ffffff to '0xff'\r\n"), std::string::npos)
    << text;
  EXPECT_NE(text.find("         41efffff to '0xff'\r\n"), std::string::npos) << text;
  const std::string last = "  Starting kernel korvel at 40400080\r\n";
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), last.size())), last) << text;
  EXPECT_EQ(entered, 0x40400080u);
}

TEST_F(Startup_end, the_printed_regions_no_longer_hold_the_loader_and_nothing_is_preset_unasked)
{
  std::string text = run("-mem=32M@0x40000000");

  EXPECT_EQ(text.find("Presetting"), std::string::npos) << text;
  Region loader = loader_region();
  for (const Region& r : *mem_manager->regions)
    EXPECT_FALSE(r.overlaps(loader)) << std::hex << r.begin() << " - " << r.end();
  EXPECT_EQ(text.find(".quillmark"), std::string::npos);
  EXPECT_EQ(text.find("quillmark"), std::string::npos) << text;
  EXPECT_EQ(*machine.at(sim_ram + ram_size - 1), old_byte);
  EXPECT_EQ(entered, 0x40400080u);
}

// The kernel may turn the data cache off first, and its instructions are fetched past the data
// cache: every byte the loader wrote into RAM must be cleaned by then. The processor's log ends
// in the instruction cache's invalidation, right before the entry, and before it come only
// cleans of whole lines; every byte that differs from what it held before start-up lies in one
// of them. A byte written with the value it had goes unseen, which the fill makes rare.
TEST_F(Startup_end, every_byte_written_is_cleaned_before_the_instruction_cache_and_the_entry)
{
  for (const char* cmdline : {"-mem=32M@0x40000000", "-mem=32M@0x40000000 -presetmem=0xa5"})
    {
      SCOPED_TRACE(cmdline);
      SetUp();
      run(cmdline, {{Mod_type_other, "data", "data", std::vector<unsigned char>(0x2345, 7), {}},
                    {Mod_type_other, "byte", "byte", {0x3c}, {}}});

      const std::vector<Cpu_step>& steps = fake_hardware.cpu_steps;
      ASSERT_FALSE(steps.empty());
      EXPECT_EQ(steps.back(), (Cpu_step{Cpu_step::invalidate, 0, 0}));
      std::vector<Cpu_step> cleans(steps.begin(), steps.end() - 1);
      for (const Cpu_step& c : cleans)
        {
          EXPECT_EQ(c.kind, Cpu_step::clean) << c;
          EXPECT_EQ(c.begin % fake_hardware.data_cache_line, 0u) << c;
          EXPECT_EQ((c.end + 1) % fake_hardware.data_cache_line, 0u) << c;
        }
      std::sort(cleans.begin(), cleans.end(),
                [](const Cpu_step& a, const Cpu_step& b) { return a.begin < b.begin; });

      unsigned long long written = 0, unclean = 0, first_unclean = 0;
      size_t next = 0;
      for (unsigned long long a = sim_ram; a < sim_ram + ram_size; ++a)
        {
          if (*machine.at(a) == before_startup[a - sim_ram])
            continue;
          ++written;
          // The cleans sorted by start: any that ends below `a` covers nothing at or above it.
          while (next < cleans.size() && cleans[next].end < a)
            ++next;
          bool covered = false;
          for (size_t i = next; i < cleans.size() && cleans[i].begin <= a && !covered; ++i)
            covered = a <= cleans[i].end;
          if (!covered && !unclean++)
            first_unclean = a;
        }
      EXPECT_GT(written, 0x2345u);
      EXPECT_EQ(unclean, 0u) << "of " << written << " bytes written, first at " << std::hex << first_unclean;
    }
}

// The kernel learns free memory as its RAM descriptors less the taken ones.
bool kip_describes_as_taken(unsigned long long address)
{
  const unsigned char* md =
    reinterpret_cast<const unsigned char*>(test_kernel_kip(sim_ram + 0x400000, 0) + Kip_image{}.md_offset);
  for (; load_le<unsigned long long>(md) != 0; md += 16)
    {
      unsigned long long word0 = load_le<unsigned long long>(md);
      bool ram_descriptor = (word0 & 0xf) == 1;
      if (!ram_descriptor && (word0 & ~0x3ffull) <= address && address <= load_le<unsigned long long>(md + 8))
        return true;
    }
  return false;
}

TEST_F(Startup_end, one_byte_modules_keep_their_byte_and_their_page_through_presetting)
{
  std::string text = run("-mem=32M@0x40000000 -presetmem=0xa5",
                         {{Mod_type_other, "one", "one", {0x3c}, {}},
                          {Mod_type_other, "two", "two", {0x11, 0x22}, {}},
                          {Mod_type_other, "last", "last", {0x7e}, {}}});

  const struct
  {
    unsigned index;
    std::vector<unsigned char> contents;
  } cases[] = {{1, {0x3c}}, {2, {0x11, 0x22}}, {3, {0x7e}}};
  for (const auto& c : cases)
    {
      Module m = platform.module(c.index, true);
      SCOPED_TRACE(m.name);
      ASSERT_EQ(m.end - m.start, c.contents.size());
      EXPECT_EQ(std::vector<unsigned char>(machine.at(m.start), machine.at(m.end)), c.contents);
      EXPECT_TRUE(in_any(*mem_manager->regions, m.start));
      EXPECT_TRUE(kip_describes_as_taken(m.start));
    }
  EXPECT_NE(text.find("Presetting memory "), std::string::npos) << text;
  EXPECT_EQ(entered, 0x40400080u);
}

} // namespace
