#include "modules/mbi.h"

#include <string.h>

#include "console/fatal.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_modules.h"
#include "modules/internal_module.h"
#include "modules/module_packing.h"
#include "platform/platform.h"
#include "util/round_up.h"

static const char mbi_region_name[] = ".mbi_rt";

static unsigned long long round8(unsigned long long n) { return round_up(n, 8); }

// The command lines behind the record array, each NUL-terminated and padded to 8 bytes.
class String_area
{
public:
  String_area(char* virt, unsigned long long phys) : cursor(virt), cursor_phys(phys) {}

  void append(Mbi_module_record* record, const char* text)
  {
    unsigned long long length = strlen(text) + 1;
    memcpy(cursor, text, length);
    record->cmdline = cursor_phys;
    cursor += round8(length);
    cursor_phys += round8(length);
  }

private:
  char* cursor;
  unsigned long long cursor_phys;
};

static unsigned long mbi_size(unsigned num_mods, const Internal_module_list& list)
{
  unsigned long size = Mbi_field::size + Mbi_module_field::size * (num_mods + list.count);
  for (unsigned i = 0; i < num_mods; ++i)
    size += round8(strlen(mod_info_cmdline(mod_info(i))) + 1);
  for (const Internal_module* m = list.first; m; m = m->next)
    size += round8(strlen(m->name) + 1);
  return size;
}

// The block goes to the lowest free pages and is entered at once, before anything else moves.
static unsigned long long allocate_mbi(unsigned long size)
{
  unsigned long pages = round_up(size, page_size);
  unsigned long long block = mem_manager->find_free_ram(pages, 0, ~0ull, page_shift);
  if (!block)
    panic("fatal: could not allocate MBI memory: %lu bytes\n", pages);
  mem_manager->regions->add(Region::start_size(block, pages, mbi_region_name, Root, root_task_subtype));
  return block;
}

// Now that every module lies in its slot, the slots merge into one region for the root task.
static void hand_packed_modules_to_root_task()
{
  for (Region& r : *mem_manager->regions)
    if (r.name() == module_region_name)
      r.subtype(root_task_subtype);
  mem_manager->regions->optimize();
}

static bool is_boot_program(int type)
{
  return type == Mod_type_kernel || type == Mod_type_veltor || type == Mod_type_root_task;
}

vqutil_vqmod_info* build_mbi(Boot_modules& modules, unsigned long mod_addr,
                             const Internal_module_list& list)
{
  unsigned num_mods = modules.num_modules();
  unsigned mod_count = num_mods + list.count;
  // Refused before the block is written and the modules are packed.
  if (mod_count > mbi_max_records)
    panic("too many modules for the module information block: %u records, at most %u", mod_count,
          mbi_max_records);

  unsigned long size = mbi_size(num_mods, list);
  unsigned long long block = allocate_mbi(size);

  refuse_empty_modules(modules);
  // The block is entered already, so the packing keeps off it; it is written only once the
  // packing has found its room, so that a refusal there leaves RAM as it was.
  modules.move_modules(mod_addr);
  hand_packed_modules_to_root_task();

  vqutil_vqmod_info* mbi = phys_ptr<vqutil_vqmod_info>(block);
  memset(mbi, 0, size);
  mbi->mods_addr = block + Mbi_field::size;
  mbi->mods_count = num_mods;

  Mbi_module_record* records = mbi->records();
  unsigned long long strings_offset = Mbi_field::size + Mbi_module_field::size * mod_count;
  String_area strings(reinterpret_cast<char*>(mbi) + strings_offset, block + strings_offset);

  // The kernel, the root pager and the root task come first, so record 0 is normally the kernel.
  unsigned next = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (unsigned i = 0; i < num_mods; ++i)
      {
        int type = mod_info_type(mod_info(i));
        if (is_boot_program(type) != (pass == 0))
          continue;
        Module m = modules.module(i);
        Mbi_module_record* record = &records[next++];
        strings.append(record, mod_info_cmdline(mod_info(i)));
        record->start = m.start;
        record->end = m.end;
        record->flags = static_cast<unsigned long long>(type);
      }

  for (Internal_module* m = list.first; m; m = m->next)
    {
      Mbi_module_record* record = &records[mbi->mods_count];
      mbi->mods_count = mbi->mods_count + 1;
      strings.append(record, m->name);
      m->fill(record);
      // The record's type is the loader's to decide, whatever the module wrote.
      record->flags = 0;
    }

  return mbi;
}
