#pragma once

#include <map>
#include <vector>

#include "ARCH-arm64/cpu.h"

class Platform;

// One access through the physical-memory seam.
struct Phys_access
{
  bool write;
  unsigned width; // in bits
  unsigned long long address;
  unsigned long long value;
  bool operator==(const Phys_access& o) const
  {
    return write == o.write && width == o.width && address == o.address && value == o.value;
  }
};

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

  // Physical memory as 64-bit words; a word never written reads as `phys_unwritten`. With a
  // `phys_wrap` other than 0, the memory is that many bytes (a power of two) and repeats
  // through the address space, as a small RAM aliases on the board. 32-bit writes go to
  // device registers and are only logged.
  std::map<unsigned long long, unsigned long long> phys_words;
  unsigned long long phys_wrap = 0;
  unsigned long long phys_unwritten = 0x5a5a5a5a5a5a5a5aull;
  std::vector<Phys_access> phys_accesses;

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
