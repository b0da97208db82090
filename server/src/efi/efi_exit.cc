#include "efi/efi.h"

#include "ARCH-arm64/cpu/cpu.h"
#include "console/console.h"
#include "console/fatal.h"
#include "efi/efi_memory_map.h"
#include "efi/uart_efi.h"

// Only the key matters: it proves to the firmware that the caller saw the current map. A
// firmware that gives no map stops the loader there.
static EFI_STATUS exit_with_current_key()
{
  Efi_memory_map map;
  return Efi::system_table->BootServices->ExitBootServices(Efi::image_handle, map.key());
}

void Efi::exit_boot_services()
{
  // The firmware's own events may change the map between the read and the exit; it then
  // refuses the key, and a fresh read is the one remedy it accepts.
  EFI_STATUS status = exit_with_current_key();
  if (status == EFI_INVALID_PARAMETER)
    status = exit_with_current_key();
  if (status != EFI_SUCCESS)
    panic("EFI: ExitBootServices failed: %u\n", static_cast<unsigned>(status));

  // The firmware console died with the boot services; keys come from the console's own device.
  if (get_console() == &uart_efi)
    set_console(nullptr);
  set_key_source(nullptr);
  mask_all_interrupts();
  disable_caches_and_mmu();
}
