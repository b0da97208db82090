#include "module_sorter.h"

#include "boot_modules.h"
#include "fatal.h"

void Module_sorter::insert(const Boot_modules& modules, unsigned index)
{
  if (count == capacity)
    panic("too much modules for module sorter");

  unsigned pos = 0;
  // The sorter compares the places the modules have now, before any of them moves; `flag`
  // false tells the list that only the start address is wanted.
  while (pos < count && modules.module(indices[pos], false).start <= modules.module(index, false).start)
    ++pos;
  for (unsigned k = count; k > pos; --k)
    indices[k] = indices[k - 1];
  indices[pos] = static_cast<unsigned short>(index);
  ++count;
}
