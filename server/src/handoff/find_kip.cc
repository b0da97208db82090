#include "handoff/find_kip.h"

#include <stdio.h>

#include "console/fatal.h"
#include "elf/elf_segments.h"
#include "handoff/loaded_kernel.h"
#include "handoff/vq_kernel_info.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "platform/platform.h"
#include "util/le_bytes.h"
#include "util/round_up.h"

static const char kip_what[] = "kernel info page";

// The KIP segment holds one KIP per node, one every page; the walk stops at the first
// candidate that is not inside the loaded kernel.
static vq_kernel_info_t* kip_in_segment(unsigned long long address, unsigned long long size,
                                        unsigned node)
{
  while (size >= Kip_field::size)
    {
      if (!lies_in_loaded_kernel(kip_what, address, Kip_field::size))
        return nullptr;
      vq_kernel_info_t* kip = phys_ptr<vq_kernel_info_t>(address);
      if (kip->node == node)
        {
          printf("  found node %u kernel info page (via ELF) at %p\n", node,
                 reinterpret_cast<void*>(address));
          return kip;
        }
      if (size < page_size)
        break;
      address += page_size;
      size -= page_size;
    }
  return nullptr;
}

// Whether the page at p inside the kernel segment r begins with the KIP magic.
static bool has_kip_magic(const Region& r, unsigned long long p)
{
  return r.end() - p >= 3 &&
         load_le<unsigned>(phys_ptr(p)) == vq_kernel_info_t::magic_value;
}

// A kernel without a KIP segment: the first page of its memory that begins with the magic.
static vq_kernel_info_t* kip_by_magic()
{
  for (const Region& r : *mem_manager->regions)
    {
      if (r.type() != Kern)
        continue;
      // Rounding up to the first page may leave the address space; the walk then stops at once.
      for (unsigned long long p = round_up(r.begin(), page_size);
           p >= r.begin() && p < r.end(); p += page_size)
        {
          if (has_kip_magic(r, p) && lies_in_loaded_kernel(kip_what, p, Kip_field::size))
            {
              printf("  found kernel info page at %lx\n", static_cast<unsigned long>(p));
              return phys_ptr<vq_kernel_info_t>(p);
            }
          if (r.end() - p < page_size)
            break;
        }
    }
  panic("could not find kernel info page, maybe your kernel is too old");
}

vq_kernel_info_t* find_kip(const Module& kernel, unsigned long long kernel_offset, unsigned node)
{
  unsigned long long paddr, memsz;
  if (find_segment(kernel, Segment_kind::kernel_info, paddr, memsz) == 1)
    return kip_in_segment(kernel_offset + paddr, memsz, node);
  return kip_by_magic();
}
