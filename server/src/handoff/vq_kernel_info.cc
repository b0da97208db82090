/*
 * Writes the platform name and the processor id registers within their fields' bounds.
 */
#include "handoff/vq_kernel_info.h"

#include <assert.h>
#include <string.h>

void vq_kernel_info_t::set_cpu_id_register(unsigned kip_offset, unsigned long long value)
{
  assert(kip_offset >= Kip_field::cpu_id_block && kip_offset + 8 <= Kip_field::size
         && kip_offset % 8 == 0);
  // Offset 512 selects element (512 - 504) / 8 = 1.
  cpu_id_block[(kip_offset - Kip_field::cpu_id_block) / 8] = value;
}

void vq_kernel_info_t::set_platform_name(const char* name)
{
  strncpy(platform_name, name, sizeof platform_name - 1);
  // `strncpy` adds no NUL to a name of 15 or more characters.
  platform_name[sizeof platform_name - 1] = 0;
}
