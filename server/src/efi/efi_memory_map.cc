#include "efi/efi_memory_map.h"

#include <stdio.h>
#include <string.h>

#include "console/fatal.h"
#include "efi/efi.h"

// Once the loader has placed anything, the firmware may allocate nothing more: it knows nothing
// of the placements and could hand out memory the loader has filled. So the map is read into
// the loader's own storage, never into a pool, with room for a map far larger than any board's.
static constexpr unsigned storage_size = 0x8000;
alignas(8) static unsigned char storage[storage_size];

Efi_memory_map::Efi_memory_map() : buffer(storage)
{
  UINT32 version = 0;
  UINTN size = storage_size;
  EFI_STATUS status = Efi::system_table->BootServices->GetMemoryMap(
    &size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(storage), &map_key, &descriptor_size, &version);
  if (status == EFI_BUFFER_TOO_SMALL)
    panic("EFI: the memory map needs %llu bytes, more than the loader's %u",
          static_cast<unsigned long long>(size), storage_size);
  if (EFI_ERROR(status))
    panic("EFI: failed to get memory map");
  if (version != 1)
    panic("EFI: unexpected memory descriptor version: 0x%x\n", version);
  if (descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR))
    panic("EFI: memory descriptor size %llu is below the %u bytes of a descriptor",
          static_cast<unsigned long long>(descriptor_size),
          static_cast<unsigned>(sizeof(EFI_MEMORY_DESCRIPTOR)));

  UINTN kept = 0;
  // A firmware that claims more than the storage holds wrote no more than that.
  UINTN entries_read = (size < storage_size ? size : storage_size) / descriptor_size;
  for (UINTN i = 0; i < entries_read; ++i)
    {
      if (!(*this)[i].NumberOfPages)
        continue;
      memmove(buffer + kept++ * descriptor_size, buffer + i * descriptor_size, descriptor_size);
    }
  entries = kept;
}

Efi_memory_map::Span Efi_memory_map::span(unsigned long long i) const
{
  // start + pages * 4096 - 1 <= ~0 for the one or more pages the map keeps, without the product
  // overflowing.
  EFI_MEMORY_DESCRIPTOR d = (*this)[i];
  unsigned long long room = ~0ull - d.PhysicalStart;
  if (room < EFI_PAGE_SIZE - 1 || d.NumberOfPages - 1 > (room - (EFI_PAGE_SIZE - 1)) / EFI_PAGE_SIZE)
    return {d.PhysicalStart, ~0ull, true};
  return {d.PhysicalStart, d.PhysicalStart + d.NumberOfPages * EFI_PAGE_SIZE - 1, false};
}

bool Efi_memory_map::within_address_space(unsigned long long i) const
{
  if (!span(i).past_top)
    return true;
  EFI_MEMORY_DESCRIPTOR d = (*this)[i];
  printf("  WARNING: ignoring EFI memory descriptor %llu: 0x%llx pages at 0x%llx run past the last "
         "address\n",
         i, static_cast<unsigned long long>(d.NumberOfPages),
         static_cast<unsigned long long>(d.PhysicalStart));
  return false;
}
