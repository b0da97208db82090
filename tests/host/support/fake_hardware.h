#pragma once

#include <map>
#include <vector>

#include "ARCH-arm64/cpu.h"

class Platform;

// What the host build puts behind the processor and linker seams. Tests set and read it;
// `reset_fake_hardware` restores the defaults.
struct Fake_hardware
{
  std::map<Id_register, unsigned long long> id_registers;
  unsigned long long current_el = 1 << 2;
  unsigned barriers = 0;
  bool interrupts_masked = false;
  bool caches_and_mmu_off = false;
  std::vector<unsigned long long> entries_called;

  unsigned long long image_base = 0;
  unsigned long long loader_code_start = 0;
  unsigned long long loader_bss_end = 0;
  std::vector<Platform*> platform_list;
  unsigned long long cpu_boot_start = 0;
  unsigned long long cpu_boot_end = 0;
  unsigned long long cpu_boot_entry = 0;
};

extern Fake_hardware fake_hardware;
void reset_fake_hardware();

// Thrown where the target would spin forever, so that a test gets control back.
struct Halted
{
};
