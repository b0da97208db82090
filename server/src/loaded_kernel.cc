/*
 * Searches the regions list for one `Kern` entry that holds a whole record.
 */
#include "loaded_kernel.h"

#include <stdio.h>

#include "memory.h"
#include "region_list.h"

bool lies_in_loaded_kernel(const char* what, unsigned long long address, unsigned long long size)
{
  // Empty ranges and ranges wrapping past the top address skip the search and are refused.
  if (size && address + (size - 1) >= address)
    {
      Region record(address, address + (size - 1));
      for (const Region& r : *mem_manager->regions)
        if (r.type() == Kern && r.contains(record))
          return true;
    }
  printf("  %s at %llx lies partly outside the loaded kernel, not used\n", what, address);
  return false;
}
