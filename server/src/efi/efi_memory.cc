#include "efi/efi.h"

#include "console/fatal.h"
#include "efi/efi_memory_map.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "platform/platform.h"
#include "util/round_up.h"

// ACPI tables and the RSDP page share one name; their types tell them apart.
static const char acpi_region_name[] = ".ACPI";

// Subtypes of `Arch` regions, passed on to the kernel.
enum : short
{
  acpi_reclaimable = 3,
  acpi_nvs = 4,
};

static Region region_from(const Efi_memory_map::Span& s, const char* name = nullptr,
                          Type type = Gap, short subtype = 0)
{
  return Region(s.first, s.last, name, type, subtype);
}

// Memory the loader may use is RAM, boot services memory included: the firmware is left before
// the kernel runs. Runtime services memory stays the firmware's and is not described at all.
static void enter_descriptor(unsigned type, const Efi_memory_map::Span& s)
{
  switch (type)
    {
    case EfiLoaderCode:
    case EfiLoaderData:
    case EfiBootServicesCode:
    case EfiBootServicesData:
    case EfiConventionalMemory:
      mem_manager->ram->add(region_from(s, ram_region_name, Ram, 0), true);
      break;
    case EfiACPIReclaimMemory:
      mem_manager->regions->add(region_from(s, acpi_region_name, Arch, acpi_reclaimable));
      break;
    case EfiACPIMemoryNVS:
      mem_manager->regions->add(region_from(s, acpi_region_name, Arch, acpi_nvs));
      break;
    default:
      break;
    }
}

void Efi::setup_memory()
{
  Efi_memory_map map;
  for (unsigned long long i = 0; i < map.size(); ++i)
    if (map.within_address_space(i))
      enter_descriptor(map[i].Type, map.span(i));

  if (rsdp)
    {
      mem_manager->regions->add(
        Region::start_size(round_down(current_platform->to_phys(rsdp), page_size), page_size, acpi_region_name, Info),
        true);
    }

  mem_manager->ram->optimize();
}

unsigned Efi::conventional_memory(Region* out, unsigned max)
{
  Efi_memory_map map;
  unsigned count = 0;
  for (unsigned long long i = 0; i < map.size(); ++i)
    {
      if (map[i].Type != EfiConventionalMemory || !map.within_address_space(i))
        continue;
      if (count == max)
        panic("EFI: more than %u free ranges in the memory map", max);
      out[count++] = region_from(map.span(i));
    }
  return count;
}
