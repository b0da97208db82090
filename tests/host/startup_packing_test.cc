#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "elf_writer.h"
#include "loader_test.h"
#include "md5_hex.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_image_layout.h"
#include "modules/mbi.h"
#include "region_text.h"
#include "sim_image.h"
#include "sim_machine.h"
#include "startup.h"
#include "test_kernel.h"
#include "util/round_up.h"

namespace {

Elf_writer single_segment(unsigned long long link, unsigned char seed)
{
  Elf_writer w;
  w.header.e_entry = link + 0x80;
  w.add(PT_LOAD, link, Elf_writer::pattern(0x1400, seed), 0x1400);
  return w;
}

std::vector<unsigned char> data(unsigned long size, unsigned char seed)
{
  std::vector<unsigned char> bytes(size);
  for (unsigned long i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>(seed + i * 13 + (i >> 8));
  return bytes;
}

// Start-up on the simulated machine with the loader's image at the start of RAM, run until it
// reboots or enters the kernel.
class Startup_packing : public Loader_test
{
protected:
  void load(const Boot_image_plan& plan)
  {
    image.emplace(machine, plan, sim_ram, 0x31000);
    init_modules_infos();
  }

  std::string run()
  {
    try
      {
        startup(loader_cmdline());
      }
    catch (const Rebooted&)
      {
      }
    catch (const Kernel_entered&)
      {
      }
    return console();
  }

  static std::string string_at(unsigned long long address) { return reinterpret_cast<const char*>(address); }

  Sim_machine machine;
  std::optional<Sim_image> image;
};

TEST_F(Startup_packing, packs_the_modules_above_modaddr_and_describes_them_in_the_mbi)
{
  Elf_writer kernel = test_kernel(sim_ram + 0x400000);
  Elf_writer veltor = single_segment(sim_ram + 0x600000, 2);
  Elf_writer root_task = single_segment(sim_ram + 0x800000, 3);
  Boot_image_plan plan;
  plan.cmdline = "-mem=256M@0x40000000 -modaddr 0x48000000";
  plan.modules = {
    {Mod_type_other, "data/blob.bin", "data/blob.bin arg", data(0x14e, 4), {}},
    {Mod_type_kernel, "korvel", "korvel -v", kernel.bytes(), {}},
    {Mod_type_veltor, "veltor", "veltor", veltor.bytes(), {}},
    {Mod_type_root_task, "roottask", "roottask -x", root_task.bytes(), {}},
    {Mod_type_other, "data/two", "data/two", data(0x2345, 5), {}},
  };
  // The image holds the contents in index order, each on pages of its own: the slots keep that
  // order from 0x48000000 on.
  unsigned long long targets[5];
  unsigned long long next = 0x48000000;
  for (unsigned i = 0; i < 5; ++i)
    {
      targets[i] = next;
      next += (plan.modules[i].contents.size() + page_size - 1) / page_size * page_size;
    }

  load(plan);
  // The lines of the moves, the highest module first: every module lies below its target.
  std::string moves;
  for (unsigned i = 5; i-- > 0;)
    {
      Module m = platform.module(i, true);
      char line[96];
      std::snprintf(line, sizeof line, "  moving module %02u { %llx-%llx } -> { %llx-%llx } [%llu]\r\n", i, m.start,
                    m.end - 1, targets[i], targets[i] + (m.end - m.start) - 1, m.end - m.start);
      moves += line;
    }

  std::string text = run();

  size_t at = text.find("  Scanning roottask\r\n  Moving up to 5 modules behind 48000000\r\n" + moves);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("  Loading korvel\r\n", at), std::string::npos) << text;
  EXPECT_NE(text.find("  Starting kernel korvel at 40400080\r\n"), std::string::npos) << text;

  // The contents arrived intact: each matches the digest its record in the image carries.
  for (unsigned i = 0; i < 5; ++i)
    {
      const unsigned char* record = mod_info(i);
      EXPECT_EQ(md5_hex(machine.at(targets[i]), plan.modules[i].contents.size()),
                string_at(reinterpret_cast<unsigned long long>(mod_info_target(record, Mod_info_field::md5_offset))))
        << "module " << i;
    }
  // The kernel was loaded from its packed place (its text; behind it start-up edits the KIP).
  std::vector<unsigned char> kernel_file = kernel.bytes();
  EXPECT_EQ(std::memcmp(machine.at(sim_ram + 0x400000), kernel_file.data() + kernel.segments[0].p_offset, 0x1000), 0);

  // The MBI took the lowest free page, behind the boot image (the loader's image begins at the
  // start of RAM, with its headers): the boot programs first, then the others.
  const Region* block = nullptr;
  for (const Region& r : *mem_manager->regions)
    if (std::string(r.name()) == ".mbi_rt")
      block = &r;
  ASSERT_NE(block, nullptr);
  const unsigned long long mbi_at = (image->payload_end() + page_size - 1) / page_size * page_size;
  EXPECT_EQ(block->begin(), mbi_at);
  EXPECT_EQ(block->size(), page_size);
  const auto* mbi = reinterpret_cast<const vqutil_vqmod_info*>(machine.at(mbi_at));
  EXPECT_EQ(mbi->mods_count, 5u);
  EXPECT_EQ(mbi->mods_addr, mbi_at + 48);
  EXPECT_EQ(mbi->flags, 0u);
  EXPECT_EQ(mbi->cmdline, 0u);
  const struct
  {
    unsigned module;
    unsigned long long flags;
  } records[] = {{1, 1}, {2, 2}, {3, 3}, {0, 0}, {4, 0}};
  const auto* record = reinterpret_cast<const Mbi_module_record*>(machine.at(mbi_at + 48));
  for (unsigned r = 0; r < 5; ++r)
    {
      unsigned m = records[r].module;
      EXPECT_EQ(record[r].flags, records[r].flags) << "record " << r;
      EXPECT_EQ(record[r].start, targets[m]) << "record " << r;
      EXPECT_EQ(record[r].end, targets[m] + plan.modules[m].contents.size()) << "record " << r;
      EXPECT_EQ(string_at(record[r].cmdline), plan.modules[m].cmdline) << "record " << r;
    }

  // Loading released the binaries' modules; the data modules stay the root task's.
  for (unsigned m : {0u, 4u})
    {
      Region slot(targets[m], targets[m] + plan.modules[m].contents.size() - 1);
      const Region* holder = mem_manager->regions->contains(slot);
      ASSERT_NE(holder, nullptr) << "module " << m;
      EXPECT_EQ(holder->name(), module_region_name);
      EXPECT_EQ(holder->type(), Root);
      EXPECT_EQ(holder->subtype(), 7);
    }
}

TEST_F(Startup_packing, stops_on_more_than_128_records_before_packing_or_on_another_node)
{
  struct Node_board : Test_platform
  {
    unsigned current_node() override { return node; }
    unsigned node = 0;
  };
  struct Case
  {
    unsigned data_modules;
    unsigned current_node;
    std::string stop; // the assertion line or the panic, or empty for the run to reach its end
    bool before_packing; // the stop comes before any module is packed
  } cases[] = {
    {127, 0, "", false},
    {128, 0, "too many modules for the module information block: 129 records, at most 128", true},
    {1, 1, "server/src/startup.cc:N: void startup(const char*): Assertion `plat->current_node() == first_node' failed.",
     false},
  };
  Elf_writer kernel = test_kernel(sim_ram + 0x400000);
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.data_modules);
      uart.output.clear();
      Node_board board;
      board.node = c.current_node;
      current_platform = &board;
      Boot_image_plan plan;
      plan.cmdline = "-mem=256M@0x40000000";
      plan.modules.push_back({Mod_type_kernel, "korvel", "korvel", kernel.bytes(), {}});
      for (unsigned i = 0; i < c.data_modules; ++i)
        plan.modules.push_back({Mod_type_other, "d", "d", data(0x10, static_cast<unsigned char>(i)), {}});
      load(plan);

      std::string text = run();

      EXPECT_TRUE(assertion_line(text) == c.stop || text.find(c.stop + "\r\n") != std::string::npos) << text;
      EXPECT_EQ(text.find("  Starting kernel ") != std::string::npos, c.stop.empty()) << text;
      EXPECT_EQ(text.find("  Moving up to ") == std::string::npos, c.before_packing) << text;
      current_platform = &platform;
    }
}

} // namespace
