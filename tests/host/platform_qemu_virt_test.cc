/*
 * Drives the QEMU virt board against fake firmware and fake hardware, from `init` to the jump into
 * the kernel. The fakes record register accesses, firmware calls and printed text, and the tests
 * compare these records. Console input is the part that changes on the way: it comes from the
 * firmware while the boot services run and from the PL011 after `boot_kernel` has ended them. The
 * second fixture adds RAM and a boot image to build the MBI with and without a graphics mode.
 */
#include <string.h>

#include <memory>
#include <optional>
#include <vector>

#include "console/console.h"
#include "efi/efi.h"
#include "efi/uart_efi.h"
#include "fake_firmware.h"
#include "fake_hardware.h"
#include "handoff/kernel_options.h"
#include "handoff/kernel_uart.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/internal_module.h"
#include "modules/mbi.h"
#include "platform/boards/platform_qemu_virt.h"
#include "region_text.h"
#include "sim_image.h"
#include "startup.h"

extern "C" int qm_printf(const char* format, ...);

namespace {

constexpr unsigned long long pl011 = 0x09000000;

struct Qemu_virt_test : Loader_test
{
  // Both outputs are emptied after the set-up steps, so the tests see only the text that the board
  // causes.
  void SetUp() override
  {
    Loader_test::SetUp();
    uart.output.clear();
    Efi::init(nullptr, &fake_firmware->system_table);
    fake_firmware->printed.clear();
  }

  Platform_qemu_virt board;
};

TEST_F(Qemu_virt_test, init_describes_the_pl011_to_the_kernel_and_adds_its_flags)
{
  unsigned char* record = reinterpret_cast<unsigned char*>(&kernel_uart);
  // The 0xcc fill reveals any byte among those compared that `init` leaves unwritten. The first
  // eight bytes are zero beforehand and have to be zero afterwards.
  memset(record, 0xcc, sizeof kernel_uart);
  memset(record, 0, 8);
  // A flag that is already set must survive: 4 combined with the board's 0x00700000 gives
  // 0x00700004.
  kernel_options_flags = 4;

  board.init();

  const unsigned char expected[28] = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x36, 0x6e, 0x01, // 24000000 Hz
    0x00, 0xc2, 0x01, 0x00, // 115200 baud
    33, 0,                  // interrupt: SPI 1
    0,                      // register shift
    2,                      // access type
    0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(std::vector<unsigned char>(record, record + 28),
            std::vector<unsigned char>(expected, expected + 28));
  EXPECT_EQ(kernel_options_flags, 0x00700004u);
}

TEST_F(Qemu_virt_test, init_brings_up_the_pl011_as_the_console_and_asks_for_the_graphics_mode)
{
  // The UART is switched off before its line settings change and switched on last. The divisor is
  // 24000000 / (16 * 115200) = 13.02: 13 goes to the integer register and 0.02 * 64, cut to 1, to
  // the fractional one. The line control write comes after both because it makes the PL011 take
  // them over.
  board.init();

  // The fake's registers read 0: the UART was off and is idle, its FIFOs have room.
  std::vector<Phys_access> expected = {
    {false, 32, pl011 + 0x30, 0}, {false, 32, pl011 + 0x18, 0}, {true, 32, pl011 + 0x30, 0},
    {true, 32, pl011 + 0x24, 13},  {true, 32, pl011 + 0x28, 1},  {true, 32, pl011 + 0x2c, 0x70},
    {true, 32, pl011 + 0x30, 0},  {true, 32, pl011 + 0x30, 0x301},
  };
  EXPECT_EQ(fake_hardware.phys_accesses, expected);
  EXPECT_NE(get_console(), &uart_efi);
  EXPECT_EQ(fake_firmware->printed, u"No Graphics\n");

  fake_hardware.phys_accesses.clear();
  // A line feed goes out as carriage return and line feed, and the flag register is read before
  // each character to see whether the FIFO has room.
  qm_printf("v\n");
  expected = {
    {false, 32, pl011 + 0x18, 0}, {true, 32, pl011 + 0x00, 'v'},
    {false, 32, pl011 + 0x18, 0}, {true, 32, pl011 + 0x00, '\r'},
    {false, 32, pl011 + 0x18, 0}, {true, 32, pl011 + 0x00, '\n'},
  };
  EXPECT_EQ(fake_hardware.phys_accesses, expected);
  // The console used before `init` no longer receives anything.
  EXPECT_EQ(uart.output, "");
}

TEST_F(Qemu_virt_test, ram_and_acpi_come_from_the_firmware_memory_map)
{
  init_regions_list();
  init_ram_list(Region_list::no_limit);
  // Sizes are in 4 KiB pages: 0x100 pages end at 0x400fffff, and the loader's 0x10 pages follow
  // directly, so both join into one RAM range up to 0x4010ffff. The ACPI tables go to the reserved
  // regions, not to RAM.
  fake_firmware->memory_map = {
    memory_descriptor(EfiConventionalMemory, 0x40000000, 0x100),
    memory_descriptor(EfiLoaderCode, 0x40100000, 0x10),
    memory_descriptor(EfiACPIReclaimMemory, 0x5f000000, 2),
  };
  board.setup_memory_map();
  EXPECT_EQ(entries(*mem_manager->ram), "[40000000,4010ffff] 6/0 .ram\n");
  EXPECT_EQ(entries(*mem_manager->regions), "[5f000000,5f001fff] 5/3 .ACPI\n");
}

TEST_F(Qemu_virt_test, the_kernel_is_entered_after_the_firmware_was_left)
{
  set_console(&uart);
  // The fake kernel entry is recorded and returns, so the call ends at the reboot prompt instead
  // of in a kernel.
  EXPECT_THROW(board.boot_kernel(0x40080000), Rebooted);
  EXPECT_EQ(fake_firmware->exit_calls, 1u);
  // Masking interrupts or switching off the MMU earlier would pull the ground from under the
  // firmware while it is still in charge.
  EXPECT_FALSE(fake_firmware->cpu_changed_before_exit);
  EXPECT_TRUE(fake_hardware.interrupts_masked);
  EXPECT_TRUE(fake_hardware.caches_and_mmu_off);
  EXPECT_EQ(fake_hardware.entries_called, std::vector<unsigned long long>{0x40080000});
}

// The firmware's serial driver polls the PL011 from its timer while the boot services run and
// keeps what it finds: a key read past it from the UART could be a key it already took.
TEST_F(Qemu_virt_test, keys_come_through_the_firmware_until_its_boot_services_end)
{
  board.init();
  // A byte waits in the PL011 too (its flags read 0: the receive FIFO is not empty).
  fake_hardware.phys_registers[pl011] = 'u';
  fake_firmware->keys = {EFI_INPUT_KEY{0, u'k'}};
  // `init` has accessed the UART registers, so its records are dropped; the empty list below then
  // proves that reading the key did not touch the PL011.
  fake_hardware.phys_accesses.clear();
  EXPECT_EQ(console_getchar(), 'k');
  EXPECT_EQ(fake_hardware.phys_accesses, std::vector<Phys_access>{});

  // Used here for its side effect of ending the boot services. The exception is caught, so the
  // test can go on reading keys.
  EXPECT_THROW(board.boot_kernel(0x40080000), Rebooted);
  // The fake's data register holds what was last written to it.
  fake_hardware.phys_registers[pl011] = 'u';
  EXPECT_EQ(console_getchar(), 'u');
}

TEST_F(Qemu_virt_test, reboot_asks_the_firmware_for_a_cold_reset)
{
  board.reboot();
  EXPECT_EQ(fake_firmware->resets, std::vector<EFI_RESET_TYPE>{EfiResetCold});
}

TEST_F(Qemu_virt_test, the_board_always_fits_and_is_its_own_module_list)
{
  EXPECT_TRUE(board.probe());
  EXPECT_EQ(board.modules(), static_cast<Boot_modules*>(&board));
  EXPECT_EQ(board.num_nodes(), 1u);
}

// The MBI on the simulated machine: the board's list builds it and adds the video record.
struct Qemu_virt_mbi : Qemu_virt_test
{
  // RAM is entered once the lists exist, and the image is in the machine before
  // `init_modules_infos` and `reserve` work on it.
  void SetUp() override
  {
    Qemu_virt_test::SetUp();
    init_regions_list();
    init_ram_list(Region_list::no_limit);
    mem_manager->ram->add(Region::start_size(ram, machine.ram_size(), ram_region_name, Ram));
    Boot_image_plan plan;
    plan.cmdline = "";
    plan.modules = {{1, "mod/kernel", "kernel", std::vector<unsigned char>(0x100, 1), {}}};
    image.emplace(machine, plan);
    init_modules_infos();
    board.reserve();
  }

  static constexpr unsigned long long ram = Sim_machine::ram_base;
  Sim_machine machine;
  // Optional because the image needs the machine and a plan, and is therefore built in `SetUp`
  // rather than with the fixture.
  std::optional<Sim_image> image;
};

TEST_F(Qemu_virt_mbi, the_video_record_joins_the_mbi_as_it_is_built)
{
  Efi::mode_info = {};
  Efi::mode_info.HorizontalResolution = 800;
  Efi::mode_info.VerticalResolution = 600;
  Efi::mode_info.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  Efi::mode_info.PixelsPerScanLine = 800;
  Efi::fb_base = 0x5c000000;
  // Four bytes per pixel, as the pixel format above has 8 bits for each of its four parts.
  Efi::fb_size = 800 * 600 * 4;

  vqutil_vqmod_info* mbi = board.construct_mbi(ram + 0x01100000, {});
  ASSERT_EQ(reinterpret_cast<unsigned long long>(mbi), ram);
  EXPECT_EQ(mbi->mods_count, 1u);
  // Bit 11 announces the video record; without a graphics mode the flags stay 0.
  EXPECT_EQ(mbi->flags, 0x800u);
  // The record takes the lowest free page behind the block's page.
  EXPECT_EQ(mbi->vbe_controller_info, ram + 0x1000);
  // The mode info follows 0x200 bytes behind the controller info, and the region ends at 0x12ff,
  // so both parts share one reserved region of 0x300 bytes.
  EXPECT_EQ(mbi->vbe_mode_info, ram + 0x1200);
  const Region* vbe = mem_manager->regions->contains(Region(ram + 0x1000, ram + 0x12ff));
  ASSERT_NE(vbe, nullptr);
  EXPECT_STREQ(vbe->name(), ".vbe");
}

TEST_F(Qemu_virt_mbi, without_a_graphics_mode_the_mbi_is_the_plain_one)
{
  vqutil_vqmod_info* mbi = board.construct_mbi(ram + 0x01100000, {});
  EXPECT_EQ(mbi->flags, 0u);
  EXPECT_EQ(mbi->vbe_controller_info, 0u);
  EXPECT_EQ(mbi->vbe_mode_info, 0u);
}

} // namespace
