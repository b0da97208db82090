#pragma once

#include "modules/attribute_block.h"
#include "modules/boot_image.h"

// One boot module as the module list describes it at the moment of asking. Packing moves the
// contents, so a `Module` is a snapshot: ask the list again after modules have moved.
struct Module
{
  unsigned long long start;  // first byte of the contents
  unsigned long long end;    // one past the last byte
  const char* name;          // inside the boot image
  const unsigned char* attrs; // first record of the attribute block, or null for none
};

// The module's attributes. The block lies inside the module-info area, which bounds the walk.
inline Attribute_block attributes(const Module& m)
{
  return Attribute_block(m.attrs, reinterpret_cast<const unsigned char*>(modinfo_limit));
}
