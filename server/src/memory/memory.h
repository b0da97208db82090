#pragma once

#include "memory/region.h"

class Firmware_guard;
class Region_list;

// Region names that must be one pointer wherever they are used: module regions are recognised by
// `module_region_name`, and RAM entries from different sources merge only with one `.ram` name.
extern const char module_region_name[];
extern const char ram_region_name[];

// The RAM list and the regions list together, with the firmware's memory beside them: free
// memory is RAM in no entry of the regions list and outside the firmware's memory.
class Memory
{
public:
  // May refuse a RAM block for a node; null accepts every block.
  using Accept_block = bool (*)(const Region& block, int node);

  // The lowest 2^align_bits-aligned address of `size` free RAM bytes within [min, max], never
  // below 8 and never on firmware memory; 0 if there is none. Node -1 means any node.
  unsigned long long find_free_ram(unsigned long long size, unsigned long long min = 0,
                                   unsigned long long max = ~0ull, unsigned align_bits = 0,
                                   int node = -1);
  // The first entry of the regions list overlapping r that is not a module region, or null.
  Region* find_conflict(const Region& r);
  // Prints the RAM list, and with `total` the sum in MB.
  void dump_ram(bool total);

  Region_list* ram;
  Region_list* regions;
  Accept_block accept_block;
  Firmware_guard* firmware;

private:
  // `find_free` of the regions list inside `block`, passing over firmware memory.
  unsigned long long free_outside_firmware(Region block, unsigned long long size, unsigned align_bits);
};

extern Memory* mem_manager;

// (Re)initialise the two static lists: regions 300 entries, no limits; RAM 32 entries. The
// regions list starts without any firmware memory beside it.
void init_regions_list();
void init_ram_list(unsigned long long size_limit);

// The loader's own image: its code up to the end of its zero-initialised data.
Region loader_region();
