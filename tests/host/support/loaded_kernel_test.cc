/*
 * Gives each test empty region lists and builds a small kernel ELF file in the fixture's own
 * memory.
 */
#include "loaded_kernel_test.h"

#include "elf_writer.h"
#include "memory/memory.h"
#include "memory/region_list.h"

void Loaded_kernel_test::SetUp()
{
  Loader_test::SetUp();
  reset_lists();
}

void Loaded_kernel_test::reset_lists()
{
  init_regions_list();
  init_ram_list(Region_list::no_limit);
}

const Module& Loaded_kernel_test::kernel_file(unsigned p_type, unsigned long long paddr,
                                              unsigned long long memsz)
{
  Elf_writer elf;
  elf.add(PT_LOAD, base, Elf_writer::pattern(0x100), 0x100000);
  if (p_type)
    elf.add(p_type, paddr, {}, memsz);
  file = elf.bytes();
  // The module holds addresses inside file, so another call replaces both the bytes and the module
  // returned earlier.
  unsigned long long start = reinterpret_cast<unsigned long long>(file.data());
  kernel = Module{start, start + file.size(), "korvel", nullptr};
  return kernel;
}
