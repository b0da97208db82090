#pragma once

#include "memory/region.h"
#include "modules/module.h"

// Loading an ELF binary takes two steps, because every placement must be known before the
// modules are packed out of the way: all binaries are scanned first, then each is loaded from
// a fresh description of its module. Both stop the loader on every error.

// Checks the binary, chooses the offset by which it is moved (0 if it stays where it was linked)
// and enters its segments into the regions list with `type`. A binary is moved only when it
// has a dynamic segment and either lies outside RAM, overlaps a region other than a module's,
// or asks for it with a non-empty "reloc" attribute. `min_align` raises the placement's
// alignment to 2 MiB when the binary's own is smaller (the kernel's case; 0 for the others).
void scan_binary(const Module& m, Type type, unsigned long long& offset, unsigned node,
                 unsigned long long min_align);

// Copies the segments into place, shifted by `offset`, zero-fills their rest, gives their region
// entries the module's name and releases the module's memory. `label` is printed when the
// module has no name. Returns the shifted entry address.
unsigned long long load_binary(const Module& m, const char* label, unsigned long long offset);
