/*
 * Stores a 64-bit CPU ID register value, little-endian, at a range-checked KIP offset.
 */
#include "vq_kernel_info.h"

#include <assert.h>

void vq_kernel_info_t::set_cpu_id_register(unsigned kip_offset, unsigned long long value)
{
  assert(kip_offset >= Kip_field::cpu_id_block && kip_offset + 8 <= Kip_field::size);
  store_le(at(kip_offset), value);
}
