/*
 * Checks how the loader leaves the EFI firmware: the exit call with a current memory map key, then
 * the masking of interrupts and the switching off of caches and MMU. Fake firmware records the
 * exit call and fake hardware the CPU state. Efi::init() runs first in each test and installs the
 * firmware's console, which must not be used after the exit.
 */
#include "console/console.h"
#include "efi/efi.h"
#include "efi/uart_efi.h"
#include "fake_firmware.h"
#include "fake_hardware.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"

extern "C" int qm_printf(const char* format, ...);

namespace {

struct Efi_exit : Loader_test
{
  void SetUp() override
  {
    Loader_test::SetUp();
    Efi::init(handle, &fake_firmware->system_table);
  }

  // An arbitrary value, only compared with the handle that reaches the exit call.
  EFI_HANDLE handle = reinterpret_cast<EFI_HANDLE>(0x4711);
};

TEST_F(Efi_exit, leaves_with_the_current_map_key_then_masks_interrupts_and_turns_the_mmu_off)
{
  init_regions_list();
  init_ram_list(Region_list::no_limit);
  fake_firmware->map_key = 0x1111;
  fake_firmware->add_descriptor(EfiConventionalMemory, 0x40000000, 1);
  Efi::setup_memory();
  // The map changed since: only a key fetched right before the exit is accepted.
  fake_firmware->map_key = 0x2222;
  set_console(&uart);
  Efi::exit_boot_services();
  EXPECT_EQ(fake_firmware->exit_calls, 1u);
  EXPECT_EQ(fake_firmware->exit_handle, handle);
  EXPECT_EQ(fake_firmware->exit_key, 0x2222u);
  EXPECT_FALSE(fake_firmware->cpu_changed_before_exit);
  EXPECT_TRUE(fake_hardware.interrupts_masked);
  EXPECT_TRUE(fake_hardware.caches_and_mmu_off);
  EXPECT_EQ(get_console(), &uart) << "a console of the board's own outlives the firmware";
}

TEST_F(Efi_exit, the_firmware_console_is_dropped_with_the_firmware)
{
  ASSERT_EQ(get_console(), &uart_efi);
  Efi::exit_boot_services();
  EXPECT_EQ(get_console(), nullptr);
  // Dropping the earlier output makes anything recorded from here on a call into firmware that is
  // gone.
  fake_firmware->outputs.clear();
  qm_printf("after the exit\n");
  EXPECT_TRUE(fake_firmware->outputs.empty());
}

TEST_F(Efi_exit, a_refused_exit_stops_the_loader_with_the_status)
{
  set_console(&uart);
  fake_firmware->exit_status = EFI_INVALID_PARAMETER;
  EXPECT_THROW(Efi::exit_boot_services(), Rebooted);
  // Searching backwards from position 0 matches only a prefix, so the reboot prompt may follow.
  EXPECT_EQ(console().rfind("EFI: ExitBootServices failed: 2\r\n", 0), 0u) << console();
  // A refused key is worth one fresh read of the map; a second refusal is final.
  EXPECT_EQ(fake_firmware->exit_calls, 2u);
  // The CPU state must stay as it was until the firmware has accepted the exit.
  EXPECT_FALSE(fake_hardware.interrupts_masked);
  EXPECT_FALSE(fake_hardware.caches_and_mmu_off);
}

} // namespace
