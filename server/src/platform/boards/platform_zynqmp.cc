#include "platform/boards/platform_zynqmp.h"

#include <stdio.h>

#include "ARCH-arm64/cpu/cpu.h"
#include "drivers/mmio_register_block.h"
#include "drivers/phys_memory.h"
#include "drivers/uart_cadence.h"
#include "handoff/kernel_uart.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "platform/boards/board_console.h"
#include "runtime/link_symbols.h"
#include "util/round_up.h"

namespace {
// The Cadence UART: reference clock, baud rate, interrupt, shift, access type, registers.
constexpr Uart_description board_uart = {99648000, 115200, 53, 0, 2, 0xff000000};

// RAM begins at 0 and is a power of two of at most this size; less repeats within the window.
constexpr unsigned long long ram_window = 0x80000000;
constexpr unsigned long long mib = 1 << 20;
constexpr unsigned long long ram_marker = 0x12345678;

// The reset of a ZynqMP: PSCI's SYSTEM_RESET through the secure monitor (TF-A, which has the
// platform management unit reset the system), or, where that returns, the system soft reset of
// the low-power domain's reset controller (CRL_APB RESET_CTRL).
constexpr unsigned psci_system_reset = 0x84000009;
constexpr unsigned long long crl_reset_control = 0xff5e0218;
constexpr unsigned crl_soft_reset = 1 << 4;
// ID_AA64PFR0_EL1's EL3 field: 0 when the processor has no EL3, and so no secure monitor.
constexpr unsigned pfr0_el3_shift = 12;
constexpr unsigned long long pfr0_el3_mask = 0xf;
// The unlock and reset registers of the 7-series Zynq's system-level control block. A ZynqMP has
// no reset controller there, but the project's test firmware for the emulated board watches this
// sequence as the board's reset request; coming last, it does no harm on a board.
constexpr unsigned long long zynq7000_reset_unlock = 0xf8000008;
constexpr unsigned zynq7000_reset_unlock_key = 0xdf0d;
constexpr unsigned long long zynq7000_reset_control = 0xf8000200;
}

static Platform_zynqmp zynqmp;
__attribute__((section(".platform_list"), used)) static Platform* zynqmp_entry = &zynqmp;

void Platform_zynqmp::init()
{
  static Uart_cadence uart(board_uart.clock);
  static Mmio_register_block regs(board_uart.base, board_uart.shift);
  // The firmware's line settings are not known: the line is programmed at the board's rate.
  start_board_console(board_uart, uart, regs, true);
}

void Platform_zynqmp::setup_memory_map()
{
  scan_ram();
  adjust_memory_map();
}

unsigned long long Platform_zynqmp::image_end()
{
  unsigned long long end = to_phys(loader_bss_end());
  unsigned long long modinfo_phys_end = to_phys(modinfo_end);
  if (modinfo_phys_end > end)
    end = modinfo_phys_end;
  for (unsigned i = 0; i < num_modules(); ++i)
    {
      unsigned long long module_end = module(i).end;
      if (module_end > end)
        end = module_end;
    }
  return end;
}

void Platform_zynqmp::scan_ram()
{
  unsigned long long limit = round_up(image_end(), mib);
  if (limit > ram_window)
    limit = ram_window;
  unsigned long long start = mib;
  while (start < limit)
    start <<= 1;

  printf("  Scanning up to %ld MB RAM, starting at offset %ldMB\n", static_cast<long>(ram_window / mib),
         static_cast<long>(start / mib));

  // A memory smaller than the window answers at a higher power of two with what lies at 0.
  // Such an alias is another physical address with a cache line of its own, and the firmware
  // runs with the data cache on: a write-back line could keep a word from memory, or answer
  // for the alias with what it held before. So every word written goes out to memory, and
  // every alias is read from memory.
  for (unsigned long long a = start; a < ram_window; a <<= 1)
    {
      phys_write64(a, 0);
      clean_invalidate_data_line(a);
    }
  phys_write64(0, ram_marker);
  clean_invalidate_data_line(0);

  unsigned long long size = ram_window;
  const char* note = "";
  for (unsigned long long a = start; a < ram_window; a <<= 1)
    {
      clean_invalidate_data_line(a);
      if (phys_read64(a) != ram_marker)
        continue;
      size = a;
      note = " (Limited by Scan)";
      break;
    }

  printf("  Memory size is %ldMB%s (%08lx - %08lx)\n", static_cast<long>(size / mib), note, 0ul,
         static_cast<unsigned long>(size - 1));
  mem_manager->ram->add(Region(0, size - 1, ram_region_name, Ram));
}

void Platform_zynqmp::reboot()
{
  if ((read_id_register(Id_register::id_aa64pfr0) >> pfr0_el3_shift) & pfr0_el3_mask)
    secure_monitor_call(psci_system_reset);
  phys_write32(crl_reset_control, phys_read32(crl_reset_control) | crl_soft_reset);
  phys_write32(zynq7000_reset_unlock, zynq7000_reset_unlock_key);
  phys_write32(zynq7000_reset_control, 1);
}
