#include "memory/firmware_guard.h"

#include <stdio.h>

#include "console/fatal.h"
#include "util/heap_sort.h"

void Firmware_guard::add(unsigned long long begin, unsigned long long end, unsigned type)
{
  if (count == capacity)
    panic("EFI: the memory map holds more than %u ranges of firmware memory", capacity);
  ranges[count++] = {begin, end, type};
}

void Firmware_guard::index() const
{
  for (unsigned i = 0; i < count; ++i)
    order[i] = static_cast<unsigned short>(i);
  heap_sort(order, count, [this](unsigned short a, unsigned short b) {
    return ranges[a].begin < ranges[b].begin || (ranges[a].begin == ranges[b].begin && a < b);
  });
  for (unsigned i = 0; i < count; ++i)
    {
      unsigned long long e = ranges[order[i]].end;
      reach[i] = i && reach[i - 1] > e ? reach[i - 1] : e;
    }
  indexed = count;
}

// The first place in begin order whose reach gets to `begin` holds a range that ends there or
// later; every range before it ends below `begin`, and every range after it begins no lower.
// So that range overlaps [begin, end] if any does.
const Firmware_guard::Range* Firmware_guard::find(unsigned long long begin,
                                                  unsigned long long end) const
{
  if (indexed != count)
    index();
  unsigned lo = 0, hi = count;
  while (lo < hi)
    {
      unsigned mid = lo + (hi - lo) / 2;
      if (reach[mid] >= begin)
        hi = mid;
      else
        lo = mid + 1;
    }
  if (lo == count || ranges[order[lo]].begin > end)
    return nullptr;
  return &ranges[order[lo]];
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
