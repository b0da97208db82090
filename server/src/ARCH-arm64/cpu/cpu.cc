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

void mask_all_interrupts() { asm volatile("msr daifset, #0xf" ::: "memory"); }

void call_entry(unsigned long long entry) { reinterpret_cast<void (*)()>(entry)(); }

void halt_forever()
{
  for (;;)
    asm volatile("wfe");
}
