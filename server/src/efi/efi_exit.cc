#include "efi/efi.h"

#include "ARCH-arm64/cpu.h"
#include "console.h"
#include "efi/uart_efi.h"
#include "fatal.h"

void Efi::exit_boot_services()
{
  // Only the key matters: it proves to the firmware that the caller saw the current map. A
  // firmware that gives no map refuses the exit below.
  UINTN entries = 0, map_key = 0, descriptor_size = 0;
  UINT32 descriptor_version = 0;
  LibMemoryMap(&entries, &map_key, &descriptor_size, &descriptor_version);

  EFI_STATUS status = system_table->BootServices->ExitBootServices(image_handle, map_key);
  if (status != EFI_SUCCESS)
    panic("EFI: ExitBootServices failed: %u\n", static_cast<unsigned>(status));

  // The firmware console died with the boot services.
  if (get_console() == &uart_efi)
    set_console(nullptr);
  mask_all_interrupts();
  disable_caches_and_mmu();
}
