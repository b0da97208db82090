#pragma once

#include "efi/efi_headers.h"

class Region;

// What the loader keeps of the firmware: its handles, the ACPI root pointer and the graphics
// mode. All zero until `init`.
class Efi
{
public:
  static void init(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);
  // The ranges that the firmware's memory map marks as conventional (free) memory, in map
  // order, into `out`; returns their number. Stops the loader when there are more than `max`.
  // Everything else may still be the firmware's, for as long as its boot services run.
  static unsigned conventional_memory(Region* out, unsigned max);

  static EFI_HANDLE image_handle;
  static EFI_SYSTEM_TABLE* system_table;
  static unsigned long long rsdp;
  static EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mode_info;
  static unsigned long long fb_base;
  static unsigned fb_size;
};
