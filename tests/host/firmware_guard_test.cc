/*
 * Checks that the loader keeps its own writes off memory the firmware uses. The tests climb from
 * the range list itself, through filling it from a fake UEFI memory map, to its users: the search
 * for free RAM, scanning and loading of binaries, and module moves. The last part runs whole
 * start-ups and compares what the kernel is handed. The guard in mem_manager is shared state that
 * has to be filled before a search or scan consults it. Most refusals are checked twice, by
 * message and by RAM that still holds its fill byte.
 */
#include <cstring>
#include <string>
#include <vector>

#include "efi/efi.h"
#include "elf/elf_loader.h"
#include "elf_load_test.h"
#include "elf_writer.h"
#include "fake_firmware.h"
#include "memory/firmware_guard.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_modules_image_mode.h"
#include "modules/module_packing.h"
#include "sim_image.h"
#include "startup.h"
#include "region_text.h"
#include "test_kernel.h"
#include "util/round_up.h"

namespace {

// Newer than the firmware library's headers.
constexpr UINT32 efi_persistent_memory = 14;

// Copy of a guard range that can be compared and printed, so that a failed vector comparison shows
// the ranges. Both ends are inclusive.
struct Guarded_range
{
  unsigned long long begin, end;
  unsigned type;
  bool operator==(const Guarded_range& o) const { return begin == o.begin && end == o.end && type == o.type; }
};

std::ostream& operator<<(std::ostream& os, const Guarded_range& r)
{
  // std::hex stays in force on the stream, so std::dec is needed before the type and leaves the
  // stream decimal for whatever is printed next.
  return os << std::hex << "[" << r.begin << ", " << r.end << "] " << std::dec << r.type;
}

// Keeps the guard's own order, so comparisons with the result check the order of the ranges too.
std::vector<Guarded_range> guarded()
{
  std::vector<Guarded_range> out;
  for (const Firmware_guard::Range& r : *mem_manager->firmware)
    out.push_back({r.begin, r.end, r.type});
  return out;
}

// Ranges overlap on purpose. A query at 0x5800 hits type 1, which begins at 0x5000, and type 3,
// which begins at 0x1800; the lower begin wins although type 1 was added first. Ends are
// inclusive, so 0x0 to 0x1000 touches type 2 with its last byte.
TEST(Firmware_guard, find_gives_the_lowest_overlapping_range_whatever_the_order_of_adding)
{
  static Firmware_guard guard;
  for (int round = 0; round < 2; ++round)
    {
      // The second round shifts every range: a clear must drop what the first round ordered.
      const unsigned long long shift = round * 0x100000ull;
      guard.clear();
      guard.add(shift + 0x5000, shift + 0x5fff, 1);
      guard.add(shift + 0x1000, shift + 0x1fff, 2);
      guard.add(shift + 0x1800, shift + 0x8fff, 3);
      guard.add(shift + 0x9000, shift + 0x9fff, 4);
      struct Case
      {
        unsigned long long begin, end;
        unsigned type; // 0 for none
      } cases[] = {
        {0x0, 0xfff, 0},      {0x0, 0x1000, 2},     {0x2000, 0x2fff, 3}, {0x5800, 0x5800, 3},
        {0x8fff, 0x9000, 3},  {0x9000, 0x9000, 4},  {0xa000, 0xffff, 0}, {0x0, ~0ull - shift, 2},
      };
      for (const Case& c : cases)
        {
          // The last case ends at ~0ull - shift, so adding the shift gives the top address in both
          // rounds and does not wrap.
          const Firmware_guard::Range* f = guard.find(shift + c.begin, shift + c.end);
          EXPECT_EQ(f ? f->type : 0, c.type) << std::hex << c.begin << " " << c.end << " round " << round;
        }
    }
}

class Firmware_memory : public Elf_load_test
{
protected:
  // Fills the RAM before each test, so that a write shows as a changed byte.
  static constexpr unsigned char old_byte = 0x11;

  void SetUp() override
  {
    Elf_load_test::SetUp();
    uart.output.clear();
    memset(machine.at(ram), old_byte, ram_size);
  }

  // Static, so that it can be handed to stopped() as a plain function.
  static void read_guard() { Efi::guard_firmware_memory(*mem_manager->firmware); }

  bool untouched(unsigned long long begin, unsigned long long size)
  {
    for (unsigned long long a = begin; a < begin + size; ++a)
      if (*machine.at(a) != old_byte)
        return false;
    return true;
  }
};

TEST_F(Firmware_memory, is_every_range_of_the_map_that_is_neither_free_nor_the_loaders_image)
{
  // The image's pages lie inside one loader-code descriptor; loader data next to it holds the
  // library's pools.
  const unsigned long long image = 0x10010000, image_size = 0x23000;
  // The image ends at 0x10032fff, inside the loader-code descriptor that ends at 0x1003ffff.
  // Cutting it out leaves a piece on each side, up to 0x1000ffff and from 0x10033000.
  fake_firmware->set_loaded_image(image, image_size);
  // Larger than the descriptor structure, so the map has to be walked with the stride the firmware
  // reports.
  fake_firmware->descriptor_size = 56;
  fake_firmware->add_descriptor(EfiConventionalMemory, 0, 0x10000);
  fake_firmware->add_descriptor(EfiLoaderCode, 0x10000000, 0x40);
  fake_firmware->add_descriptor(EfiLoaderData, 0x10040000, 2);
  fake_firmware->add_descriptor(EfiBootServicesCode, 0x7fe00000, 3);
  fake_firmware->add_descriptor(EfiBootServicesData, 0x7fe03000, 0x1fd);
  fake_firmware->add_descriptor(EfiRuntimeServicesCode, 0x7e000000, 1);
  fake_firmware->add_descriptor(EfiRuntimeServicesData, 0x7e001000, 1);
  fake_firmware->add_descriptor(EfiACPIReclaimMemory, 0x7e002000, 2);
  fake_firmware->add_descriptor(EfiACPIMemoryNVS, 0x7e004000, 1);
  fake_firmware->add_descriptor(EfiReservedMemoryType, 0x7e005000, 1);
  fake_firmware->add_descriptor(EfiUnusableMemory, 0x7e006000, 1);
  fake_firmware->add_descriptor(EfiMemoryMappedIO, 0xf8000000, 1);
  fake_firmware->add_descriptor(efi_persistent_memory, 0x100000000, 0x100);
  fake_firmware->add_descriptor(EfiBootServicesData, 0x7f000000, 0); // no pages: nothing
  fake_firmware->add_descriptor(EfiMemoryMappedIO, 0xfffffffffffff000, 2); // past the top: up to the top

  read_guard();

  // Described ranges keep the order of the map, which is not sorted by address here; the gaps
  // follow in ascending order. Free memory and the image count as described, so the first gap
  // begins at 0x10042000, behind the loader data, and not at 0.
  std::vector<Guarded_range> expected = {
    {0x10000000, image - 1, EfiLoaderCode},
    {image + image_size, 0x1003ffff, EfiLoaderCode},
    {0x10040000, 0x10041fff, EfiLoaderData},
    {0x7fe00000, 0x7fe02fff, EfiBootServicesCode},
    {0x7fe03000, 0x7fffffff, EfiBootServicesData},
    {0x7e000000, 0x7e000fff, EfiRuntimeServicesCode},
    {0x7e001000, 0x7e001fff, EfiRuntimeServicesData},
    {0x7e002000, 0x7e003fff, EfiACPIReclaimMemory},
    {0x7e004000, 0x7e004fff, EfiACPIMemoryNVS},
    {0x7e005000, 0x7e005fff, EfiReservedMemoryType},
    {0x7e006000, 0x7e006fff, EfiUnusableMemory},
    {0xf8000000, 0xf8000fff, EfiMemoryMappedIO},
    {0x100000000, 0x1000fffff, efi_persistent_memory},
    {0xfffffffffffff000, ~0ull, EfiMemoryMappedIO},
    // Then what the map does not describe: it may alias described memory.
    {0x10042000, 0x7dffffff, Firmware_guard::undescribed},
    {0x7e007000, 0x7fdfffff, Firmware_guard::undescribed},
    {0x80000000, 0xf7ffffff, Firmware_guard::undescribed},
    {0xf8001000, 0xffffffff, Firmware_guard::undescribed},
    {0x100100000, 0xffffffffffffefff, Firmware_guard::undescribed},
  };
  EXPECT_EQ(guarded(), expected);
  EXPECT_EQ(console(), "");

  // The image at a descriptor's very start and end leaves nothing of that descriptor; a second
  // reading replaces the first.
  fake_firmware->memory_map.clear();
  // The descriptor has exactly the 0x23 pages of the image, so just the gaps around it remain.
  fake_firmware->add_descriptor(EfiLoaderCode, image, image_size / page_size);
  read_guard();
  EXPECT_EQ(guarded(), (std::vector<Guarded_range>{{0, image - 1, Firmware_guard::undescribed},
                                           {image + image_size, ~0ull, Firmware_guard::undescribed}}));

  // A map that describes nothing leaves nothing to tell described from undescribed memory.
  fake_firmware->memory_map.clear();
  read_guard();
  EXPECT_EQ(guarded(), std::vector<Guarded_range>{});
}

TEST_F(Firmware_memory, a_map_beyond_the_capacity_or_a_firmware_without_the_image_stops_the_loader)
{
  // An empty image takes nothing out of the ranges counted below.
  fake_firmware->set_loaded_image(0, 0);
  // Runs to capacity inclusive, which makes 301 ranges, one too many. Each is a page with a free
  // page behind it, so neighbours do not touch and cannot be counted as one.
  for (unsigned i = 0; i <= Firmware_guard::capacity; ++i)
    fake_firmware->add_descriptor(EfiBootServicesData, i * 2 * page_size, 1);
  EXPECT_EQ(stopped(read_guard),
            "EFI: the memory map holds more than 300 ranges of firmware memory\r\n"
            "\r\n\x1b[1mKey press reboots...\x1b[m\r\nRebooting.\r\n\r\n");

  uart.output.clear();
  // The map still holds its 301 ranges, so the expected message also shows that the image is asked
  // for before the capacity runs out.
  fake_firmware->no_loaded_image = true;
  EXPECT_EQ(stopped(read_guard).rfind("EFI: the firmware does not describe the loader's own image\r\n", 0), 0u);
}

// In the exact fit, the hole from ram + 0x1000 to ram + 0x3fff has just the 0x3000 bytes wanted,
// and its two neighbours are added in descending order. With 16 alignment bits the first address
// behind the firmware, ram + 0x1001, is rounded up to ram + 0x10000. A result of 0 can mean none
// because RAM does not begin there.
TEST_F(Firmware_memory, free_ram_searches_pass_over_it_and_still_find_the_lowest_fit)
{
  struct Case
  {
    const char* what;
    std::vector<Guarded_range> firmware;
    unsigned long long size;
    unsigned align_bits;
    unsigned long long found; // 0: none
  } cases[] = {
    {"no firmware memory", {}, 0x3000, 12, ram},
    {"firmware at the start", {{ram, ram + 0x1fff, EfiBootServicesData}}, 0x3000, 12, ram + 0x2000},
    {"a hole too small in between",
     {{ram, ram + 0xfff, EfiBootServicesCode}, {ram + 0x3000, ram + 0x3fff, EfiBootServicesData}},
     0x3000, 12, ram + 0x4000},
    {"a hole that fits exactly",
     {{ram + 0x4000, ram + 0x4fff, EfiRuntimeServicesData}, {ram, ram + 0xfff, EfiACPIMemoryNVS}},
     0x3000, 12, ram + 0x1000},
    {"alignment behind the firmware", {{ram, ram + 0x1000, EfiBootServicesData}}, 0x1000, 16,
     ram + 0x10000},
    {"firmware up to the end of RAM", {{ram + 0x1000, ram + ram_size - 1, EfiBootServicesData}},
     0x2000, 12, 0},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      mem_manager->firmware->clear();
      for (const Guarded_range& r : c.firmware)
        mem_manager->firmware->add(r.begin, r.end, r.type);
      EXPECT_EQ(mem_manager->find_free_ram(c.size, 0, ~0ull, c.align_bits), c.found);
    }
}

// The binaries below keep their data to one page of memory, as the segment ranges in their
// messages and their regions say.

TEST_F(Firmware_memory, a_binary_that_cannot_be_moved_off_it_stops_the_scan_before_any_write)
{
  // Page of the binary's second segment, one page above its link address. The first segment is
  // free of conflict, so the scan has to check more than the start of the binary.
  const unsigned long long stack = ram + 0x101000;
  mem_manager->firmware->add(stack, stack + 0x3fff, EfiBootServicesData);
  std::vector<unsigned char> file = two_segments(ram + 0x100000, false, page_size, page_size).bytes();
  Module m = place(file, module_at, "roottask.elf", {}, true);

  unsigned long long offset = 1;
  EXPECT_THROW(scan_binary(m, Root, offset, 0, 0), Rebooted);

  std::string text = console();
  EXPECT_EQ(text,
            "  Scanning roottask.elf\r\n"
            "Segment 40101000 - 40101fff of 'roottask.elf' would overwrite firmware memory "
            "40101000 - 40104fff (EfiBootServicesData), and the binary cannot be moved\r\n"
            "\r\n\x1b[1mKey press reboots...\x1b[m\r\nRebooting.\r\n\r\n");
  // Checked up to module_at, where the binary's file itself was placed.
  EXPECT_TRUE(untouched(ram, module_at - ram));
}

TEST_F(Firmware_memory, a_binary_that_can_be_moved_goes_to_free_ram_behind_it)
{
  const unsigned long long code = ram + 0x100000;
  // Covers everything from the start of RAM through the binary's first page, so the lowest place
  // left is one page further up and the offset becomes 0x1000.
  mem_manager->firmware->add(ram, code + 0xfff, EfiBootServicesCode);
  std::vector<unsigned char> file = two_segments(code, true, page_size, page_size).bytes();
  Module m = place(file, module_at, "roottask.elf", {}, true);

  unsigned long long offset = 0;
  scan_binary(m, Root, offset, 0, 0);
  EXPECT_EQ(offset, 0x1000u);
  unsigned long long entry = load_binary(m, "[ROOTTASK]", offset);
  // The linked entry code + 0x40 moved by the offset.
  EXPECT_EQ(entry, code + 0x1040);
  EXPECT_TRUE(untouched(ram, 0x101000));
  EXPECT_EQ(memcmp(machine.at(code + 0x1000), Elf_writer::pattern(0x800).data(), 0x800), 0);
  EXPECT_NE(console().find("  Loading roottask.elf (offset +0x1000)\r\n"), std::string::npos);
}

// RAM that the RAM list claims beyond what the firmware's map describes may alias memory the
// firmware uses: a binary linked there stops like one over firmware memory, one that can move
// goes to described RAM.
TEST_F(Firmware_memory, memory_the_map_does_not_describe_is_kept_off_like_firmware_memory)
{
  // The binary is linked 1 MiB above the end of what the map describes, in RAM that the loader's
  // RAM list still contains.
  const unsigned long long described_end = ram + 0x100000, linked = ram + 0x200000;
  const std::string message = "would overwrite firmware memory " + hex(described_end)
                              + " - ffffffffffffffff (not in the firmware's memory map)";

  for (bool movable : {false, true})
    {
      SCOPED_TRACE(movable ? "movable" : "fixed");
      // Starts each round afresh, since scanning leaves regions and console text behind.
      SetUp();
      fake_firmware->set_loaded_image(ram, page_size);
      fake_firmware->add_descriptor(EfiLoaderCode, ram, 1);
      // One page for the image and 0xff free pages make up the 0x100 pages below described_end.
      fake_firmware->add_descriptor(EfiConventionalMemory, ram + page_size, (described_end - ram) / page_size - 1);
      read_guard();
      std::vector<unsigned char> file = two_segments(linked, movable, page_size, page_size).bytes();
      Module m = place(file, module_at, "roottask.elf", {}, true);
      unsigned long long offset = 0;
      if (!movable)
        {
          EXPECT_THROW(scan_binary(m, Root, offset, 0, 0), Rebooted);
          EXPECT_NE(console().find(message + ", and the binary cannot be moved\r\n"), std::string::npos)
            << console();
          continue;
        }
      scan_binary(m, Root, offset, 0, 0);
      // The binary has to move down, so the unsigned offset wraps: landing at ram + 0x1000 would
      // take the offset 0xffffffffffe01000, and the sum wraps back to the right address.
      unsigned long long lands = linked + offset;
      EXPECT_LT(lands + 2 * page_size - 1, described_end) << std::hex << lands;
      EXPECT_EQ(console().find(message), std::string::npos) << console();
    }
}

TEST_F(Firmware_memory, loading_and_module_moves_check_again_right_before_they_write)
{
  // Loading at an offset the scan did not choose, and moving a module to a target that no
  // search returned: the firmware's memory is refused all the same.
  const unsigned long long tables = ram + 0x400000;
  std::vector<unsigned char> file = two_segments(ram + 0x100000, false, page_size, page_size).bytes();
  Module m = place(file, module_at, "veltor.elf", {}, false);
  // Registers the binary at its link address, ram + 0x100000, in place of a scan, which would have
  // chosen the offset itself.
  mem_manager->regions->add(Region::start_size(tables - 0x300000, 0x2000, "veltor.elf", Veltor), true);
  mem_manager->firmware->add(tables, tables + 0xfff, EfiRuntimeServicesData);

  // Offset 0x300000 puts the first segment at ram + 0x400000, right on the guarded page. The
  // message names its 0x800 bytes, 40400000 to 404007ff.
  EXPECT_THROW(load_binary(m, "[VELTOR]", 0x300000), Rebooted);
  EXPECT_NE(console().find("Segment 40400000 - 404007ff of 'veltor.elf' would overwrite firmware "
                           "memory 40400000 - 40400fff (EfiRuntimeServicesData), and the binary "
                           "cannot be moved\r\n"),
            std::string::npos)
    << console();
  EXPECT_TRUE(untouched(ram, 0x1000000));

  // The target is named with the zero fill that completes its last page.
  uart.output.clear();
  // The 0x1800 bytes begin one page below the guarded page and end at 404007ff; rounded up to the
  // page, the target ends at 40400fff.
  EXPECT_THROW(move_module_contents(2, tables - page_size, module_at, 0x1800),
               Rebooted);
  EXPECT_NE(console().find("Module 02 target 403ff000 - 40400fff would overwrite firmware memory "
                           "40400000 - 40400fff (EfiRuntimeServicesData)\r\n"),
            std::string::npos)
    << console();
  EXPECT_TRUE(untouched(ram, 0x1000000));
}

// Whole start-up runs on one boot image under different firmware memory maps: what the kernel
// learns must not depend on the guard unless the guard changed a placement.
class Startup_guard : public Loader_test
{
protected:
  static constexpr unsigned long long kernel_link = ram + 0x400000;
  // The loader's image lies above the place where the modules are packed.
  static constexpr unsigned long long image_base = ram + 0x1000000;

  struct Handoff
  {
    // If the heading of the list is missing, substr() in run() throws and the test fails.
    std::string regions; // the transcript from the regions list on
    // A copy, because the next run clears the RAM it was read from.
    std::vector<unsigned char> kip;
  };

  // `map` gets the first page behind the loader's image, which begins at `image_base`.
  using Map = std::vector<EFI_MEMORY_DESCRIPTOR> (*)(unsigned long long image_end);

  // Does one complete start-up and returns what the kernel would see. The boot image is the same
  // in each run, so a difference between two results comes from the memory map alone. The map is
  // given as a function because the end of the image is known only once the image is built.
  Handoff run(Map map)
  {
    SetUp();
    uart.output.clear();
    // Bytes from an earlier run would otherwise remain in RAM and could hide or cause a
    // difference.
    memset(machine.at(ram), 0, machine.ram_size());
    Boot_image_plan plan;
    plan.cmdline = "-mem=256M@0x40000000";
    plan.modules = {
      {Mod_type_kernel, "korvel", "korvel", test_kernel(kernel_link).bytes(), {}},
      {Mod_type_other, "data", "data", std::vector<unsigned char>(0x2345, 7), {}},
    };
    Sim_image image(machine, plan, image_base, 0x31000);
    init_modules_infos();
    // Rounds up to whole pages, since the maps below describe the image and the memory behind it
    // in pages.
    unsigned long long image_end = (image.payload_end() + page_size - 1) & ~(page_size - 1);
    fake_firmware->set_loaded_image(image_base, image_end - image_base);
    fake_firmware->memory_map = map(image_end);
    // The start-up does not return: entering the kernel ends it with this exception, and another
    // stop fails the test.
    EXPECT_THROW(startup(loader_cmdline()), Kernel_entered);
    std::string text = console();
    const unsigned char* kip = machine.at(test_kernel_kip(kernel_link, 0));
    return {text.substr(text.find("Regions of list 'regions'")),
            std::vector<unsigned char>(kip, kip + Kip_image::page_size)};
  }

  Sim_machine machine;
};

TEST_F(Startup_guard, leaves_the_handoff_as_it_is_without_a_conflict_and_moves_placements_off_it)
{
  // An empty map leaves the guard empty, so this run shows the placements without its influence.
  // The module has 0x2345 bytes, from 0x40005000 to 0x40007344.
  Handoff plain = run([](unsigned long long) { return std::vector<EFI_MEMORY_DESCRIPTOR>{}; });
  const std::string module_line = "    [ 40005000,  40007344] {     2345} Root   Module\r\n";
  // Guards the check on the moved run below: if the line were absent here already, its absence
  // there would prove nothing.
  ASSERT_NE(plain.regions.find(module_line), std::string::npos) << plain.regions;

  // The firmware in memory nothing is placed on: the image's own pages, code at the top of RAM,
  // devices outside it.
  Handoff beside = run([](unsigned long long image_end) {
    return std::vector<EFI_MEMORY_DESCRIPTOR>{
      memory_descriptor(EfiConventionalMemory, ram, (image_base - ram) / page_size),
      memory_descriptor(EfiLoaderCode, image_base, (image_end - image_base) / page_size),
      memory_descriptor(EfiConventionalMemory, image_end, (ram + 0x0fe00000 - image_end) / page_size),
      memory_descriptor(EfiRuntimeServicesData, ram + 0x0fe00000, 0x10),
      memory_descriptor(EfiBootServicesCode, ram + 0x0ff00000, 0x100),
      memory_descriptor(EfiMemoryMappedIO, 0x09000000, 1),
    };
  });
  // Compares the complete text and KIP, so a guard range that leaked into the regions or the KIP
  // would show even with placements unchanged.
  EXPECT_EQ(beside.regions, plain.regions);
  EXPECT_EQ(beside.kip, plain.kip);

  // Firmware memory behind the MBI's page, where the modules went: they go behind it, and the
  // kernel still learns nothing of it.
  Handoff moved = run([](unsigned long long image_end) {
    // The firmware holds 0xff pages, 0x40001000 to 0x400fffff, which includes the module's place
    // in the plain run.
    return std::vector<EFI_MEMORY_DESCRIPTOR>{
      memory_descriptor(EfiConventionalMemory, ram, 1),
      memory_descriptor(EfiBootServicesData, ram + page_size, 0xff),
      memory_descriptor(EfiConventionalMemory, ram + 0x100000, (image_base - ram - 0x100000) / page_size),
      memory_descriptor(EfiLoaderCode, image_base, (image_end - image_base) / page_size),
      memory_descriptor(EfiConventionalMemory, image_end, (ram + 0x10000000 - image_end) / page_size),
    };
  });
  EXPECT_EQ(moved.regions.find(module_line), std::string::npos) << moved.regions;
  // The same 0x2345 bytes, now from 0x40104000 to 0x40106344, above the firmware's last byte at
  // 0x400fffff.
  EXPECT_NE(moved.regions.find("    [ 40104000,  40106344] {     2345} Root   Module\r\n"),
            std::string::npos)
    << moved.regions;
  // Reads the lists the last run left behind. An overlap would mean either a placement on firmware
  // memory or a region the kernel should not be told about.
  for (const Region& r : *mem_manager->regions)
    EXPECT_FALSE(r.overlaps(Region(ram + page_size, ram + 0x100000 - 1))) << std::hex << r.begin() << " " << r.name();
}

} // namespace
