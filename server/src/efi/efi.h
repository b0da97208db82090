#pragma once

#include "efi/efi_headers.h"

// What the loader keeps of the firmware: its handles, the ACPI root pointer and the graphics
// mode. All zero until `init`.
class Efi
{
public:
  static void init(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);

  static EFI_HANDLE image_handle;
  static EFI_SYSTEM_TABLE* system_table;
  static unsigned long long rsdp;
  static EFI_GRAPHICS_OUTPUT_MODE_INFORMATION mode_info;
  static unsigned long long fb_base;
  static unsigned fb_size;
};
