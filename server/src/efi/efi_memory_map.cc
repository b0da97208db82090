#include "efi/efi_memory_map.h"

#include "fatal.h"

Efi_memory_map::Efi_memory_map()
{
  UINT32 version = 0;
  buffer = reinterpret_cast<const unsigned char*>(
    LibMemoryMap(&entries, &map_key, &descriptor_size, &version));
  if (!buffer)
    panic("EFI: failed to get memory map");
  if (version != 1)
    panic("EFI: unexpected memory descriptor version: 0x%x\n", version);
  // The stride may grow with later firmware, never shrink below what version 1 describes.
  if (descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR))
    panic("EFI: memory descriptors of %lu bytes are shorter than the %lu of version 1",
          static_cast<unsigned long>(descriptor_size),
          static_cast<unsigned long>(sizeof(EFI_MEMORY_DESCRIPTOR)));
}
