#include "memory/firmware_guard.h"

#include <stdio.h>

#include "console/fatal.h"

void Firmware_guard::add(unsigned long long begin, unsigned long long end, unsigned type)
{
  if (count == capacity)
    panic("EFI: the memory map holds more than %u ranges of firmware memory", capacity);
  ranges[count++] = {begin, end, type};
}

const Firmware_guard::Range* Firmware_guard::find(unsigned long long begin,
                                                  unsigned long long end) const
{
  for (const Range& r : *this)
    if (r.begin <= end && begin <= r.end)
      return &r;
  return nullptr;
}

void Firmware_guard::dump() const
{
  puts("Memory the loader does not write while the firmware runs:");
  for (const Range& r : *this)
    printf("  %016llx - %016llx %s\n", r.begin, r.end, efi_memory_type_name(r.type));
}

const char* efi_memory_type_name(unsigned type)
{
  if (type == Firmware_guard::undescribed)
    return "not in the firmware's memory map";
  static const char* const names[] = {
    "EfiReservedMemoryType", "EfiLoaderCode", "EfiLoaderData", "EfiBootServicesCode",
    "EfiBootServicesData", "EfiRuntimeServicesCode", "EfiRuntimeServicesData",
    "EfiConventionalMemory", "EfiUnusableMemory", "EfiACPIReclaimMemory", "EfiACPIMemoryNVS",
    "EfiMemoryMappedIO", "EfiMemoryMappedIOPortSpace", "EfiPalCode", "EfiPersistentMemory",
    "EfiUnacceptedMemoryType",
  };
  return type < sizeof names / sizeof names[0] ? names[type] : "an unknown memory type";
}
