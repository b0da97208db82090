#pragma once

#include "efi/efi_headers.h"

class Firmware_guard;
class Region;
struct Loaded_image;
struct vqutil_vqmod_info;

// What the loader keeps of the firmware: its handles, the ACPI root pointer and the graphics
// mode. All zero until `init`. `setup_memory` and the services after it are for boards that
// live on UEFI: none of them is a start-up step of its own.
class Efi
{
public:
  static void init(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);
  // The ranges that the firmware's memory map marks as conventional (free) memory, in map
  // order, into `out`; returns their number. Stops the loader when there are more than `max`.
  // Everything else may still be the firmware's, for as long as its boot services run.
  static unsigned conventional_memory(Region* out, unsigned max);
  // The loader's own image as the firmware describes it; stops the loader when it does not.
  static Loaded_image loaded_image();
  // Fills `guard` with every range of the firmware's memory map that is neither free nor the
  // loader's own image. Stops the loader when the firmware does not describe the image.
  static void guard_firmware_memory(Firmware_guard& guard);
  // RAM, the ACPI tables and the RSDP page from the firmware's memory map.
  static void setup_memory();
  // The current graphics mode: `mode_info`, `fb_base`, `fb_size`.
  static void setup_gop();
  // A video record for the root task, described in the MBI; needs `setup_gop`.
  static vqutil_vqmod_info* fill_vbe(vqutil_vqmod_info* mbi);
  // When the firmware offers a TPM: extends the measured-boot PCR with the loader's command
  // line, then per module in index order its contents and its command line, each an event
  // of the firmware's log (measured_boot.h). Without a TPM one line says so. A measurement
  // that fails stops the loader. Needs the module table (`init_modules_infos`).
  static void measure_boot_image();
  // Leaves the firmware for good: no boot service may be used afterwards.
  static void exit_boot_services();

  static EFI_HANDLE image_handle;
  static EFI_SYSTEM_TABLE* system_table;
  // The ACPI root pointer from the configuration table, as the firmware's pointer.
  static unsigned long long rsdp;
  static EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mode_info;
  static unsigned long long fb_base;
  static unsigned fb_size;
};
