#include "memory/firmware_guard.h"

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

const char* efi_memory_type_name(unsigned type)
{
  static const char* const names[] = {
    "EfiReservedMemoryType", "EfiLoaderCode", "EfiLoaderData", "EfiBootServicesCode",
    "EfiBootServicesData", "EfiRuntimeServicesCode", "EfiRuntimeServicesData",
    "EfiConventionalMemory", "EfiUnusableMemory", "EfiACPIReclaimMemory", "EfiACPIMemoryNVS",
    "EfiMemoryMappedIO", "EfiMemoryMappedIOPortSpace", "EfiPalCode", "EfiPersistentMemory",
    "EfiUnacceptedMemoryType",
  };
  return type < sizeof names / sizeof names[0] ? names[type] : "an unknown memory type";
}
