#pragma once

#include "ARCH-arm64/cpu/id_registers.h"

// The processor operations the loader needs. This is the only seam to the hardware's system
// registers: the target implements it with single instructions, the host build with a fake.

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
