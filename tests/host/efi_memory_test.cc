/*
 * Checks how Efi::setup_memory() turns the firmware's memory map into the loader's RAM and regions
 * lists. A test adds descriptors to the fake firmware, runs the setup and compares both lists as
 * text, one "[first,last]" entry per line with inclusive bounds. Lengths are given in pages of 4
 * KiB. Maps that cannot be read stop the loader with a message and a thrown Rebooted, while single
 * unusable descriptors are dropped. Table tests call SetUp() for each case to get empty lists and
 * an empty map.
 */
#include <string>
#include <vector>

#include "efi/efi.h"
#include "fake_firmware.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "region_text.h"

namespace {

struct Efi_memory : Loader_test
{
  void SetUp() override
  {
    Loader_test::SetUp();
    // Drops what the base setup may have printed, so that console() shows only the output of the
    // test itself.
    uart.output.clear();
    // Both lists must exist before Efi::setup_memory() adds to them.
    init_regions_list();
    init_ram_list(Region_list::no_limit);
  }
};

TEST_F(Efi_memory, each_descriptor_type_enters_its_list_or_nothing)
{
  // Boot services memory counts as RAM because it is free once the firmware is left, while runtime
  // services memory stays in use and enters no list. Two pages from 0x40000000 end at 0x40001fff.
  // The last type lies far above EfiMaxMemoryType and must be ignored like the other unusable
  // ones.
  struct Case
  {
    UINT32 type;
    const char* ram;
    const char* regions;
  } cases[] = {
    {EfiReservedMemoryType, "", ""},
    {EfiLoaderCode, "[40000000,40001fff] 6/0 .ram\n", ""},
    {EfiLoaderData, "[40000000,40001fff] 6/0 .ram\n", ""},
    {EfiBootServicesCode, "[40000000,40001fff] 6/0 .ram\n", ""},
    {EfiBootServicesData, "[40000000,40001fff] 6/0 .ram\n", ""},
    {EfiRuntimeServicesCode, "", ""},
    {EfiRuntimeServicesData, "", ""},
    {EfiConventionalMemory, "[40000000,40001fff] 6/0 .ram\n", ""},
    {EfiUnusableMemory, "", ""},
    {EfiACPIReclaimMemory, "", "[40000000,40001fff] 5/3 .ACPI\n"},
    {EfiACPIMemoryNVS, "", "[40000000,40001fff] 5/4 .ACPI\n"},
    {EfiMemoryMappedIO, "", ""},
    {EfiMemoryMappedIOPortSpace, "", ""},
    {EfiPalCode, "", ""},
    {EfiMaxMemoryType, "", ""},
    {0x80000000, "", ""},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.type);
      SetUp();
      fake_firmware->add_descriptor(c.type, 0x40000000, 2);
      Efi::setup_memory();
      EXPECT_EQ(entries(*mem_manager->ram), c.ram);
      EXPECT_EQ(entries(*mem_manager->regions), c.regions);
    }
  EXPECT_EQ(console(), "");
}

TEST_F(Efi_memory, adjacent_ram_descriptors_merge_into_one_entry_and_acpi_stays_apart)
{
  // The first 0x10 pages end at 0x4000ffff, right before the second range, so the two merge
  // although their types differ. The ACPI page at 0x40020000 then keeps the last range apart.
  fake_firmware->add_descriptor(EfiConventionalMemory, 0x40000000, 0x10);
  fake_firmware->add_descriptor(EfiBootServicesCode, 0x40010000, 0x10);
  fake_firmware->add_descriptor(EfiACPIMemoryNVS, 0x40020000, 1);
  fake_firmware->add_descriptor(EfiConventionalMemory, 0x40021000, 0x1f);
  Efi::setup_memory();
  EXPECT_EQ(entries(*mem_manager->ram),
            "[40000000,4001ffff] 6/0 .ram\n"
            "[40021000,4003ffff] 6/0 .ram\n");
  EXPECT_EQ(mem_manager->ram->begin()->name(), ram_region_name);
  EXPECT_EQ(entries(*mem_manager->regions), "[40020000,40020fff] 5/4 .ACPI\n");
}

TEST_F(Efi_memory, nested_and_overlapping_ram_descriptors_give_exactly_their_union)
{
  struct Descriptor
  {
    UINT32 type;
    unsigned long long start, pages;
  };
  // The order of the descriptors must not matter. In the bridging case the first two ranges are
  // 40020000 to 4002ffff and 40000000 to 4000ffff; the third, 40008000 to 40027fff, overlaps both,
  // so all three must end up as a single entry from 40000000 to 4002ffff.
  struct Case
  {
    const char* what;
    std::vector<Descriptor> map;
    const char* ram;
  } cases[] = {
    {"inner behind outer",
     {{EfiConventionalMemory, 0x40000000, 0x10000}, {EfiConventionalMemory, 0x40040000, 0x40}},
     "[40000000,4fffffff] 6/0 .ram\n"},
    {"inner in front of outer",
     {{EfiBootServicesData, 0x40040000, 0x40}, {EfiConventionalMemory, 0x40000000, 0x10000}},
     "[40000000,4fffffff] 6/0 .ram\n"},
    {"one range bridging two",
     {{EfiConventionalMemory, 0x40020000, 0x10}, {EfiLoaderData, 0x40000000, 0x10},
      {EfiConventionalMemory, 0x40008000, 0x20}},
     "[40000000,4002ffff] 6/0 .ram\n"},
    {"two nested in one, the second below the first",
     {{EfiConventionalMemory, 0x40000000, 1}, {EfiConventionalMemory, 0x40100000, 0x100},
      {EfiConventionalMemory, 0x40180000, 1}, {EfiConventionalMemory, 0x40170000, 1}},
     "[40000000,40000fff] 6/0 .ram\n[40100000,401fffff] 6/0 .ram\n"},
    {"the same range twice",
     {{EfiConventionalMemory, 0x40000000, 4}, {EfiBootServicesCode, 0x40000000, 4}},
     "[40000000,40003fff] 6/0 .ram\n"},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      SetUp();
      for (const Descriptor& d : c.map)
        fake_firmware->add_descriptor(d.type, d.start, d.pages);
      Efi::setup_memory();
      EXPECT_EQ(entries(*mem_manager->ram), c.ram);
    }
  EXPECT_EQ(console(), "");
}

TEST_F(Efi_memory, mmio_and_runtime_descriptors_between_ram_add_nothing)
{
  // The runtime range fills 0x40004000 to 0x40007fff, exactly the gap between the two RAM ranges,
  // which must still not merge across it.
  fake_firmware->add_descriptor(EfiConventionalMemory, 0x40000000, 4);
  fake_firmware->add_descriptor(EfiMemoryMappedIO, 0x09000000, 1);
  fake_firmware->add_descriptor(EfiRuntimeServicesData, 0x40004000, 4);
  fake_firmware->add_descriptor(EfiConventionalMemory, 0x40008000, 4);
  Efi::setup_memory();
  EXPECT_EQ(entries(*mem_manager->ram),
            "[40000000,40003fff] 6/0 .ram\n"
            "[40008000,4000bfff] 6/0 .ram\n");
  EXPECT_TRUE(mem_manager->regions->empty());
}

TEST_F(Efi_memory, the_firmware_descriptor_size_is_the_stride)
{
  // Firmware may use descriptors larger than the structure. A walk in steps of
  // sizeof(EFI_MEMORY_DESCRIPTOR) would misread everything behind the first one, so the map has
  // three.
  struct Case
  {
    UINTN size;
  } cases[] = {{sizeof(EFI_MEMORY_DESCRIPTOR)}, {48}, {64},
               // Strides that leave every other descriptor misaligned.
               {44}, {52}, {57}};
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.size);
      SetUp();
      fake_firmware->descriptor_size = c.size;
      fake_firmware->add_descriptor(EfiConventionalMemory, 0x40000000, 1);
      fake_firmware->add_descriptor(EfiACPIReclaimMemory, 0x50000000, 3);
      fake_firmware->add_descriptor(EfiLoaderCode, 0x60000000, 2);
      Efi::setup_memory();
      EXPECT_EQ(entries(*mem_manager->ram),
                "[40000000,40000fff] 6/0 .ram\n"
                "[60000000,60001fff] 6/0 .ram\n");
      EXPECT_EQ(entries(*mem_manager->regions), "[50000000,50002fff] 5/3 .ACPI\n");
    }
}

TEST_F(Efi_memory, the_rsdp_page_is_an_info_region_that_may_overlap_the_acpi_tables)
{
  fake_firmware->add_descriptor(EfiACPIReclaimMemory, 0x5f000000, 4);
  // The address is rounded down to its page, 0x5f002000, which is the third of the four ACPI
  // pages.
  Efi::rsdp = 0x5f002018;
  Efi::setup_memory();
  // An overlapping entry goes in front of the first entry that reaches its start.
  EXPECT_EQ(entries(*mem_manager->regions),
            "[5f002000,5f002fff] 7/0 .ACPI\n"
            "[5f000000,5f003fff] 5/3 .ACPI\n");
  EXPECT_FALSE(mem_manager->regions->begin()->kip_flag());
  EXPECT_TRUE(mem_manager->ram->empty());
}

TEST_F(Efi_memory, without_a_map_or_with_another_descriptor_version_the_loader_stops)
{
  // The failing case has the accepted version 1, so the failed call alone must stop the loader.
  struct Case
  {
    bool fails;
    UINT32 version;
    const char* message;
  } cases[] = {
    {true, 1, "EFI: failed to get memory map\r\n"},
    {false, 0, "EFI: unexpected memory descriptor version: 0x0\r\n"},
    {false, 2, "EFI: unexpected memory descriptor version: 0x2\r\n"},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.message);
      SetUp();
      fake_firmware->add_descriptor(EfiConventionalMemory, 0x40000000, 1);
      fake_firmware->memory_map_fails = c.fails;
      fake_firmware->descriptor_version = c.version;
      EXPECT_THROW(Efi::setup_memory(), Rebooted);
      // The reboot prompt follows the message, hence the comparison of the prefix only.
      EXPECT_EQ(console().rfind(c.message, 0), 0u) << console();
      EXPECT_TRUE(mem_manager->ram->empty());
    }
}

// Descriptors that describe no range are dropped: one without pages silently, one whose pages
// would run past the last address with a warning. The rest of the map still counts.
TEST_F(Efi_memory, a_descriptor_without_pages_or_past_the_top_is_ignored)
{
  // The sums must not wrap. With 1 << 52 pages the size in bytes is 2^64, which is 0 in 64 bits
  // and would look like an empty range. With 0xffffffffffffffff pages it wraps to
  // 0xfffffffffffff000, and the end would land below the start. One page at 0xfffffffffffff000
  // ends exactly at the last address and is kept; one byte higher it no longer fits.
  struct Case
  {
    unsigned long long start, pages;
    const char* ram;
    const char* console;
  } cases[] = {
    {0x50000000, 0, "", ""},
    {0xfffffffffffff000, 2, "",
     "  WARNING: ignoring EFI memory descriptor 1: 0x2 pages at 0xfffffffffffff000 run past the last address\r\n"},
    {0x50000000, 1ull << 52, "",
     "  WARNING: ignoring EFI memory descriptor 1: 0x10000000000000 pages at 0x50000000 run past the last address\r\n"},
    {0x50000800, 0xffffffffffffffff, "",
     "  WARNING: ignoring EFI memory descriptor 1: 0xffffffffffffffff pages at 0x50000800 run past the last address\r\n"},
    {0xfffffffffffff000, 1, "[fffffffffffff000,ffffffffffffffff] 6/0 .ram\n", ""},
    {0xfffffffffffff001, 1, "",
     "  WARNING: ignoring EFI memory descriptor 1: 0x1 pages at 0xfffffffffffff001 run past the last address\r\n"},
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.start);
      SetUp();
      fake_firmware->memory_map.clear();
      // The tested descriptor stands between two good ones, which gives it the index 1 seen in the
      // warning and shows that the walk continues behind it.
      fake_firmware->add_descriptor(EfiConventionalMemory, 0x40000000, 1);
      fake_firmware->add_descriptor(EfiConventionalMemory, c.start, c.pages);
      fake_firmware->add_descriptor(EfiACPIReclaimMemory, 0x60000000, 1);
      Efi::setup_memory();
      EXPECT_EQ(entries(*mem_manager->ram), std::string("[40000000,40000fff] 6/0 .ram\n") + c.ram);
      EXPECT_EQ(entries(*mem_manager->regions), "[60000000,60000fff] 5/3 .ACPI\n");
      EXPECT_EQ(console(), c.console);
    }
}

TEST_F(Efi_memory, a_descriptor_size_below_the_structure_stops_the_loader)
{
  // 40 - 8 = 32 bytes would cut off the attribute field at the end of the structure.
  fake_firmware->descriptor_size = sizeof(EFI_MEMORY_DESCRIPTOR) - 8;
  fake_firmware->add_descriptor(EfiConventionalMemory, 0x40000000, 1);
  EXPECT_THROW(Efi::setup_memory(), Rebooted);
  EXPECT_EQ(console().rfind("EFI: memory descriptor size 32 is below the 40 bytes of a descriptor\r\n", 0), 0u)
    << console();
  // The size is checked before any descriptor is used, so even the valid first one adds nothing.
  EXPECT_TRUE(mem_manager->ram->empty());
}

} // namespace
