/*
 * Replaces the processor, linker and physical-memory functions the loader calls with ones that act
 * on the global `fake_hardware`. Cache maintenance and the kernel's entry go to `cpu_steps`, while
 * memory and register accesses go to `phys_accesses`, so order can be checked within each log.
 * 64-bit accesses use a store of words with an optional cache in front; narrower ones use a
 * separate store of registers. Calls that would not come back on the target return or throw here,
 * so that the test goes on.
 */
#include "fake_hardware.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "drivers/phys_memory.h"
#include "platform/platform.h"
#include "runtime/link_symbols.h"

Fake_hardware fake_hardware;

// In place rather than by assignment from a fresh one, which moved each member across: the fuzz
// targets reset the hardware for every run.
void reset_fake_hardware()
{
  // References and iterators into the old members are invalid after this, though the object's own
  // address stays the same.
  fake_hardware.~Fake_hardware();
  new (&fake_hardware) Fake_hardware;
}

unsigned long long read_id_register(Id_register reg)
{
  // A register the test has not set reads as 0 and is not added to the map.
  auto it = fake_hardware.id_registers.find(reg);
  return it == fake_hardware.id_registers.end() ? 0 : it->second;
}

unsigned long long read_current_el() { return fake_hardware.current_el; }
void data_memory_barrier() { ++fake_hardware.barriers; }
void mask_all_interrupts() { fake_hardware.interrupts_masked = true; }
void disable_caches_and_mmu() { fake_hardware.caches_and_mmu_off = true; }
void call_entry(unsigned long long entry)
{
  fake_hardware.entries_called.push_back(entry);
  fake_hardware.cpu_steps.push_back({Cpu_step::entry, entry, entry});
  // Runs last, so the entry is already logged if the callback throws to end the run.
  if (fake_hardware.on_entry)
    fake_hardware.on_entry(entry);
}

unsigned long long data_cache_line_size() { return fake_hardware.data_cache_line; }

void clean_data_line(unsigned long long address)
{
  std::vector<Cpu_step>& steps = fake_hardware.cpu_steps;
  unsigned long long last = address + fake_hardware.data_cache_line - 1;
  // `end` is inclusive. With 64-byte lines, cleaning 0x1000 gives [0x1000, 0x103f], and 0x1040
  // then extends it to 0x107f. Cleaning 0x1000 again, or going downwards, starts a new step.
  if (!steps.empty() && steps.back().kind == Cpu_step::clean && steps.back().end + 1 == address)
    steps.back().end = last;
  else
    steps.push_back({Cpu_step::clean, address, last});
}

// The target's loop, line by line: the stores through the loader's view of the memory, then the
// line's clean, which the log joins with its neighbours as for clean_data_line alone.
void fill_and_clean_data_lines64(unsigned long long first, unsigned long long last, unsigned char value)
{
  // `last` is the address of the final line, not the end of the range: 0x1000 to 0x1080 fills
  // three lines, 192 bytes.
  if (fake_hardware.data_cache_line != 64 || first % 64 || last % 64 || last < first)
    throw std::invalid_argument("fill_and_clean_data_lines64: not a run of 64-byte lines");
  for (unsigned long long a = first;; a += 64)
    {
      std::memset(phys_ptr(a), value, 64);
      clean_data_line(a);
      // Tested after the work, so `first == last` still fills one line, and the loop ends before
      // `a` could overflow on the topmost line of the address space.
      if (a == last)
        return;
    }
}

void synchronize_instruction_fetch() { fake_hardware.cpu_steps.push_back({Cpu_step::invalidate, 0, 0}); }
long long secure_monitor_call(unsigned function)
{
  // The access count places the call within the other log: a count of 3 means that it came after
  // the third access and before the fourth.
  fake_hardware.monitor_calls.push_back({function, fake_hardware.phys_accesses.size()});
  return fake_hardware.monitor_result;
}
void halt_forever() { throw Halted{}; }

unsigned long long image_base() { return fake_hardware.image_base; }
unsigned long long loader_bss_end() { return fake_hardware.loader_bss_end; }
Platform* const* platform_list_begin() { return fake_hardware.platform_list.data(); }
Platform* const* platform_list_end()
{
  return fake_hardware.platform_list.data() + fake_hardware.platform_list.size();
}
unsigned long long cpu_boot_area_start() { return fake_hardware.cpu_boot_start; }
unsigned long long cpu_boot_area_end() { return fake_hardware.cpu_boot_end; }
unsigned long long cpu_boot_area_entry() { return fake_hardware.cpu_boot_entry; }

static unsigned long long phys_word_address(unsigned long long address)
{
  // The mask works only for a power of two. With a wrap of 0x1000, both 0x1000 and 0x2000 map to
  // word 0.
  return fake_hardware.phys_wrap ? address & (fake_hardware.phys_wrap - 1) : address;
}

static unsigned long long memory_word(unsigned long long address)
{
  auto it = fake_hardware.phys_words.find(phys_word_address(address));
  return it == fake_hardware.phys_words.end() ? fake_hardware.phys_unwritten : it->second;
}

unsigned long long phys_read64(unsigned long long address)
{
  unsigned long long value = memory_word(address);
  // `emplace` keeps a line that is already cached and otherwise fills it from memory. With a wrap
  // of 0x1000, a write to 0x1000 stays in its line, so a read of 0x2000 still gets the old word
  // until 0x1000 is cleaned. If 0x2000 was read before that, its own line must be dropped as well.
  if (fake_hardware.phys_write_back_cache)
    value = fake_hardware.phys_cache.emplace(address, value).first->second;
  fake_hardware.phys_accesses.push_back({false, 64, address, value});
  return value;
}

void phys_write64(unsigned long long address, unsigned long long value)
{
  if (fake_hardware.phys_write_back_cache)
    fake_hardware.phys_cache[address] = value;
  else
    fake_hardware.phys_words[phys_word_address(address)] = value;
  fake_hardware.phys_accesses.push_back({true, 64, address, value});
}

void clean_invalidate_data_line(unsigned long long address)
{
  auto line = fake_hardware.phys_cache.find(address);
  if (line != fake_hardware.phys_cache.end())
    {
      // Lines carry no dirty mark, so one that was only read is written back too. The cache is
      // searched by the address as used, the memory by the wrapped one.
      fake_hardware.phys_words[phys_word_address(address)] = line->second;
      fake_hardware.phys_cache.erase(line);
    }
  fake_hardware.phys_accesses.push_back(Phys_access::clean_invalidate_line(address));
}

// Registers are found by exact address: a 32-bit write to 0x100 is not visible to an 8-bit read of
// 0x101.
static unsigned read_register(unsigned width, unsigned long long address)
{
  auto it = fake_hardware.phys_registers.find(address);
  unsigned value = it == fake_hardware.phys_registers.end() ? 0 : it->second;
  fake_hardware.phys_accesses.push_back({false, width, address, value});
  return value;
}

static void write_register(unsigned width, unsigned long long address, unsigned value)
{
  fake_hardware.phys_registers[address] = value;
  fake_hardware.phys_accesses.push_back({true, width, address, value});
  // The value is stored before the callback runs, so a simulated device can replace it in
  // `phys_registers` and the next read returns the device's answer.
  if (fake_hardware.on_register_write)
    fake_hardware.on_register_write(address, value);
}

unsigned char phys_read8(unsigned long long address) { return static_cast<unsigned char>(read_register(8, address)); }
unsigned short phys_read16(unsigned long long address) { return static_cast<unsigned short>(read_register(16, address)); }
unsigned phys_read32(unsigned long long address) { return read_register(32, address); }
void phys_write8(unsigned long long address, unsigned char value) { write_register(8, address, value); }
void phys_write16(unsigned long long address, unsigned short value) { write_register(16, address, value); }
void phys_write32(unsigned long long address, unsigned value) { write_register(32, address, value); }
