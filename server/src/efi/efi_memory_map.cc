/*
 * Fetches the firmware's memory map, stops on a format it cannot read, and squeezes descriptors
 * without pages out of the array in place. span() depends on that squeeze, since it subtracts one
 * from the page count, and within_address_space() builds on span().
 */
#include "efi/efi_memory_map.h"

#include <stdio.h>
#include <string.h>

#include "console/fatal.h"

Efi_memory_map::Efi_memory_map()
{
  UINT32 version = 0;
  buffer = reinterpret_cast<unsigned char*>(
    LibMemoryMap(&entries, &map_key, &descriptor_size, &version));
  if (!buffer)
    panic("EFI: failed to get memory map");
  if (version != 1)
    panic("EFI: unexpected memory descriptor version: 0x%x\n", version);
  if (descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR))
    panic("EFI: memory descriptor size %llu is below the %u bytes of a descriptor",
          static_cast<unsigned long long>(descriptor_size),
          static_cast<unsigned>(sizeof(EFI_MEMORY_DESCRIPTOR)));

  UINTN kept = 0;
  for (UINTN i = 0; i < entries; ++i)
    {
      if (!(*this)[i].NumberOfPages)
        continue;
      // kept never exceeds i, so a move overwrites only slots already examined: with entry 1
      // empty, entry 2 lands in slot 1.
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
  // Dividing the room avoids the product: from 0xfffffffffffff000 the room is 0xfff, so one page
  // fits exactly and two are cut at the top.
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
