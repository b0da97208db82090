/*
 * Decodes the exception level from CurrentEL and reads only that level's SCTLR, because reading a
 * higher level's register raises an exception.
 */
#include "cpu_state.h"

Cpu_state Cpu_state::read(uint64_t entry_daif) {
  uint64_t current_el, sctlr = 0;
  asm volatile("mrs %0, CurrentEL" : "=r"(current_el));
  unsigned el = (current_el >> 2) & 3;
  if (el == 1)
    asm volatile("mrs %0, SCTLR_EL1" : "=r"(sctlr));
  else if (el == 2)
    asm volatile("mrs %0, SCTLR_EL2" : "=r"(sctlr));
  else if (el == 3)
    asm volatile("mrs %0, SCTLR_EL3" : "=r"(sctlr));
  return Cpu_state{el, (sctlr & 1) != 0, (sctlr & 4) != 0, entry_daif};
}
