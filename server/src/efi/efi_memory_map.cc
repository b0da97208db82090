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
}
