#pragma once

#include <stdint.h>

// The loader moves a program as a whole and applies no relocations, so each program applies its
// own R_AARCH64_RELATIVE relocations at entry. `delta` is the run-time minus the link-time
// address, `dynamic` the run-time address of the program's dynamic section. Returns false, with
// nothing more applied, at the first relocation of another type.
extern "C" bool apply_relocations(uint64_t delta, const uint64_t* dynamic);
