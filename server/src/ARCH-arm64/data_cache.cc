#include "ARCH-arm64/data_cache.h"

#include <string.h>

#include "ARCH-arm64/cpu/cpu.h"
#include "memory/region_list.h"
#include "platform/platform.h"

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

static void fill_then_clean(unsigned long long begin, unsigned long long end, unsigned char value)
{
  memset(phys_ptr(begin), value, end - begin + 1);
  clean_data_range(begin, end);
}

void fill_and_clean_data_range(unsigned long long begin, unsigned long long end, unsigned char value)
{
  constexpr unsigned long long line = 64;
  // Bytes in front of the first whole line, and behind the last one.
  unsigned long long head = -begin & (line - 1);
  unsigned long long tail = (end + 1) & (line - 1);
  // Other line sizes, and a range without a whole line, take the fill, then the line walk.
  if (data_cache_line_size() != line || end - begin < head + line - 1)
    {
      fill_then_clean(begin, end, value);
      return;
    }
  // At least one whole line lies between the partial ones; neither sum below can wrap.
  unsigned long long first = begin + head;
  unsigned long long last = end - tail - (line - 1);
  if (head)
    fill_then_clean(begin, first - 1, value);
  fill_and_clean_data_lines64(first, last, value);
  if (tail)
    fill_then_clean(last + line, end, value);
}

void make_handoff_visible(const Region_list& regions)
{
  for (const Region& r : regions)
    clean_data_range(r.begin(), r.end());
  synchronize_instruction_fetch();
}
