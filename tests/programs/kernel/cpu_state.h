#pragma once

#include <stdint.h>

// The processor state the kernel was entered with.
struct Cpu_state {
  unsigned el;      // current exception level
  bool mmu;         // SCTLR_ELx.M at that level
  bool dcache;      // SCTLR_ELx.C at that level
  uint64_t daif;    // the DAIF register as read

  static Cpu_state read();
};
