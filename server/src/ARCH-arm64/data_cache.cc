#include "ARCH-arm64/data_cache.h"

#include "ARCH-arm64/cpu/cpu.h"
#include "memory/region_list.h"

void clean_data_range(unsigned long long begin, unsigned long long end)
{
  unsigned long long line = data_cache_line_size();
  // Stops at the line that holds `end` before stepping past it, which could wrap at the top.
  for (unsigned long long a = begin & ~(line - 1);; a += line)
    {
      clean_data_line(a);
      if (end - a < line)
        return;
    }
}

void make_handoff_visible(const Region_list& regions)
{
  for (const Region& r : regions)
    clean_data_range(r.begin(), r.end());
  synchronize_instruction_fetch();
}
