#include "modules/module_sorter.h"

#include <string.h>

#include "console/fatal.h"
#include "modules/boot_modules.h"

void Module_sorter::insert(const Boot_modules& modules, unsigned index)
{
  if (count == capacity)
    panic("too much modules for module sorter");

  // The place the module has now, before any module moves.
  unsigned long long start = modules.module(index, false).start;

  // The first position whose start lies above: a binary search over the sorted starts.
  unsigned lo = 0, hi = count;
  while (lo < hi)
    {
      unsigned mid = lo + (hi - lo) / 2;
      if (starts[mid] <= start)
        lo = mid + 1;
      else
        hi = mid;
    }
  memmove(&indices[lo + 1], &indices[lo], (count - lo) * sizeof indices[0]);
  memmove(&starts[lo + 1], &starts[lo], (count - lo) * sizeof starts[0]);
  indices[lo] = static_cast<unsigned short>(index);
  starts[lo] = start;
  ++count;
}
