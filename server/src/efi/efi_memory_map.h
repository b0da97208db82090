#pragma once

#include "efi/efi_headers.h"

// The firmware's current memory map as the firmware library hands it over. Descriptors follow
// each other at the firmware's descriptor size, which may exceed the structure known here.
class Efi_memory_map
{
public:
  // Reads the map; stops the loader when the firmware gives none or its descriptors are not of
  // version 1. The buffer is not given back to the firmware.
  Efi_memory_map();

  unsigned long long size() const { return entries; }
  const EFI_MEMORY_DESCRIPTOR& operator[](unsigned long long i) const
  {
    return *reinterpret_cast<const EFI_MEMORY_DESCRIPTOR*>(buffer + i * descriptor_size);
  }
  // The key that leaving the boot services needs.
  unsigned long long key() const { return map_key; }

private:
  const unsigned char* buffer;
  UINTN entries;
  UINTN map_key;
  UINTN descriptor_size;
};
