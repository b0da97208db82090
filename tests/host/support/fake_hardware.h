#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "ARCH-arm64/cpu/cpu.h"

class Platform;

// One access through the physical-memory seam, or the cleaning and invalidation of the data
// cache line at `address`, which the log keeps in order among them.
struct Phys_access
{
  bool write;
  unsigned width; // in bits
  unsigned long long address;
  unsigned long long value;
  bool clean_invalidate = false;

  static Phys_access clean_invalidate_line(unsigned long long address)
  {
    return {false, 0, address, 0, true};
  }
  bool operator==(const Phys_access& o) const
  {
    return write == o.write && width == o.width && address == o.address && value == o.value
           && clean_invalidate == o.clean_invalidate;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Phys_access& a)
{
  if (a.clean_invalidate)
    return os << "clean_invalidate(0x" << std::hex << a.address << ")" << std::dec;
  return os << (a.write ? "write" : "read") << a.width << "(0x" << std::hex << a.address << ") = 0x"
            << a.value << std::dec;
}

// One step of the processor's cache maintenance, or the kernel's entry, in the order they came.
// Cleaned lines that follow each other make one `clean` of [begin, end].
struct Cpu_step
{
  enum Kind
  {
    clean,
    invalidate, // the wait for the cleaning and the instruction cache's invalidation
    entry, // `begin` is the entry address
  } kind;
  unsigned long long begin, end;

  bool operator==(const Cpu_step& o) const { return kind == o.kind && begin == o.begin && end == o.end; }
};

inline std::ostream& operator<<(std::ostream& os, const Cpu_step& s)
{
  static const char* const names[] = {"clean", "invalidate", "entry"};
  return os << names[s.kind] << "(0x" << std::hex << s.begin << ", 0x" << s.end << ")" << std::dec;
}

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
  unsigned long long data_cache_line = 64;
  std::vector<Cpu_step> cpu_steps;
  // Each secure monitor call: its function and how many physical accesses came before it.
  struct Monitor_call
  {
    unsigned function;
    size_t phys_accesses_before;
    bool operator==(const Monitor_call& o) const
    {
      return function == o.function && phys_accesses_before == o.phys_accesses_before;
    }
  };
  std::vector<Monitor_call> monitor_calls;
  // What a secure monitor call returns; the target's call does not return when it resets.
  long long monitor_result = -1;

  // Behind the physical-access seam, two separate stores: RAM as 64-bit words, where a word
  // never written reads as `phys_unwritten` and, with a `phys_wrap` other than 0, the memory is
  // that many bytes (a power of two) repeating through the address space, as a small RAM
  // aliases on the board; and device registers for the narrower accesses, one value per
  // address, reading 0 until written. Every access is logged in order.
  std::map<unsigned long long, unsigned long long> phys_words;
  // With `phys_write_back_cache`, RAM words pass through a write-back cache of one word per
  // line, keyed by the address used: an alias has a line of its own. Writes stay in the cache
  // and reads are answered from it, until `clean_invalidate_data_line` writes the line back
  // and drops it.
  bool phys_write_back_cache = false;
  std::map<unsigned long long, unsigned long long> phys_cache;
  unsigned long long phys_wrap = 0;
  unsigned long long phys_unwritten = 0x5a5a5a5a5a5a5a5aull;
  std::map<unsigned long long, unsigned> phys_registers;
  std::vector<Phys_access> phys_accesses;
  // Called with every device register write after it is logged, as a device sees it.
  std::function<void(unsigned long long address, unsigned value)> on_register_write;
  // Called where the processor jumps to the kernel, after the entry is recorded; a simulated
  // machine ends the run there.
  std::function<void(unsigned long long entry)> on_entry;

  unsigned long long image_base = 0;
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
