#include "memory/memory.h"

#include <stdio.h>

#include "memory/firmware_guard.h"
#include "memory/region_list.h"
#include "platform/platform.h"
#include "runtime/link_symbols.h"

const char module_region_name[] = ".Module";
const char ram_region_name[] = ".ram";

static Region region_storage[300];
static Region ram_storage[32];
static Region_list regions_list;
static Region_list ram_list;
static Firmware_guard firmware_memory;
static Memory memory = {&ram_list, &regions_list, nullptr, &firmware_memory};

Memory* mem_manager = &memory;

template <unsigned N>
static void init_list(Region_list& list, Region (&storage)[N], const char* name,
                      unsigned long long size_limit)
{
  list.init(storage, storage + N, name, size_limit);
}

void init_regions_list()
{
  init_list(regions_list, region_storage, "regions", Region_list::no_limit);
  firmware_memory.clear();
}

void init_ram_list(unsigned long long size_limit) { init_list(ram_list, ram_storage, "RAM", size_limit); }

unsigned long long Memory::find_free_ram(unsigned long long size, unsigned long long min,
                                         unsigned long long max, unsigned align_bits, int node)
{
  // 0 stands for "nothing found", so the search never starts below 8.
  unsigned long long lo = min > 8 ? min : 8;
  for (const Region& p : *ram)
    {
      if (lo >= p.end() || max <= p.begin())
        continue;
      if (p.begin() > lo)
        lo = p.begin();
      Region block(lo, max < p.end() ? max : p.end(), "ram for modules", Gap);
      if (accept_block && !accept_block(block, node))
        continue;
      unsigned long long a = free_outside_firmware(block, size, align_bits);
      if (a)
        return a;
    }
  return 0;
}

// When the lowest fit touches a firmware range, so does every fit that starts no higher than
// that range's end: the search goes on behind the range and still finds the lowest fit.
unsigned long long Memory::free_outside_firmware(Region block, unsigned long long size,
                                                 unsigned align_bits)
{
  for (;;)
    {
      unsigned long long a = regions->find_free(block, size, align_bits);
      if (!a)
        return 0;
      const Firmware_guard::Range* f = firmware->find(a, a + size - 1);
      if (!f)
        return a;
      if (f->end >= block.end())
        return 0;
      block.begin(f->end + 1);
    }
}

Region* Memory::find_conflict(const Region& r)
{
  Region* p = regions->find(r);
  while (p && p->name() == module_region_name)
    p = regions->find(r, p + 1);
  return p;
}

void Memory::dump_ram(bool total)
{
  unsigned long long sum = 0;
  for (const Region& p : *ram)
    {
      printf("  RAM: %016llx - %016llx: %lldkB\n", p.begin(), p.end(), p.size() >> 10);
      sum += p.size();
    }
  if (total)
    printf("  Total RAM: %lldMB\n", sum >> 20);
}

Region loader_region()
{
  // From the image's first byte: its headers are the firmware's record of the running image.
  unsigned long long start = current_platform->to_phys(image_base());
  unsigned long long end = current_platform->to_phys(loader_bss_end());
  return Region::start_size(start, end - start, ".quillmark", Boot);
}
