/*
 * Pairs each option text with the flag bit it sets and, for the three options that carry a value,
 * the record offset passed to `set_value`. Field 0 can mean "no value" because offset 0 holds the
 * record's magic.
 */
#include "handoff/kernel_option_table.h"

#include "handoff/kernel_options.h"

const Kernel_option kernel_option_table[kernel_option_count] = {
  {" -kmemsize", 0x20000, Kernel_options_field::kmemsize},
  {" -tbuf_entries", 0x40000, Kernel_options_field::tbuf_entries},
  {" -out_buf", 0x80000, Kernel_options_field::out_buf},
  {" -wait", 0x1, 0},
  {" -serial_esc", 0x2, 0},
  {" -noserial", 0x4, 0},
  {" -noscreen", 0x8, 0},
  {" -esc", 0x10, 0},
  {" -nozeb", 0x20, 0},
  {" -nohlt", 0x80, 0},
  {" -apic", 0x100, 0},
  {" -loadcnt", 0x200, 0},
  {" -watchdog", 0x400, 0},
  {" -irq0", 0x2000, 0},
  {" -nosfn", 0x8000, 0},
  {" -zeb_never_stop", 0x10000, 0},
};
