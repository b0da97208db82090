/*
 * Asks the boot services for the loader's own image and returns it as a range whose end is the
 * first byte after it; failure stops the loader.
 */
#include "efi/efi.h"

#include "console/fatal.h"
#include "memory/loaded_image.h"

Loaded_image Efi::loaded_image()
{
  EFI_GUID guid = LOADED_IMAGE_PROTOCOL;
  EFI_LOADED_IMAGE* image = nullptr;
  EFI_STATUS status = system_table->BootServices->HandleProtocol(
    image_handle, &guid, reinterpret_cast<void**>(&image));
  if (EFI_ERROR(status) || !image)
    panic("EFI: the firmware does not describe the loader's own image");
  unsigned long long base = reinterpret_cast<unsigned long long>(image->ImageBase);
  return {base, base + image->ImageSize};
}
