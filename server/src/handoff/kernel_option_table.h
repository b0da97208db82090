#pragma once

// An option of the kernel's command line that the loader turns into the kernel options record.
// The texts begin with a blank, so an option counts only where a blank precedes it.
struct Kernel_option
{
  const char* text;
  unsigned flag;
  // The u32 field that takes the option's value; 0 for options without a value.
  unsigned field;
};

constexpr unsigned kernel_option_count = 16;
extern const Kernel_option kernel_option_table[kernel_option_count];
