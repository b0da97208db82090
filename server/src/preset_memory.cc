#include "preset_memory.h"

#include <assert.h>
#include <stdio.h>

#include "ARCH-arm64/data_cache.h"
#include "efi/efi.h"
#include "memory/memory.h"
#include "memory/region_list.h"

// The kernel's name for the fill byte, as the fill's signature shows it.
typedef unsigned char vq_uint8_t;

// The firmware's free ranges at the time of presetting.
static constexpr unsigned max_free_ranges = 256;
static Region free_ranges[max_free_ranges];

static void verbose_memset(unsigned long begin, unsigned long end, vq_uint8_t value)
{
  assert(begin <= end);
  printf("Presetting memory %16lx - %16lx to '0x%x'\n", begin, end, value);
  // Free memory is in no region, so the hand-off's cleaning does not reach it.
  fill_and_clean_data_range(begin, end, value);
}

// The regions list knows nothing of the firmware, yet the loader still runs on the firmware's
// stack and translation tables, and the boot services are alive. So only the parts of
// [begin, end] that the firmware itself calls free are filled.
static void fill(unsigned long long begin, unsigned long long end, vq_uint8_t value, unsigned free_count)
{
  for (unsigned i = 0; i < free_count; ++i)
    {
      const Region& f = free_ranges[i];
      unsigned long long lo = begin > f.begin() ? begin : f.begin();
      unsigned long long hi = end < f.end() ? end : f.end();
      if (lo <= hi)
        verbose_memset(lo, hi, value);
    }
}

void preset_free_memory(unsigned char value)
{
  unsigned free_count = Efi::conventional_memory(free_ranges, max_free_ranges);

  // The walk relies on the regions list being sorted by begin.
  for (const Region& ram : *mem_manager->ram)
    {
      unsigned long long b = ram.begin();
      bool rest = true;
      for (const Region& q : *mem_manager->regions)
        {
          if (q.end() < b)
            continue;
          if (q.begin() > ram.end())
            break;
          if (b < q.begin())
            fill(b, q.begin() - 1, value, free_count);
          // Stopping here also keeps b from wrapping behind a region that ends at the top.
          if (q.end() >= ram.end())
            {
              rest = false;
              break;
            }
          b = q.end() + 1;
        }
      if (rest)
        fill(b, ram.end(), value, free_count);
    }
}
