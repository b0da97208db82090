/*
 * Runs the loader's start-up code on the host and judges it by what it leaves behind: the console
 * transcript, the lists of RAM and reserved regions, and the option variables. Start-up ends by an
 * exception for a reboot or a halt, which run() catches before handing back the recorded output.
 * The plain fixture covers the banner, the waiting options and the silent console. The derived one
 * first puts a boot image into simulated RAM, because memory set-up and module checks read real
 * bytes there. Tests that run start-up several times on one fixture clear the output and the
 * counters between runs.
 */
#include <optional>
#include <string>

#include "console/console.h"
#include "fake_hardware.h"
#include "handoff/kernel_options.h"
#include "loader_test.h"
#include "md5/md5.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "platform/platform.h"
#include "region_text.h"
#include "sim_image.h"
#include "sim_machine.h"
#include "startup.h"

#include "build_stamp.h"

namespace {

class Startup : public Loader_test
{
protected:
  // Runs start-up to wherever it ends and returns the console transcript.
  std::string run(const char* cmdline)
  {
    // The exceptions unwind out of startup() from wherever it stopped, so the transcript holds
    // what was printed up to that point. An exception of another type is not caught here and fails
    // the test.
    try
      {
        startup(cmdline);
      }
    catch (const Rebooted&)
      {
      }
    catch (const Halted&)
      {
        // Nothing sets this back to false, so it tells of a halt in any run so far on this
        // fixture, not just the last one.
        halted = true;
      }
    return console();
  }

  bool halted = false;
};

// The tests expect this at the very beginning of the transcript, and some use its length to find
// the text behind it.
const std::string banner = std::string("\r\nVq Quillmarker\r\n") + build_line + "\r\n";

TEST_F(Startup, prints_the_banner_and_offers_internal_modules)
{
  for (const char* cmdline : {static_cast<const char*>(nullptr), "", "-modaddr 0x2000000"})
    {
      // The uart and the platform outlive one pass of the loop, so without this reset the second
      // pass would count two calls.
      uart.output.clear();
      platform.internal_module_calls = 0;
      // Searching backwards from position 0 can only match at position 0, which makes this a test
      // for a prefix.
      EXPECT_EQ(run(cmdline).rfind(banner, 0), 0u) << (cmdline ? cmdline : "null");
      EXPECT_EQ(platform.internal_module_calls, 1u);
      EXPECT_EQ(kernel_options_flags, 0u);
    }
}

TEST_F(Startup, build_line_has_number_date_and_compiler)
{
  std::string line = build_line;
  EXPECT_EQ(line.rfind("  Build: #", 0), 0u);
  EXPECT_NE(line.find(", "), std::string::npos);
}

TEST_F(Startup, without_platform_it_halts_after_one_message)
{
  current_platform = nullptr;
  // The whole transcript is compared, so this also shows that -wait prints nothing when there is
  // no platform. The flag below tells a halt from a reboot, which the text alone would not.
  EXPECT_EQ(run("-wait"), "No platform found, hangup.");
  EXPECT_TRUE(halted);
}

TEST_F(Startup, noserial_silences_the_console_and_tells_the_kernel)
{
  EXPECT_EQ(run("-noserial"), "");
  // The empty transcript could also come from a run that stopped early; the missing console and
  // the kernel flag show that the option itself was handled.
  EXPECT_EQ(get_console(), nullptr);
  EXPECT_EQ(kernel_options_flags, 4u);
}

TEST_F(Startup, wait_options)
{
  const std::string waiting =
    "\r\nVq Quillmarker is waiting for key input to continue...\r\n    ...going on.\r\n";
  struct Case
  {
    // The rows fix how -wait is matched: it must start a word, so x-wait does not count, a tab
    // separates words as a space does, and longer words such as -waitlonger still match. With
    // -noserial in either order there is no wait; those rows have an empty expected beginning, so
    // the key count decides them.
    const char* cmdline;
    std::string begins_with;
    // Keys still queued after the run, out of the single one supplied: 0 when the wait read it, 1
    // when nothing did.
    size_t keys_left;
  } cases[] = {
    {"-wait", waiting + banner, 0},
    {"quiet -waitlonger", waiting + banner, 0},
    {"x-wait", banner, 1},
    {"x-wait\t-wait", waiting + banner, 0},
    {"-noserial -wait", "", 1},
    {"-wait -noserial", "", 1},
  };
  for (const Case& c : cases)
    {
      // A row with -noserial leaves no console behind, so each row has to install the uart again.
      set_console(&uart);
      uart.output.clear();
      uart.keys = {'k'};
      std::string transcript = run(c.cmdline);
      EXPECT_EQ(transcript.substr(0, c.begins_with.size()), c.begins_with) << c.cmdline;
      // A reboot prompt, if the run ends in one, takes the key when the wait did not.
      if (c.keys_left == 0 || get_console() == nullptr)
        {
          EXPECT_EQ(uart.keys.size(), c.keys_left) << c.cmdline;
        }
    }
}

// Start-up on the simulated machine, with the loader's image inside its RAM: the loader from
// 0x40001000 to 0x40030fff, its boot image with a kernel behind it.
class Startup_memory : public Startup
{
protected:
  void SetUp() override
  {
    Startup::SetUp();
    load_image(kernel_only());
    // Stands in for the platform's own memory detection and reports the whole simulated RAM. It is
    // called only if start-up asks the platform, which lets the tests tell that case from RAM
    // given by -mem.
    platform.on_setup_memory_map = [this] {
      mem_manager->ram->add(Region::start_size(Sim_machine::ram_base, machine.ram_size(),
                                               ram_region_name, Ram));
    };
  }

  static Boot_image_plan kernel_only()
  {
    Boot_image_plan plan;
    // The 0x2000 bytes matter: image_ranges() spells out the range they occupy, 0x40032000 to
    // 0x40033fff.
    plan.modules.push_back({Mod_type_kernel, "korvel", "korvel", std::vector<unsigned char>(0x2000, 1), {}});
    return plan;
  }

  void load_image(const Boot_image_plan& plan)
  {
    // Replaces any earlier image, so a test can call this again with its own plan. The module
    // information has to be initialised afterwards, as it must describe the new image.
    image.emplace(machine, plan, Sim_machine::ram_base, 0x31000);
    init_modules_infos();
  }

  // The regions the image's module-info area and its kernel take.
  std::string image_ranges()
  {
    char text[64];
    // Region ends are printed inclusive, hence the 1 taken off modinfo_end. The kernel's range is
    // fixed text and fits only a plan with the kernel of kernel_only().
    snprintf(text, sizeof text, "[%llx,%llx] [40032000,40033fff]", image->mod_header(), modinfo_end - 1);
    return text;
  }

  Sim_machine machine;
  std::optional<Sim_image> image;
};

TEST_F(Startup_memory, ram_comes_from_mem_options_or_else_from_the_platform)
{
  struct Case
  {
    const char* cmdline;
    // 0 when the -mem options supply the RAM, 1 when start-up falls back to the platform. A size
    // of zero or a -mem without an address supplies none, so the fourth row falls back. With
    // -maxmem=128 the platform's 256 MB are cut to 0x8000000 bytes, ending at 0x47ffffff.
    unsigned memory_map_calls;
    std::string ram;
  } cases[] = {
    {"-mem=256M@0x40000000", 0,
     "  RAM: 0000000040000000 - 000000004fffffff: 262144kB\r\n  Total RAM: 256MB\r\n"},
    {"-modaddr 0x2000000 -mem=64M@0x40000000 -mem=0x4000000@0x48000000", 0,
     "  RAM: 0000000040000000 - 0000000043ffffff: 65536kB\r\n"
     "  RAM: 0000000048000000 - 000000004bffffff: 65536kB\r\n  Total RAM: 128MB\r\n"},
    {"", 1, "  RAM: 0000000040000000 - 000000004fffffff: 262144kB\r\n  Total RAM: 256MB\r\n"},
    {"-mem=0@0x40000000 -mem=64M", 1,
     "  RAM: 0000000040000000 - 000000004fffffff: 262144kB\r\n  Total RAM: 256MB\r\n"},
    {"-maxmem=128", 1,
     "  Limiting 'RAM' region   [ 40000000,  4fffffff] { 10000000} to   [ 40000000,  47ffffff] "
     "{  8000000} due to 128 MB size limit\r\n"
     "  RAM: 0000000040000000 - 0000000047ffffff: 131072kB\r\n  Total RAM: 128MB\r\n"},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      platform.memory_map_calls = 0;
      EXPECT_EQ(run(c.cmdline).substr(0, banner.size() + c.ram.size()), banner + c.ram)
        << c.cmdline;
      EXPECT_EQ(platform.memory_map_calls, c.memory_map_calls) << c.cmdline;
      // The reservations are the same in every row: the loader, the module-info area and the
      // kernel, whatever the source of the RAM.
      EXPECT_EQ(ranges(*mem_manager->regions), "[40001000,40030fff] " + image_ranges()) << c.cmdline;
      EXPECT_STREQ(mem_manager->regions->begin()->name(), ".quillmark") << c.cmdline;
    }
}

TEST_F(Startup_memory, the_platform_sees_memory_then_the_loader_then_reserves_its_cpu_area)
{
  // Takes a snapshot of the region lists at two hooks, so the order of the steps can be checked
  // and not only their final result.
  struct Watching_board : Test_platform
  {
    void after_memory_setup() override
    {
      at_memory_setup = ranges(*mem_manager->regions) + " " + ranges(*mem_manager->ram);
    }
    void reserve_cpu_boot() override
    {
      at_cpu_boot = ranges(*mem_manager->regions);
      // The snapshot comes first, then the real reservation runs; without this call the CPU area
      // would be missing from the final list.
      Platform_arm::reserve_cpu_boot();
    }
    std::string at_memory_setup, at_cpu_boot;
  } board;
  current_platform = &board;
  // The area lies inside the loader's own range, yet it appears in the final list as an entry of
  // its own. The end is exclusive: 0x40021000 gives a region up to 0x40020fff.
  fake_hardware.cpu_boot_start = Sim_machine::ram_base + 0x20000;
  fake_hardware.cpu_boot_end = Sim_machine::ram_base + 0x21000;

  std::string transcript = run("-mem=16M@0x40000000");

  EXPECT_NE(transcript.find("  Total RAM: 16MB\r\n"), std::string::npos);
  // The leading space is the separator behind an empty region list: RAM is known by then, but
  // nothing is reserved yet.
  EXPECT_EQ(board.at_memory_setup, " [40000000,40ffffff]");
  EXPECT_EQ(board.at_cpu_boot, "[40001000,40030fff]");
  EXPECT_EQ(ranges(*mem_manager->regions), "[40020000,40020fff] [40001000,40030fff] " + image_ranges());
}

TEST_F(Startup_memory, a_second_run_starts_from_empty_lists)
{
  run("-mem=16M@0x40000000");
  uart.output.clear();
  const std::string ram =
    "  RAM: 0000000041000000 - 0000000041ffffff: 16384kB\r\n  Total RAM: 16MB\r\n";
  // The second run names other RAM than the first. A list that was not emptied would still show
  // the range at 0x40000000 and a total of 32 MB.
  EXPECT_EQ(run("-mem=16M@0x41000000").substr(banner.size(), ram.size()), ram);
  EXPECT_EQ(ranges(*mem_manager->ram), "[41000000,41ffffff]");
}

TEST_F(Startup_memory, reserves_the_modules_then_reads_the_module_options)
{
  run("-modaddr 0x2000001 -presetmem=0x1ff -mem=16M@0x40000000");
  // The address is rounded up to a page, 0x2000001 to 0x2001000, and of the preset value 0x1ff
  // only the low byte 0xff is kept.
  EXPECT_EQ(mod_addr, 0x2001000u);
  EXPECT_TRUE(memory_preset.on);
  EXPECT_EQ(memory_preset.value, 0xff);
  EXPECT_EQ(console().find("No kernel module available"), std::string::npos);

  // A second run without the options is back at the defaults.
  run("-mem=16M@0x40000000");
  EXPECT_EQ(mod_addr, 0x01100000u);
  EXPECT_FALSE(memory_preset.on);
}

TEST_F(Startup_memory, the_command_line_comes_from_the_image)
{
  Boot_image_plan plan = kernel_only();
  plan.cmdline = "-mem=16M@0x40000000 -modaddr=0x2345678";
  load_image(plan);

  std::string transcript = run(loader_cmdline());
  EXPECT_NE(transcript.find("  Total RAM: 16MB\r\n"), std::string::npos) << transcript;
  EXPECT_EQ(platform.memory_map_calls, 0u);
  // 0x2345678 rounded up to the next page. Here the value follows an equals sign, while other
  // tests separate it with a space; both forms are read.
  EXPECT_EQ(mod_addr, 0x2346000u);
}

TEST_F(Startup_memory, a_bogus_modaddr_stops_after_the_modules_are_reserved)
{
  struct Case
  {
    // The first value is the highest address itself. The second passes it only through rounding:
    // adding 0xfff to 0xfffffffffffff800 wraps around to 0x7ff.
    const char* value;
    const char* message;
  } cases[] = {
    {"-1", "Bogus '-modaddr 0xffffffffffffffff' parameter\r\n"},
    {"0xfffffffffffff800", "Bogus '-modaddr 0xfffffffffffff800' parameter: rounded up to a page it "
                           "passes the last address\r\n"},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      std::string transcript = run((std::string("-mem=16M@0x40000000 -modaddr ") + c.value).c_str());
      EXPECT_NE(transcript.find(std::string("  Total RAM: 16MB\r\n") + c.message), std::string::npos)
        << transcript;
      EXPECT_EQ(transcript.find("  Moving up to "), std::string::npos) << transcript;
      EXPECT_EQ(ranges(*mem_manager->regions), "[40001000,40030fff] " + image_ranges());
    }
}

// A module is checked against the digest its record carries before anything reads it: one
// changed byte stops the run before the scan, naming the module and both digests, unless the
// command line asks for no check.
TEST_F(Startup_memory, a_module_unlike_its_digest_stops_before_the_scan_unless_noverify)
{
  unsigned char* record = mod_info(0);
  unsigned char* contents = mod_info_target(record, Mod_info_field::start_offset);
  const std::string recorded = reinterpret_cast<const char*>(mod_info_target(record, Mod_info_field::md5_offset));
  // Flips one bit in the last byte of the 0x2000, so a digest that stopped short of the end would
  // miss it.
  contents[0x1fff] ^= 1;
  Md5 md5;
  md5.update(contents, 0x2000);
  // 32 hex digits and the terminating zero.
  char changed[33];
  md5.hex_digest(changed);
  ASSERT_NE(recorded, changed);

  struct Case
  {
    const char* cmdline;
    std::string found;
    std::string absent;
  } cases[] = {
    {"-mem=16M@0x40000000",
     "  Total RAM: 16MB\r\nDamaged boot image: the contents of module 0 'korvel' give the digest "
       + std::string(changed) + ", the image records " + recorded + "\r\n",
     "  Scanning "},
    {"-mem=16M@0x40000000 -noverify", "  Scanning korvel\r\n", "Damaged boot image"},
  };
  for (const Case& c : cases)
    {
      uart.output.clear();
      std::string transcript = run(c.cmdline);
      EXPECT_NE(transcript.find(c.found), std::string::npos) << c.cmdline << "\n" << transcript;
      EXPECT_EQ(transcript.find(c.absent), std::string::npos) << c.cmdline << "\n" << transcript;
    }

  // The same contents as packed pass.
  contents[0x1fff] ^= 1;
  uart.output.clear();
  std::string transcript = run("-mem=16M@0x40000000");
  EXPECT_NE(transcript.find("  Scanning korvel\r\n"), std::string::npos) << transcript;
}

TEST_F(Startup_memory, without_a_kernel_for_node_0_it_stops)
{
  struct Case
  {
    const char* what;
    std::vector<Boot_image_plan::Module> modules;
  } cases[] = {
    {"no kernel", {{Mod_type_root_task, "root", "root", std::vector<unsigned char>(16, 3), {}}}},
    {"a kernel for node 1 only", {{Mod_type_kernel, "korvel", "korvel", std::vector<unsigned char>(16, 1), {{"nodes", "1"}}}}},
  };
  const std::string ram = "  RAM: 0000000040000000 - 0000000040ffffff: 16384kB\r\n  Total RAM: 16MB\r\n";
  for (const Case& c : cases)
    {
      Boot_image_plan plan;
      plan.modules = c.modules;
      load_image(plan);
      uart.output.clear();
      // Comparing the whole transcript shows that nothing else is printed between the RAM summary
      // and the reboot. The three regions counted below are the loader, the module-info area and
      // the plan's single module.
      EXPECT_EQ(run("-mem=16M@0x40000000"), banner + ram + "No kernel module available\r\n"
                                               "\r\n\e[1mKey press reboots...\e[m\r\nRebooting.\r\n\r\n")
        << c.what;
      // The modules were reserved before.
      EXPECT_EQ(mem_manager->regions->end() - mem_manager->regions->begin(), 3) << c.what;
    }
}

} // namespace
