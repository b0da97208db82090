#include "ARCH-arm64/platform_arm.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "ARCH-arm64/cpu/cpu.h"
#include "console/fatal.h"
#include "handoff/kernel_options.h"
#include "handoff/kip_strings.h"
#include "handoff/vq_kernel_info.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "runtime/link_symbols.h"

namespace {
struct Id_slot
{
  Id_register reg;
  unsigned kip_offset;
};

constexpr Id_slot id_slots[] = {
#define QM_ID_SLOT(name, sysreg, kip_offset) {Id_register::name, kip_offset},
  QM_ID_REGISTERS(QM_ID_SLOT)
#undef QM_ID_SLOT
};

// CurrentEL holds the level in bits 2 and 3; bit 3 is set in EL2 and EL3.
constexpr unsigned long long current_el_2_or_3 = 1 << 3;
}

void Platform_arm::detect_kernel_type(vq_kernel_info_t* kip)
{
  Kip_strings strings(kip);
  for (char* feature = strings.features(); feature != strings.end(); feature = Kip_strings::next(feature))
    if (!strcmp(feature, "arm:hyp"))
      {
        kernel_type = EL_Support::EL2;
        return;
      }
  kernel_type = EL_Support::EL1;
}

void Platform_arm::setup_kernel_config(vq_kernel_info_t* kip)
{
  detect_kernel_type(kip);
  for (const Id_slot& slot : id_slots)
    kip->set_cpu_id_register(slot.kip_offset, read_id_register(slot.reg));

  assert(kernel_type != EL_Support::Unknown);
  if (kernel_type == EL_Support::EL1)
    return;
  // The loader never changes the exception level, so an EL2 kernel needs a loader in EL2.
  if (!(read_current_el() & current_el_2_or_3))
    panic("Kernel requires EL2 (virtualization) but running in EL1.");
}

void Platform_arm::reboot() { halt_forever(); }

void Platform_arm::setup_kernel_options(Kernel_options* opts)
{
  data_memory_barrier();
  opts->cpu_boot_address = cpu_boot_area_entry();
}

void Platform_arm::reserve_cpu_boot()
{
  unsigned long long start = cpu_boot_area_start();
  if (!start)
    return;
  // The area may lie inside memory already entered; the kernel is told about it either way.
  mem_manager->regions->add(
    Region::start_size(start, cpu_boot_area_end() - start, ".cpu_boot", Root), true);
}

void Platform_arm::boot_kernel(unsigned long long entry)
{
  call_entry(entry);
  exit(-100);
}
