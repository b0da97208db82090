#include "platform/platform.h"

#include <stdlib.h>

#include "ARCH-arm64/cpu.h"
#include "kernel_options.h"
#include "memory.h"
#include "region_list.h"
#include "runtime/link_symbols.h"

Platform* current_platform;

void Platform::reboot() { halt_forever(); }

void Platform::setup_kernel_options(Kernel_options* opts)
{
  data_memory_barrier();
  opts->set_cpu_boot_address(cpu_boot_area_entry());
}

void Platform::reserve_cpu_boot()
{
  unsigned long long start = cpu_boot_area_start();
  if (!start)
    return;
  // The area may lie inside memory already entered; the kernel is told about it either way.
  mem_manager->regions->add(
    Region::start_size(start, cpu_boot_area_end() - start, ".cpu_boot", Root), true);
}

void Platform::boot_kernel(unsigned long long entry)
{
  call_entry(entry);
  exit(-100);
}

void select_platform(Platform* const* first, Platform* const* last)
{
  for (Platform* const* p = first; p != last; ++p)
    if (*p && (*p)->probe())
      {
        current_platform = *p;
        current_platform->init();
        return;
      }
}

void select_platform() { select_platform(platform_list_begin(), platform_list_end()); }

void platform_reboot()
{
  current_platform->reboot();
  halt_forever();
}
