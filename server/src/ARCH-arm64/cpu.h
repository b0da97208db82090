#pragma once

// The processor operations the loader needs. This is the only seam to the hardware's system
// registers: the target implements it with single instructions, the host build with a fake.

enum class Id_register
{
  midr, mpidr, revidr,
  id_pfr0, id_pfr1, id_dfr0, id_afr0,
  id_mmfr0, id_mmfr1, id_mmfr2, id_mmfr3,
  id_isar0, id_isar1, id_isar2, id_isar3, id_isar4, id_isar5, id_isar6,
  id_aa64dfr0, id_aa64dfr1, id_aa64isar0, id_aa64isar1, id_aa64isar2,
  id_aa64mmfr0, id_aa64mmfr1, id_aa64pfr0, id_aa64pfr1,
};

unsigned long long read_id_register(Id_register reg);
// CurrentEL as the register holds it: the exception level in bits 2 and 3.
unsigned long long read_current_el();
// A full data memory barrier, inner shareable.
void data_memory_barrier();
// Cleans and invalidates the data cache line holding `address` to the point of coherency: a
// store before it has reached memory, and the next load from the line comes from memory. Full
// barriers on both sides order it against the accesses around it.
void clean_invalidate_data_line(unsigned long long address);
// Masks debug, SError, IRQ and FIQ.
void mask_all_interrupts();
// Cleans the data caches by set/way, invalidates the instruction cache and turns MMU and
// caches off at the current exception level. Written in assembly, hence the C name.
extern "C" void disable_caches_and_mmu();
// Calls the code at `entry` as a function without arguments.
void call_entry(unsigned long long entry);
[[noreturn]] void halt_forever();
