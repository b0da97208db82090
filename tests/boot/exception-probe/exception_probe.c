// An EFI application that takes a data abort while the firmware still runs, so that the
// firmware's own exception report ends the run: the runner must recognise it at once.
#include <efi.h>
#include <efilib.h>

EFI_STATUS EFIAPI efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table)
{
  InitializeLib(image, system_table);
  Print(L"exception probe: reading an address no memory answers\n");
  // Far above any RAM or device of the virt machine; the firmware maps nothing there.
  volatile UINT64* nowhere = (volatile UINT64*)0xfff0000000000ull;
  return (EFI_STATUS)*nowhere;
}
