/*
 * Holds the flag bits shared by all nodes' records and writes single option values by byte offset.
 */
#include "handoff/kernel_options.h"

#include <assert.h>

#include "util/le_bytes.h"

unsigned kernel_options_flags;

void Kernel_options::set_value(unsigned offset, unsigned value)
{
  assert(offset >= Kernel_options_field::kmemsize && offset + 4 <= Kernel_options_field::size);
  store_le(reinterpret_cast<unsigned char*>(this) + offset, value);
}
