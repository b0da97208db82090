#pragma once

#include <string.h>

#include "efi/efi_headers.h"

// The firmware's current memory map, read into the loader's own storage: one map at a time, and
// the firmware allocates nothing for it. Descriptors follow
// each other at the firmware's descriptor size, which may exceed the structure known here and
// need not keep them aligned, so each is read as bytes.
class Efi_memory_map
{
public:
  // Reads the map; stops the loader when the firmware gives none, gives one larger than the
  // storage, or its descriptors are not of version 1 or are smaller than the structure.
  // Descriptors without pages are dropped.
  Efi_memory_map();

  unsigned long long size() const { return entries; }
  // A copy: a stride that is no multiple of 8 leaves descriptors misaligned.
  EFI_MEMORY_DESCRIPTOR operator[](unsigned long long i) const
  {
    EFI_MEMORY_DESCRIPTOR d;
    memcpy(&d, buffer + i * descriptor_size, sizeof d);
    return d;
  }
  // The first and last byte of descriptor i's pages. Pages that run past the last address are
  // cut there, and `past_top` says so.
  struct Span
  {
    unsigned long long first;
    unsigned long long last;
    bool past_top;
  };
  Span span(unsigned long long i) const;
  // Whether descriptor i's pages end at or below the last address. A region cannot describe
  // one that does not, so for it this prints a warning that it is ignored.
  bool within_address_space(unsigned long long i) const;
  // The key that leaving the boot services needs.
  unsigned long long key() const { return map_key; }

private:
  unsigned char* buffer;
  UINTN entries;
  UINTN map_key;
  UINTN descriptor_size;
};
