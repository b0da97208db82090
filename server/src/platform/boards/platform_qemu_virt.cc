#include "platform/boards/platform_qemu_virt.h"

#include "console/console.h"
#include "drivers/mmio_register_block.h"
#include "drivers/uart_pl011.h"
#include "efi/efi.h"
#include "efi/uart_efi.h"
#include "handoff/kernel_uart.h"
#include "platform/boards/board_console.h"

namespace {
// The virt machine's PL011: its reference clock, its interrupt (SPI 1) and its registers.
constexpr Uart_description board_uart = {24000000, 115200, 33, 0, 2, 0x09000000};
}

static Platform_qemu_virt qemu_virt;
__attribute__((section(".platform_list"), used)) static Platform* qemu_virt_entry = &qemu_virt;

void Platform_qemu_virt::init()
{
  static Uart_pl011 uart(board_uart.clock);
  static Mmio_register_block regs(board_uart.base, board_uart.shift);
  start_board_console(board_uart, uart, regs, false);
  // The firmware's serial driver polls this UART from its timer until the boot services end.
  set_key_source(&uart_efi);

  // Asked while the firmware is fully there; the root task learns the mode through the MBI.
  Efi::setup_gop();
}

void Platform_qemu_virt::setup_memory_map() { Efi::setup_memory(); }

vqutil_vqmod_info* Platform_qemu_virt::construct_mbi(unsigned long mod_addr,
                                                     const Internal_module_list& list)
{
  return Efi::fill_vbe(Boot_modules_image_mode::construct_mbi(mod_addr, list));
}

void Platform_qemu_virt::reboot()
{
  Efi::system_table->RuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}

void Platform_qemu_virt::boot_kernel(unsigned long long entry)
{
  Efi::exit_boot_services();
  Platform_arm::boot_kernel(entry);
}
