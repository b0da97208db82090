#pragma once

#include "ARCH-arm64/cpu/id_registers.h"

// The processor operations the loader needs. This is the only seam to the hardware's system
// registers: the target implements it with single instructions (and one loop, where a call per
// cache line would cost more than the line's stores), the host build with a fake.

unsigned long long read_id_register(Id_register reg);
// CurrentEL as the register holds it: the exception level in bits 2 and 3.
unsigned long long read_current_el();
// A full data memory barrier, inner shareable.
void data_memory_barrier();
// Cleans and invalidates the data cache line holding `address` to the point of coherency: a
// store before it has reached memory, and the next load from the line comes from memory. Full
// barriers on both sides order it against the accesses around it.
void clean_invalidate_data_line(unsigned long long address);
// The smallest data cache line of the processor in bytes (CTR_EL0's DminLine): a walk in
// steps of it reaches every line of a range.
unsigned long long data_cache_line_size();
// Cleans the data cache line holding `address` to the point of coherency (DC CVAC): memory then
// holds what was written there, for a reader that does not go through this cache.
void clean_data_line(unsigned long long address);
// Writes `value` into every byte of the 64-byte lines from the one at `first` to the one at
// `last` (both 64-byte aligned, inclusive) and cleans each line to the point of coherency right
// behind its stores (DC CVAC): one pass over the memory, with the stores and the cleaning of a
// line in the same loop turn. Only for a processor whose smallest data cache line is 64 bytes.
void fill_and_clean_data_lines64(unsigned long long first, unsigned long long last, unsigned char value);
// Waits for every cache maintenance before it, then invalidates the instruction cache, so the
// next instruction fetched anywhere comes from what was written: DSB SY, IC IALLU, DSB SY, ISB.
void synchronize_instruction_fetch();
// Masks debug, SError, IRQ and FIQ.
void mask_all_interrupts();
// Cleans the data caches by set/way, invalidates the instruction cache and turns MMU and
// caches off at the current exception level. Written in assembly, hence the C name.
extern "C" void disable_caches_and_mmu();
// Calls the secure monitor at EL3 (the SMC calling convention's fast call without arguments)
// with `function` and returns its result. Only where EL3 is implemented: elsewhere the
// instruction is undefined.
long long secure_monitor_call(unsigned function);
// Calls the code at `entry` as a function without arguments.
void call_entry(unsigned long long entry);
[[noreturn]] void halt_forever();
