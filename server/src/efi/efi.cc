/*
 * Records the firmware's handles, makes its console the loader's output and looks up the ACPI root
 * pointer in the configuration table.
 */
#include "efi/efi.h"

#include "console/console.h"
#include "efi/uart_efi.h"

EFI_HANDLE Efi::image_handle;
EFI_SYSTEM_TABLE* Efi::system_table;
unsigned long long Efi::rsdp;
EFI_GRAPHICS_OUTPUT_MODE_INFORMATION Efi::mode_info;
unsigned long long Efi::fb_base;
unsigned Efi::fb_size;

static bool find_configuration_table(EFI_GUID guid, unsigned long long* address)
{
  void* table = nullptr;
  if (EFI_ERROR(LibGetSystemConfigurationTable(&guid, &table)))
    return false;
  *address = reinterpret_cast<unsigned long long>(table);
  return true;
}

void Efi::init(EFI_HANDLE handle, EFI_SYSTEM_TABLE* table)
{
  image_handle = handle;
  system_table = table;
  // Print and the table lookup need the library state set here.
  InitializeLib(handle, table);
  Print(efi_text(u"EFI Vq::Quillmark\n\r"));
  set_console(&uart_efi);

  // The ACPI 2.0 entry wins; the older one is tried only when that lookup fails.
  if (find_configuration_table(ACPI_20_TABLE_GUID, &rsdp)
      || find_configuration_table(ACPI_TABLE_GUID, &rsdp))
    return;

  rsdp = 0;
  Print(efi_text(u"No RSDP found in EFI system table\n\r"));
}
