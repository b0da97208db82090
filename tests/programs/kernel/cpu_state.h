#pragma once

#include <stdint.h>

// The processor state the kernel was entered with.
struct Cpu_state {
  unsigned el;    // current exception level
  bool mmu;       // SCTLR_ELx.M at that level
  bool dcache;    // SCTLR_ELx.C at that level
  uint64_t daif;  // the DAIF register at entry

  // The current state, with `entry_daif` as read first thing at entry.
  static Cpu_state read(uint64_t entry_daif);
};
