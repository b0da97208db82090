/*
 * Gives the loader its processor operations as small functions around AArch64 instructions: system
 * register reads, a barrier, cache line maintenance, interrupt masking, a jump to an address and a
 * final wait. The functions share no state of their own; what they change is the processor's.
 * Register reads go through one macro, which turns a register name into an expression.
 */
#include "ARCH-arm64/cpu.h"

// The name is pasted into the instruction text, so it must be a string literal. The volatile asm
// keeps the compiler from dropping or merging reads.
#define READ_SYSREG(name)                                                                        \
  [] {                                                                                           \
    unsigned long long v;                                                                        \
    asm volatile("mrs %0, " name : "=r"(v));                                                     \
    return v;                                                                                    \
  }()

unsigned long long read_id_register(Id_register reg)
{
  // An mrs instruction has its register encoded in it, so a run-time choice needs a separate
  // instruction per case.
  switch (reg)
    {
    case Id_register::midr: return READ_SYSREG("midr_el1");
    case Id_register::mpidr: return READ_SYSREG("mpidr_el1");
    case Id_register::revidr: return READ_SYSREG("revidr_el1");
    case Id_register::id_pfr0: return READ_SYSREG("id_pfr0_el1");
    case Id_register::id_pfr1: return READ_SYSREG("id_pfr1_el1");
    case Id_register::id_dfr0: return READ_SYSREG("id_dfr0_el1");
    case Id_register::id_afr0: return READ_SYSREG("id_afr0_el1");
    case Id_register::id_mmfr0: return READ_SYSREG("id_mmfr0_el1");
    case Id_register::id_mmfr1: return READ_SYSREG("id_mmfr1_el1");
    case Id_register::id_mmfr2: return READ_SYSREG("id_mmfr2_el1");
    case Id_register::id_mmfr3: return READ_SYSREG("id_mmfr3_el1");
    case Id_register::id_isar0: return READ_SYSREG("id_isar0_el1");
    case Id_register::id_isar1: return READ_SYSREG("id_isar1_el1");
    case Id_register::id_isar2: return READ_SYSREG("id_isar2_el1");
    case Id_register::id_isar3: return READ_SYSREG("id_isar3_el1");
    case Id_register::id_isar4: return READ_SYSREG("id_isar4_el1");
    case Id_register::id_isar5: return READ_SYSREG("id_isar5_el1");
    // Encoded by number: older assemblers do not know the name.
    case Id_register::id_isar6: return READ_SYSREG("s3_0_c0_c2_7");
    case Id_register::id_aa64dfr0: return READ_SYSREG("id_aa64dfr0_el1");
    case Id_register::id_aa64dfr1: return READ_SYSREG("id_aa64dfr1_el1");
    case Id_register::id_aa64isar0: return READ_SYSREG("id_aa64isar0_el1");
    case Id_register::id_aa64isar1: return READ_SYSREG("id_aa64isar1_el1");
    // Also by number: op0 3, op1 0, CRn 0, CRm 6, op2 2.
    case Id_register::id_aa64isar2: return READ_SYSREG("s3_0_c0_c6_2");
    case Id_register::id_aa64mmfr0: return READ_SYSREG("id_aa64mmfr0_el1");
    case Id_register::id_aa64mmfr1: return READ_SYSREG("id_aa64mmfr1_el1");
    case Id_register::id_aa64pfr0: return READ_SYSREG("id_aa64pfr0_el1");
    case Id_register::id_aa64pfr1: return READ_SYSREG("id_aa64pfr1_el1");
    }
  // Reached for a value that matches no enumerator.
  return 0;
}

unsigned long long read_current_el() { return READ_SYSREG("CurrentEL"); }

// The memory clobber stops the compiler, too, from moving accesses across the barrier.
void data_memory_barrier() { asm volatile("dmb ish" ::: "memory"); }

void clean_invalidate_data_line(unsigned long long address)
{
  // The first dsb completes earlier stores before the line is written back; the second waits until
  // the maintenance is done.
  asm volatile("dsb sy\n\tdc civac, %0\n\tdsb sy" : : "r"(address) : "memory");
}

void mask_all_interrupts() { asm volatile("msr daifset, #0xf" ::: "memory"); }

// Comes back if the called code returns; it runs on the current stack and at the current exception
// level.
void call_entry(unsigned long long entry) { reinterpret_cast<void (*)()>(entry)(); }

void halt_forever()
{
  // An event can end a wfe, so the wait is repeated.
  for (;;)
    asm volatile("wfe");
}
