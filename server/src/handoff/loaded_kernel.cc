/*
 * Classifies a physical range against the `Kern` entries of `mem_manager->regions`, which must
 * therefore be filled in first. The two public functions differ in their reaction: one reports and
 * returns false, the other stops the run.
 */
#include "handoff/loaded_kernel.h"

#include <stdio.h>

#include "console/fatal.h"
#include "handoff/vq_kernel_info.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "platform/platform.h"

namespace {

enum class Placement
{
  inside,
  partly_outside,
  outside,
};

Placement placement(unsigned long long address, unsigned long long size)
{
  // A range that wraps past the top of the address space has no place in any segment.
  if (!size || address + (size - 1) < address)
    return Placement::outside;
  Region record(address, address + (size - 1));
  // A partial overlap is only remembered, since a later entry may still contain the whole range. A
  // range spanning two adjacent entries, contained in neither, ends up as partly outside.
  Placement found = Placement::outside;
  for (const Region& r : *mem_manager->regions)
    if (r.type() == Kern && r.contains(record))
      return Placement::inside;
    else if (r.type() == Kern && r.overlaps(record))
      found = Placement::partly_outside;
  return found;
}

const char* outside_text(Placement p)
{
  return p == Placement::partly_outside ? "partly outside" : "outside";
}

} // namespace

bool lies_in_loaded_kernel(const char* what, unsigned long long address, unsigned long long size)
{
  Placement p = placement(address, size);
  if (p == Placement::inside)
    return true;
  printf("  %s at %llx lies %s the loaded kernel, not used\n", what, address, outside_text(p));
  return false;
}

void check_kip_write(const vq_kernel_info_t* kip, const char* what, const void* at,
                     unsigned long long size)
{
  // An empty write touches no byte; without this return `placement` would call it outside and stop
  // the run.
  if (size == 0)
    return;
  unsigned long long address = phys_of(at);
  Placement p = placement(address, size);
  if (p != Placement::inside)
    panic("Kernel info page of node %u: %s at %llx - %llx lie %s the loaded kernel",
          unsigned{kip->node}, what, address, address + (size - 1), outside_text(p));
}
