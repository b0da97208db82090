#include "modules/module_packing.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console/fatal.h"
#include "memory/firmware_guard.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_modules.h"
#include "modules/module_sorter.h"
#include "platform/platform.h"
#include "util/round_up.h"

static unsigned long long slot_size(const Module& m) { return round_up(m.end - m.start, page_size); }

static Module_sorter module_sorter;

[[noreturn]] static void no_room_for_modules(unsigned long long total, unsigned long mod_addr)
{
  printf("fatal: could not find free RAM region for modules\n"
         "       need %lx bytes above %lx\n",
         static_cast<unsigned long>(total), mod_addr);
  mem_manager->ram->dump();
  mem_manager->regions->dump();
  mem_manager->firmware->dump();
  exit(5);
}

void Boot_modules::move_modules(unsigned long mod_addr)
{
  // The places in the image that `reserve` entered; the modules are about to leave them.
  mem_manager->regions->remove_named(module_region_name);

  unsigned n = num_modules();
  printf("  Moving up to %d modules behind %lx\n", static_cast<int>(n), mod_addr);

  unsigned long long total = 0;
  for (unsigned i = 0; i < n; ++i)
    total += slot_size(module(i));

  unsigned long long t = mem_manager->find_free_ram(total, mod_addr, ~0ull, page_shift);
  if (!t)
    no_room_for_modules(total, mod_addr);

  module_sorter.clear();
  for (unsigned i = 0; i < n; ++i)
    module_sorter.insert(*this, i);

  // The modules in front of the split lie at or below their targets: they move up, the highest
  // first, so that none lands on one that has not moved yet. The rest move down, the lowest first.
  unsigned j = 0;
  for (; j < n; ++j)
    {
      Module m = module(module_sorter[j]);
      if (t < m.start)
        break;
      t += slot_size(m);
    }

  unsigned long long u = t;
  for (unsigned k = j; k-- > 0;)
    {
      u -= slot_size(module(module_sorter[k]));
      move_module(module_sorter[k], u);
    }

  for (unsigned k = j; k < n; ++k)
    {
      unsigned long long slot = slot_size(module(module_sorter[k]));
      move_module(module_sorter[k], t);
      t += slot;
    }
}

void refuse_empty_modules(const Boot_modules& modules)
{
  for (unsigned i = 0; i < modules.num_modules(); ++i)
    {
      Module m = modules.module(i);
      if (m.end == m.start)
        panic("Module %hu '%s' empty, modules must not have zero size.", static_cast<unsigned short>(i),
              m.name);
    }
}

void move_module_contents(unsigned index, unsigned long long dest, unsigned long long src,
                          unsigned long size)
{
  Region target = Region::start_size(dest, size, module_region_name, Root);
  if (src != dest)
    {
      unsigned char* d = phys_ptr(dest);
      const unsigned char* s = phys_ptr(src);

      printf("  moving module %02d { %lx-%lx } -> { %lx-%lx } [%ld]\n", static_cast<int>(index),
             static_cast<unsigned long>(src), static_cast<unsigned long>(src + size - 1),
             static_cast<unsigned long>(dest), static_cast<unsigned long>(dest + size - 1),
             static_cast<long>(size));

      if (!mem_manager->ram->contains(target))
        panic("Panic: Would move outside of RAM");
      if (Region* r = mem_manager->regions->find(target))
        {
          printf("ERROR: module target [%p-%p) overlaps\n", reinterpret_cast<void*>(dest),
                 reinterpret_cast<void*>(dest + size - 1));
          r->dump();
          mem_manager->regions->dump();
          panic("cannot move module");
        }
      // The zero fill reaches the end of the slot's last page.
      unsigned long long slot_last = round_up(dest + size, page_size) - 1;
      if (const Firmware_guard::Range* f = mem_manager->firmware->find(dest, slot_last))
        panic("Module %02d target %llx - %llx would overwrite firmware memory %llx - %llx (%s)",
              static_cast<int>(index), dest, slot_last, f->begin, f->end,
              efi_memory_type_name(f->type));

      memmove(d, s, size);
      // The rest of the last page is the module's too: nothing else is packed into it.
      unsigned long long copy_end = reinterpret_cast<unsigned long long>(d + size);
      memset(d + size, 0, round_up(copy_end, page_size) - copy_end);
    }
  mem_manager->regions->add_contents(target);
}
