#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "elf_writer.h"
#include "loader_test.h"
#include "modules/boot_image.h"
#include "modules/boot_image_layout.h"
#include "node_binaries.h"
#include "sim_image.h"
#include "sim_machine.h"
#include "startup.h"
#include "test_kernel.h"

namespace {

// A binary of a text segment at `link` and, 64 KiB on, data that is partly zero-filled.
// `seed` tells the binaries' contents apart.
Elf_writer binary(unsigned long long link, unsigned char seed, bool dynamic = false,
                  unsigned long long align = 0x1000)
{
  Elf_writer w;
  w.header.e_entry = link + 0x80;
  w.add(PT_LOAD, link, Elf_writer::pattern(0x1400, seed), 0x1400, align, PF_R | PF_X);
  w.add(PT_LOAD, link + 0x10000, Elf_writer::pattern(0x300, seed + 1), 0x2000, align,
        PF_R | PF_W);
  if (dynamic)
    w.add(PT_DYNAMIC, link + 0x10000, Elf_writer::pattern(0x20), 0x20, 8, PF_R | PF_W);
  return w;
}

// Start-up on the simulated machine, with the loader's image at the start of its RAM and the
// binaries to load in the image's modules.
class Startup_binaries : public Loader_test
{
protected:
  std::string run(const std::vector<Boot_image_plan::Module>& modules)
  {
    Boot_image_plan plan;
    plan.cmdline = "-mem=256M@0x40000000";
    plan.modules = modules;
    image.emplace(machine, plan, sim_ram, 0x31000);
    init_modules_infos();
    try
      {
        startup(loader_cmdline());
      }
    catch (const Rebooted&)
      {
      }
    catch (const Kernel_entered& k)
      {
        entered = k.entry;
      }
    return console();
  }

  // Whether the first `count` loadable segments of `w`, shifted by `offset`, are in simulated
  // RAM: their file contents and then zeroes.
  ::testing::AssertionResult landed(const Elf_writer& w, unsigned long long offset,
                                    unsigned count = ~0u)
  {
    std::vector<unsigned char> file = w.bytes();
    for (const Elf64_Phdr& p : w.segments)
      {
        if (p.p_type != PT_LOAD)
          continue;
        if (count-- == 0)
          break;
        const unsigned char* at = machine.at(p.p_paddr + offset);
        if (std::memcmp(at, file.data() + p.p_offset, p.p_filesz) != 0)
          return ::testing::AssertionFailure() << "contents differ at " << std::hex << p.p_paddr;
        if (!std::all_of(at + p.p_filesz, at + p.p_memsz, [](unsigned char b) { return b == 0; }))
          return ::testing::AssertionFailure() << "not zeroed behind " << std::hex << p.p_paddr;
      }
    return ::testing::AssertionSuccess();
  }

  unsigned long long entered = 0;
  Sim_machine machine;
  std::optional<Sim_image> image;
};

TEST_F(Startup_binaries, scans_all_then_loads_the_kernel_root_pager_and_root_task)
{
  Elf_writer kernel = test_kernel(sim_ram + 0x400000);
  Elf_writer veltor = binary(sim_ram + 0x600000, 2);
  // Linked at 0, outside RAM: it moves to the lowest free 1 MiB boundary.
  Elf_writer root_task = binary(0, 3, true, 0x100000);
  std::memset(machine.at(sim_ram + 0x100000), 0xaa, 0x20000);

  std::string text = run({
    {Mod_type_kernel, "korvel", "korvel -v", kernel.bytes(), {}},
    {Mod_type_veltor, "veltor", "veltor", veltor.bytes(), {}},
    {Mod_type_root_task, "roottask", "roottask", root_task.bytes(), {}},
  });

  const std::string expected = "  Scanning korvel\r\n"
                               "  Scanning veltor\r\n"
                               "  Scanning roottask\r\n"
                               "  Moving up to 3 modules behind 1100000\r\n"
                               "  Loading korvel\r\n"
                               "  found node 0 kernel info page (via ELF) at 0x40401000\r\n"
                               "  Loading veltor\r\n"
                               "  Loading roottask (offset +0x40100000)\r\n"
                               "  found node 0 kernel options (via ELF) at 0x40402000\r\n"
                               "  Veltor config    node: 0   ip:40600080\r\n"
                               "  Roottask config  node: 0   ip:40100080\r\n"
                               "Regions of list 'regions'\r\n";
  EXPECT_NE(text.find(expected), std::string::npos) << text;
  const std::string last = "  Starting kernel korvel at 40400080\r\n";
  EXPECT_EQ(text.substr(text.size() - std::min(text.size(), last.size())), last) << text;
  EXPECT_EQ(entered, 0x40400080u);
  // Behind its text, start-up has edited the kernel's KIP and options record in place.
  EXPECT_TRUE(landed(kernel, 0, 1));
  EXPECT_TRUE(landed(veltor, 0));
  EXPECT_TRUE(landed(root_task, sim_ram + 0x100000));
}

TEST_F(Startup_binaries, a_missing_root_pager_or_root_task_is_a_warning_and_entry_0)
{
  struct Case
  {
    int missing;
    const char* lines;
  } cases[] = {
    {Mod_type_veltor,
     "  Loading korvel\r\n"
     "  found node 0 kernel info page (via ELF) at 0x40401000\r\n"
     "  WARNING: No veltor module for node 0 -- setup might not boot!\r\n"
     "  Loading roottask\r\n"
     "  found node 0 kernel options (via ELF) at 0x40402000\r\n"
     "  Veltor config    node: 0   ip:00000000\r\n"
     "  Roottask config  node: 0   ip:40800080\r\n"
     "Regions of list 'regions'\r\n"},
    {Mod_type_root_task,
     "  Loading korvel\r\n"
     "  found node 0 kernel info page (via ELF) at 0x40401000\r\n"
     "  Loading veltor\r\n"
     "  WARNING: No roottask module for node 0 -- setup might not boot!\r\n"
     "  found node 0 kernel options (via ELF) at 0x40402000\r\n"
     "  Veltor config    node: 0   ip:40600080\r\n"
     "  Roottask config  node: 0   ip:00000000\r\n"
     "Regions of list 'regions'\r\n"},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      std::vector<Boot_image_plan::Module> modules = {
        {Mod_type_kernel, "korvel", "korvel", test_kernel(sim_ram + 0x400000).bytes(), {}},
        {Mod_type_veltor, "veltor", "veltor", binary(sim_ram + 0x600000, 2).bytes(), {}},
        {Mod_type_root_task, "roottask", "roottask", binary(sim_ram + 0x800000, 3).bytes(), {}},
      };
      modules.erase(modules.begin() + c.missing - 1);
      std::string text = run(modules);
      EXPECT_NE(text.find(c.lines), std::string::npos) << text;
      EXPECT_EQ(entered, 0x40400080u);
    }
}

// The platform's node count is bounded by the load offsets start-up keeps per node on its
// stack. Each node scans its own copy of the shared root pager, which moves; only node 0 has a
// KIP and a root task here.
TEST_F(Startup_binaries, nodes_up_to_the_platform_maximum_start_and_one_more_stops_before_any_scan)
{
  struct Case
  {
    unsigned nodes;
    unsigned veltor_scans;
    unsigned long long entry; // 0: stopped
    const char* line;
  } cases[] = {
    {max_nodes, max_nodes, 0x40400080, "  Starting kernel korvel at 40400080\r\n"},
    {max_nodes + 1, 0, 0, "Assertion `nodes <= max_nodes' failed.\r\n"},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.nodes);
      uart.output.clear();
      entered = 0;
      platform.nodes = c.nodes;
      std::string text = run({
        {Mod_type_kernel, "korvel", "korvel", test_kernel(sim_ram + 0x400000).bytes(), {}},
        {Mod_type_veltor, "veltor", "veltor", binary(sim_ram + 0x600000, 2, true).bytes(), {}},
        {Mod_type_root_task, "roottask", "roottask", binary(sim_ram + 0x800000, 3).bytes(),
         {{"nodes", "0"}}},
      });
      unsigned scans = 0;
      for (size_t at = text.find("  Scanning veltor\r\n"); at != std::string::npos;
           at = text.find("  Scanning veltor\r\n", at + 1))
        ++scans;
      EXPECT_EQ(scans, c.veltor_scans) << text;
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
      EXPECT_EQ(entered, c.entry);
    }
}

// A module whose 'nodes' value holds an element that is no range reports it at every lookup
// that reaches it: each node's scan and load of its root pager and root task passes the
// modules of that type in order until one serves the node. Only node 0 has a KIP, so only it
// loads.
TEST_F(Startup_binaries, an_invalid_nodes_range_is_reported_at_every_lookup_that_reaches_it)
{
  platform.nodes = 3;
  std::string text = run({
    {Mod_type_kernel, "korvel", "korvel", test_kernel(sim_ram + 0x400000).bytes(), {}},
    {Mod_type_veltor, "v-x", "v-x", binary(sim_ram + 0x600000, 2, true).bytes(), {{"nodes", "x"}}},
    {Mod_type_veltor, "v-1", "v-1", binary(sim_ram + 0x800000, 3, true).bytes(), {{"nodes", "1:y"}}},
    {Mod_type_veltor, "v-0", "v-0", binary(sim_ram + 0xa00000, 4, true).bytes(), {{"nodes", "0"}}},
    {Mod_type_root_task, "r-2", "r-2", binary(sim_ram + 0xc00000, 5, true).bytes(), {{"nodes", "2-3:5-z"}}},
    {Mod_type_root_task, "r-all", "r-all", binary(sim_ram + 0xe00000, 6, true).bytes(), {}},
  });
  std::string lookups;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    {
      std::string line = text.substr(at, end + 1 - at);
      for (const char* start : {"Invalid 'nodes' range: ", "  Scanning ", "  Loading "})
        if (line.rfind(start, 0) == 0)
          lookups += line;
    }
  EXPECT_EQ(lookups, "  Scanning korvel\r\n"
                     "Invalid 'nodes' range: x\r\n"
                     "Invalid 'nodes' range: y\r\n"
                     "  Scanning v-0\r\n"
                     "Invalid 'nodes' range: 5-z\r\n"
                     "  Scanning r-all\r\n"
                     "Invalid 'nodes' range: x\r\n"
                     "  Scanning v-1\r\n"
                     "Invalid 'nodes' range: 5-z\r\n"
                     "  Scanning r-all\r\n"
                     "Invalid 'nodes' range: x\r\n"
                     "Invalid 'nodes' range: y\r\n"
                     "  Scanning r-2\r\n"
                     "  Loading korvel\r\n"
                     "Invalid 'nodes' range: x\r\n"
                     "Invalid 'nodes' range: y\r\n"
                     "  Loading v-0\r\n"
                     "Invalid 'nodes' range: 5-z\r\n"
                     "  Loading r-all\r\n")
    << text;
  EXPECT_EQ(entered, 0x40400080u) << text;
}

} // namespace
