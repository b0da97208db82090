#include "fake_hardware.h"

#include "runtime/link_symbols.h"

Fake_hardware fake_hardware;

void reset_fake_hardware() { fake_hardware = Fake_hardware{}; }

unsigned long long read_id_register(Id_register reg)
{
  auto it = fake_hardware.id_registers.find(reg);
  return it == fake_hardware.id_registers.end() ? 0 : it->second;
}

unsigned long long read_current_el() { return fake_hardware.current_el; }
void data_memory_barrier() { ++fake_hardware.barriers; }
void mask_all_interrupts() { fake_hardware.interrupts_masked = true; }
void disable_caches_and_mmu() { fake_hardware.caches_and_mmu_off = true; }
void call_entry(unsigned long long entry) { fake_hardware.entries_called.push_back(entry); }
void halt_forever() { throw Halted{}; }

unsigned long long image_base() { return fake_hardware.image_base; }
unsigned long long loader_code_start() { return fake_hardware.loader_code_start; }
unsigned long long loader_bss_end() { return fake_hardware.loader_bss_end; }
Platform* const* platform_list_begin() { return fake_hardware.platform_list.data(); }
Platform* const* platform_list_end()
{
  return fake_hardware.platform_list.data() + fake_hardware.platform_list.size();
}
unsigned long long cpu_boot_area_start() { return fake_hardware.cpu_boot_start; }
unsigned long long cpu_boot_area_end() { return fake_hardware.cpu_boot_end; }
unsigned long long cpu_boot_area_entry() { return fake_hardware.cpu_boot_entry; }
