/*
 * Starts a kernel for a board of two nodes on the simulated machine and compares, byte for byte,
 * the KIP pages and options records that start-up leaves in RAM. `run` builds the boot image,
 * calls start-up and returns the console text once an exception ends it. Meanwhile the board logs
 * its hooks and copies the memory lists. `expected_kip` turns those copies into descriptors by a
 * calculation of its own, and `expected_options` derives a record from the kernel's command line.
 * Both kinds of expectation then go to `holds`. A KIP can be worked out only after `run`, since it
 * needs the board's copies.
 */
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "elf_writer.h"
#include "fake_hardware.h"
#include "handoff/kernel_options.h"
#include "handoff/kernel_uart.h"
#include "kip_image.h"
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

constexpr unsigned long long kernel_link = sim_ram + 0x400000;

// The entry lies 0x80 behind `link`, so a program linked at 0x40600000 shows up in the console and
// in the KIP as 0x40600080. Its segment takes 0x1000 bytes of memory, of which the file fills the
// first 0x800, with a pattern that depends on `seed`.
Elf_writer program(unsigned long long link, unsigned char seed)
{
  Elf_writer w;
  w.header.e_entry = link + 0x80;
  w.add(PT_LOAD, link, Elf_writer::pattern(0x800, seed), 0x1000);
  return w;
}

// A machine of two nodes that records its per-node hooks, and the memory lists as each node's
// `init_kip` saw them: the options hook comes right behind it, and loading the next node's
// programs changes the lists.
struct Two_node_board : Test_platform
{
  Two_node_board() { nodes = 2; }
  void setup_kernel_config(vq_kernel_info_t* kip) override { hook("config", kip); }
  void prepare_kernel_info(vq_kernel_info_t* kip) override { hook("prepare", kip); }
  // Copies both lists before handing on to `Platform_arm`. One entry is added per call, so an
  // index into `ram_seen` or `regions_seen` is the number of the options hook, which is what
  // `expected_kip` takes as `calls`.
  void setup_kernel_options(Kernel_options* opts) override
  {
    hook("options", opts);
    ram_seen.emplace_back(mem_manager->ram->begin(), mem_manager->ram->end());
    regions_seen.emplace_back(mem_manager->regions->begin(), mem_manager->regions->end());
    Platform_arm::setup_kernel_options(opts);
  }
  void hook(const char* what, void* at)
  {
    hooks.push_back(hook_line(what, reinterpret_cast<unsigned long long>(at)));
  }
  // Static, so that the tests build their expected lines in the same format. The address comes out
  // in decimal: a config hook for the KIP at 0x40401000 gives "config 1077940224".
  static std::string hook_line(const char* what, unsigned long long at)
  {
    return what + std::string(" ") + std::to_string(at);
  }

  std::vector<std::string> hooks;
  std::vector<std::vector<Region>> ram_seen, regions_seen;
};

// The descriptors of the lists, worked out here from the kernel's rules: RAM shrunk to whole
// 1 KiB blocks, taken memory widened to them, Gap, Boot and Ram entries of the regions list
// left out.
std::vector<unsigned long long> descriptor_words(const std::vector<Region>& ram_list,
                                                 const std::vector<Region>& regions)
{
  std::vector<unsigned long long> words;
  for (const Region& r : ram_list)
    {
      // Region ends are inclusive, hence the + 1 before rounding down and the - 1 after it. RAM
      // from 0x40000001 to 0x40000bff becomes 0x40000400 to 0x40000bff.
      unsigned long long first = (r.begin() + 1023) / 1024 * 1024;
      unsigned long long last = (r.end() + 1) / 1024 * 1024 - 1;
      // RAM without a whole block yields no descriptor: 0x100 to 0x4ff rounds to first 0x400 and
      // last 0x3ff.
      if (last > first)
        words.insert(words.end(), {first | 1, last});
    }
  // The position is the numeric value of the region's type, so the table must follow any change to
  // the order of those types.
  const unsigned codes[] = {0, 2, 3, 0, 14, 15, 0, 13}; // by Type; 0: not described
  for (const Region& r : regions)
    {
      unsigned code = codes[r.type()];
      if (!code)
        continue;
      // Only the codes from 13 up carry a subtype, cut to four bits so that it stays within bits 4
      // to 7 of the first word.
      unsigned subtype = code >= 13 ? (r.subtype() & 15u) : 0;
      // Rounding to 1 KiB leaves the low ten bits of the start free for code, subtype and flag. A
      // region from 0x40800100 to 0x40800a10 with code 2 and no flag gives 0x40800002 and
      // 0x40800bff.
      words.insert(words.end(), {(r.begin() / 1024 * 1024) | (r.kip_flag() ? 0x100u : 0) |
                                   subtype << 4 | code,
                                 r.end() | 1023});
    }
  return words;
}

class Startup_kernel_handoff : public Loader_test
{
protected:
  void SetUp() override
  {
    Loader_test::SetUp();
    current_platform = &board;
    // Each byte differs from its neighbours, so a copy that is shifted or cut short shows up in
    // the options record.
    for (unsigned i = 0; i < sizeof kernel_uart; ++i)
      reinterpret_cast<unsigned char*>(&kernel_uart)[i] = static_cast<unsigned char>(0xc0 + i);
    kernel_options_flags = 0x00700000;
    fake_hardware.cpu_boot_entry = 0x1122334455667788ull;
  }

  std::string run(const Elf_writer& kernel)
  {
    Boot_image_plan plan;
    plan.cmdline = "-mem=256M@0x40000000";
    // Each node gets a root pager of its own, but only node 0 has a root task. Node 1 therefore
    // takes the path with the warning and a root task entry of 0.
    plan.modules = {
      {Mod_type_kernel, "korvel", kernel_cmdline, kernel.bytes(), {}},
      {Mod_type_veltor, "veltor0", "veltor0", program(sim_ram + 0x600000, 2).bytes(),
       {{"nodes", "0"}}},
      {Mod_type_veltor, "veltor1", "veltor1", program(sim_ram + 0x700000, 3).bytes(),
       {{"nodes", "1"}}},
      {Mod_type_root_task, "roottask0", "roottask0", program(sim_ram + 0x800000, 4).bytes(),
       {{"nodes", "0"}}},
    };
    sim_image.emplace(machine, plan, sim_ram, 0x31000);
    init_modules_infos();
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

  // Looks in the copy made at the first options hook. If start-up stopped before that hook,
  // `at(0)` throws; if the list has no such region, the result is 0.
  unsigned long long mbi_address() const
  {
    for (const Region& r : board.regions_seen.at(0))
      if (std::string(r.name()) == ".mbi_rt")
        return r.begin();
    return 0;
  }

  // What a node's KIP must hold: its page as the kernel image brought it, with the strings of
  // the first node's KIP copied in (all but their final empty string), the placeholder filled
  // and the loader's fields written.
  // `calls` are the options hooks after the KIP's `init_kip` calls, in order: each call writes
  // its descriptors over those of the one before, and the slots behind keep theirs.
  std::vector<unsigned char> expected_kip(const Kip_image& kip, const Kip_image& first,
                                          std::vector<unsigned> calls, unsigned long long veltor,
                                          unsigned long long root_task)
  {
    // Starting from the node's own page means that bytes start-up has no business with are
    // compared too, and must be unchanged.
    std::vector<unsigned char> page_bytes(Kip_image::page_size), first_bytes(Kip_image::page_size);
    kip.write(page_bytes.data());
    first.write(first_bytes.data());
    unsigned strings = 16 * first.strings_units;
    unsigned length = 0, placeholder = 0;
    for (const std::string& s : first.strings)
      {
        // The prefix is 11 characters long, so the placeholder begins right behind its equals
        // sign. `length` counts the strings before this one, each with its terminating zero.
        if (s.compare(0, 11, "utest_opts=") == 0)
          placeholder = strings + length + 11;
        length += static_cast<unsigned>(s.size()) + 1;
      }
    std::memcpy(page_bytes.data() + strings, first_bytes.data() + strings, length);
    // The units byte has to move with the strings, or a reader would look for them at the node's
    // old offset. With units 0x31 that offset would be 16 * 49 = 784.
    page_bytes[16] = first.strings_units;
    // Without a placeholder the option's value would be written over the start of the expected
    // page.
    EXPECT_NE(placeholder, 0u);
    std::memcpy(page_bytes.data() + placeholder, "abc", 3);

    store_le(page_bytes.data() + 72, veltor);
    store_le(page_bytes.data() + 136, root_task);
    store_le(page_bytes.data() + 448, mbi_address());
    std::memcpy(page_bytes.data() + 480, "simulated-host-\0", 16);
    for (unsigned call : calls)
      {
        std::vector<unsigned long long> words =
          descriptor_words(board.ram_seen.at(call), board.regions_seen.at(call));
        // A descriptor is two words, 16 bytes, and must fit into the slots the KIP sets aside.
        EXPECT_LE(words.size() / 2, kip.md_slots);
        for (size_t i = 0; i < words.size(); ++i)
          store_le(page_bytes.data() + kip.md_offset + 8 * i, words[i]);
      }
    return page_bytes;
  }

  // What an options record must hold after start-up, for the kernel command line below.
  std::vector<unsigned char> expected_options(unsigned node)
  {
    std::vector<unsigned char> record(192);
    write_kernel_options(record.data(), node);
    // The flags preset in `SetUp` must survive beside the bits added here, which makes 0x00f60010
    // in all.
    store_le(record.data() + 8, 0x00700000u | 0x10 | 0x20000 | 0x40000 | 0x800000);
    store_le(record.data() + 12, 0x4000u);
    std::memcpy(record.data() + 16, &kernel_uart, 28);
    store_le(record.data() + 44, 0x1122334455667788ull);
    std::memcpy(record.data() + 52, "go", 3);
    // The -1 given for -tbuf_entries, as an unsigned 32-bit value.
    store_le(record.data() + 180, 0xffffffffu);
    return record;
  }

  ::testing::AssertionResult holds(unsigned long long at, const std::vector<unsigned char>& bytes)
  {
    const unsigned char* p = machine.at(at);
    for (size_t i = 0; i < bytes.size(); ++i)
      if (p[i] != bytes[i])
        return ::testing::AssertionFailure() << "byte " << i << " of " << std::hex << at << " is "
                                             << unsigned(p[i]) << ", not " << unsigned(bytes[i]);
    return ::testing::AssertionSuccess();
  }

  // Most options here end up in the record or the KIP. -comport is there to draw the warning,
  // which is expected once for each node's record.
  const std::string kernel_cmdline =
    "korvel -esc -kmemsize=0x4000 -tbuf_entries=-1 -zeb_cmd=go -utest_opts=abc -comport 1";
  const std::string comport_warning =
    "WARNING: Command line options -comport, -comspeed and -comirq\r\n"
    "         have been moved to quillmark and are shared between\r\n"
    "         Korvel and quillmark now. Please remove them from\r\n"
    "         your Korvel command line, they do not have an effect\r\n"
    "         there.\r\n";
  Sim_machine machine;
  std::optional<Sim_image> sim_image;
  Two_node_board board;
};

TEST_F(Startup_kernel_handoff, fills_both_nodes_kips_and_options_records)
{
  Kip_image kip0;
  kip0.version = 0x87014444;
  Kip_image kip1;
  kip1.node = 1;
  // Version, units and strings all differ from node 0's. The version must stay as it is, while the
  // units and strings must give way to those of the first KIP.
  kip1.version = 0x87ff4444;
  kip1.strings_units = 0x31;
  kip1.strings = {"stale version text"};
  const unsigned long long kip0_at = test_kernel_kip(kernel_link, 0);
  const unsigned long long kip1_at = test_kernel_kip(kernel_link, 1);
  const unsigned long long opts0_at = test_kernel_options(kernel_link, 2, 0);
  // Records lie 192 bytes apart, so node 1's is at 0x404030c0 when node 0's is at 0x40403000.
  const unsigned long long opts1_at = test_kernel_options(kernel_link, 2, 1);

  std::string text = run(test_kernel(kernel_link, {kip0, kip1}));

  const std::string lines =
    "  Loading korvel\r\n"
    "  found node 0 kernel info page (via ELF) at 0x40401000\r\n"
    "  Loading veltor0\r\n"
    "  Loading roottask0\r\n"
    "  found node 0 kernel options (via ELF) at 0x40403000\r\n" +
    comport_warning +
    "  Veltor config    node: 0   ip:40600080\r\n"
    "  Roottask config  node: 0   ip:40800080\r\n"
    "  found node 1 kernel info page (via ELF) at 0x40402000\r\n"
    "  Loading veltor1\r\n"
    "  WARNING: No roottask module for node 1 -- setup might not boot!\r\n"
    "  found node 1 kernel options (via ELF) at 0x404030c0\r\n" +
    comport_warning +
    "  Veltor config    node: 1   ip:40700080\r\n"
    "  Roottask config  node: 1   ip:00000000\r\n";
  EXPECT_NE(text.find(lines), std::string::npos) << text;
  auto line = Two_node_board::hook_line;
  const std::vector<std::string> hooks = {
    line("config", kip0_at), line("prepare", kip0_at), line("options", opts0_at),
    line("config", kip1_at), line("prepare", kip1_at), line("options", opts1_at)};
  EXPECT_EQ(board.hooks, hooks);

  ASSERT_NE(mbi_address(), 0u);
  EXPECT_TRUE(holds(kip0_at, expected_kip(kip0, kip0, {0}, sim_ram + 0x600080, sim_ram + 0x800080)));
  EXPECT_TRUE(holds(kip1_at, expected_kip(kip1, kip0, {1}, sim_ram + 0x700080, 0)));
  EXPECT_TRUE(holds(opts0_at, expected_options(0)));
  EXPECT_TRUE(holds(opts1_at, expected_options(1)));
}

TEST_F(Startup_kernel_handoff, descriptors_aimed_past_the_kernel_stop_before_the_root_task_is_hit)
{
  // From node 0's KIP at 0x40401000 the descriptors would land on roottask0, loaded just before.
  Kip_image kip0;
  // 0x40401000 + 0x3ff000 = 0x40800000, the address roottask0 is linked at.
  kip0.md_offset = 0x3ff000;
  Kip_image kip1;
  kip1.node = 1;

  std::string text = run(test_kernel(kernel_link, {kip0, kip1}));

  EXPECT_NE(text.find("Kernel info page of node 0: the memory descriptors at 40800000 - "),
            std::string::npos)
    << text;
  EXPECT_NE(text.find(" lie outside the loaded kernel\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("  Starting kernel "), std::string::npos) << text;
  // The same size and seed as roottask0's file contents in `run`, so a single descriptor written
  // there would be noticed.
  std::vector<unsigned char> contents = Elf_writer::pattern(0x800, 4);
  EXPECT_TRUE(holds(sim_ram + 0x800000, contents));
}

TEST_F(Startup_kernel_handoff, a_kernel_without_segments_shares_one_kip_and_record)
{
  Kip_image kip;
  const unsigned long long kip_at = test_kernel_kip(kernel_link, 0);
  // With one KIP the record sits a page behind it, at 0x40402000, which is where start-up looks
  // when there are no segments to go by.
  const unsigned long long opts_at = test_kernel_options(kernel_link, 1, 0);

  std::string text = run(test_kernel(kernel_link, {kip}, false));

  const std::string lines =
    "  Loading korvel\r\n"
    "  found kernel info page at 40401000\r\n"
    "  Loading veltor0\r\n"
    "  Loading roottask0\r\n"
    "  assuming kernel options directly following the KIP.\r\n" +
    comport_warning +
    "  Veltor config    node: 0   ip:40600080\r\n"
    "  Roottask config  node: 0   ip:40800080\r\n"
    "  found kernel info page at 40401000\r\n"
    "  Loading veltor1\r\n"
    "  WARNING: No roottask module for node 1 -- setup might not boot!\r\n"
    "  assuming kernel options directly following the KIP.\r\n" +
    comport_warning +
    // The lines name the KIP's node.
    "  Veltor config    node: 0   ip:40700080\r\n"
    "  Roottask config  node: 0   ip:00000000\r\n";
  EXPECT_NE(text.find(lines), std::string::npos) << text;
  auto line = Two_node_board::hook_line;
  const std::vector<std::string> hooks = {
    line("config", kip_at), line("prepare", kip_at), line("options", opts_at),
    line("config", kip_at), line("prepare", kip_at), line("options", opts_at)};
  EXPECT_EQ(board.hooks, hooks);

  // The last node's call decides the shared KIP's entries; the record was filled twice alike.
  EXPECT_TRUE(holds(kip_at, expected_kip(kip, kip, {0, 1}, sim_ram + 0x700080, 0)));
  // Node 1's pass uses the same record, whose node stays 0.
  EXPECT_TRUE(holds(opts_at, expected_options(0)));
}

} // namespace
