// The firmware's entry into the loader. The library's start-up stub has relocated the image.
#include "efi/efi.h"
#include "modules/boot_image.h"
#include "platform/platform.h"
#include "runtime/constructors.h"
#include "runtime/thread_area.h"
#include "startup.h"

extern "C" EFI_STATUS efi_main(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table)
{
  init_thread_area();
  run_constructors();
  Efi::init(image_handle, system_table);
  select_platform();

  // Locating the module table translates addresses through the platform; without one,
  // start-up only reports that and halts.
  if (!current_platform)
    startup(nullptr);

  loader_image = Efi::loaded_image();
  init_modules_infos();
  // Measured while the checked module table and the modules are as the image carries them:
  // start-up moves the modules and edits the kernel's image.
  Efi::measure_boot_image();
  startup(loader_cmdline());
}
