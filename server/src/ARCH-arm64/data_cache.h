#pragma once

class Region_list;

// The kernel is entered with the data cache as the firmware left it, on most boards on. What the
// loader wrote may then still sit in the cache: a kernel that turns the cache off first, or any
// other reader of memory, would see what was there before, and the instruction fetch may not
// see the code the loader copied. These make the loader's writes reach memory.

// Cleans every data cache line that holds a byte of [begin, end] (inclusive) to the point of
// coherency.
void clean_data_range(unsigned long long begin, unsigned long long end);
// Fills [begin, end] (inclusive) with `value` and cleans every line that holds a byte of it to
// the point of coherency, as a fill followed by clean_data_range would, but where the lines are
// 64 bytes in one pass: each whole line cleaned right behind its stores.
void fill_and_clean_data_range(unsigned long long begin, unsigned long long end, unsigned char value);
// Cleans every region of `regions`, then waits for the cleaning and invalidates the instruction
// cache. The last step before the kernel's entry: nothing may be written behind it.
void make_handoff_visible(const Region_list& regions);
