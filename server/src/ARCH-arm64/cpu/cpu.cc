#include "ARCH-arm64/cpu/cpu.h"

#define READ_SYSREG(name)                                                                        \
  [] {                                                                                           \
    unsigned long long v;                                                                        \
    asm volatile("mrs %0, " name : "=r"(v));                                                     \
    return v;                                                                                    \
  }()

unsigned long long read_id_register(Id_register reg)
{
  switch (reg)
    {
#define QM_READ_ID_REGISTER(name, sysreg, kip_offset)                                            \
  case Id_register::name: return READ_SYSREG(sysreg);
      QM_ID_REGISTERS(QM_READ_ID_REGISTER)
#undef QM_READ_ID_REGISTER
    }
  return 0;
}

unsigned long long read_current_el() { return READ_SYSREG("CurrentEL"); }

void data_memory_barrier() { asm volatile("dmb ish" ::: "memory"); }

void clean_invalidate_data_line(unsigned long long address)
{
  asm volatile("dsb sy\n\tdc civac, %0\n\tdsb sy" : : "r"(address) : "memory");
}

unsigned long long data_cache_line_size()
{
  // DminLine, bits 16 to 19: log2 of the line's number of 4-byte words.
  return 4ull << ((READ_SYSREG("ctr_el0") >> 16) & 0xf);
}

void clean_data_line(unsigned long long address)
{
  asm volatile("dc cvac, %0" : : "r"(address) : "memory");
}

void fill_and_clean_data_lines64(unsigned long long first, unsigned long long last, unsigned char value)
{
  // On write-back memory, where the firmware runs the loader, a DC by address is ordered behind
  // the stores to its own line without a barrier. The compare comes before the step, so a last
  // line at the top of the address space ends the loop without wrapping.
  asm volatile("dup v0.16b, %w2\n"
               "1:\tstp q0, q0, [%0]\n\t"
               "stp q0, q0, [%0, #32]\n\t"
               "dc cvac, %0\n\t"
               "cmp %0, %1\n\t"
               "add %0, %0, #64\n\t"
               "b.ne 1b"
               : "+r"(first)
               : "r"(last), "r"(value)
               : "v0", "cc", "memory");
}

void synchronize_instruction_fetch() { asm volatile("dsb sy\n\tic iallu\n\tdsb sy\n\tisb" ::: "memory"); }

void mask_all_interrupts() { asm volatile("msr daifset, #0xf" ::: "memory"); }

long long secure_monitor_call(unsigned function)
{
  register unsigned long long x0 asm("x0") = function;
  // The calling convention lets the monitor change x1 to x17.
  asm volatile("smc #0"
               : "+r"(x0)
               :
               : "x1", "x2", "x3", "x4", "x5", "x6", "x7", "x8", "x9", "x10", "x11", "x12", "x13",
                 "x14", "x15", "x16", "x17", "memory");
  return static_cast<long long>(x0);
}

void call_entry(unsigned long long entry) { reinterpret_cast<void (*)()>(entry)(); }

void halt_forever()
{
  for (;;)
    asm volatile("wfe");
}
