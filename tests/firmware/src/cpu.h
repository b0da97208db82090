/* Access to the system registers of the exception level the firmware was started at.
 * QEMU enters at EL1, or at EL2 with virtualization=on; the firmware never changes level. */
#ifndef CPU_H
#define CPU_H

#include <stdint.h>

#define read_sysreg(name) ({ uint64_t v_; __asm__ volatile("mrs %0, " #name : "=r"(v_)); v_; })
#define write_sysreg(name, v) __asm__ volatile("msr " #name ", %0" :: "r"((uint64_t)(v)) : "memory")

static inline unsigned current_el(void)
{
    return (unsigned)(read_sysreg(CurrentEL) >> 2) & 3;
}

/* Reads or writes register NAME_EL1 or NAME_EL2, whichever belongs to the current level. */
#define read_el_reg(name) (current_el() == 2 ? read_sysreg(name##_el2) : read_sysreg(name##_el1))
#define write_el_reg(name, v) \
    do { if (current_el() == 2) write_sysreg(name##_el2, v); else write_sysreg(name##_el1, v); } while (0)

static inline void isb(void) { __asm__ volatile("isb" ::: "memory"); }
static inline void dsb_sy(void) { __asm__ volatile("dsb sy" ::: "memory"); }

#endif
