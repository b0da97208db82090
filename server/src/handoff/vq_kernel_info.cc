#include "handoff/vq_kernel_info.h"

#include <assert.h>
#include <string.h>

void vq_kernel_info_t::set_cpu_id_register(unsigned kip_offset, unsigned long long value)
{
  assert(kip_offset >= Kip_field::cpu_id_block && kip_offset + 8 <= Kip_field::size);
  store_le(at(kip_offset), value);
}

void vq_kernel_info_t::set_platform_name(const char* name)
{
  constexpr unsigned field_size = 16;
  char* field = reinterpret_cast<char*>(at(Kip_field::platform_name));
  strncpy(field, name, field_size - 1);
  field[field_size - 1] = 0;
}
