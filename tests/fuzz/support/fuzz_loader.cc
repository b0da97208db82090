#include "fuzz_loader.h"

#include "elf/elf_loader.h"
#include "host_libc_streams.h"
#include "loader_state.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "util/round_up.h"

Fuzz_loader& Fuzz_loader::get()
{
  static Fuzz_loader loader;
  return loader;
}

void Fuzz_loader::begin()
{
  ram.reset();
  platform = Test_platform{};
  // No console device: the loader's text is still formatted, its arguments checked by the
  // sanitizers, but not written out a character at a time for nobody to read.
  reset_loader_state(nullptr, &platform);
  init_regions_list();
  init_ram_list(Region_list::no_limit);
  mem_manager->ram->add(ram.region());
}

void Fuzz_loader::finish()
{
  fflush(loader_stdout());
  release_loader_state();
}

unsigned long long Fuzz_loader::place_at_top(const unsigned char* bytes, std::size_t size)
{
  unsigned long long room = round_up(size ? size : 1, page_size);
  if (room > ram_size / 2)
    room = ram_size / 2;
  unsigned long long at = ram.end() - room;
  ram.place(at, bytes, size < room ? size : room);
  ram.poison(at + size, ram.end());
  return at;
}

Module fuzzed_module(Fuzz_loader& loader, const unsigned char* data, std::size_t size,
                     const char* name)
{
  // Not a module region: nothing packs it out of the way of the segments.
  static const char input_name[] = ".fuzzed-file";
  unsigned long long at = loader.place_at_top(data, size);
  // With the rest of its last page, so that nothing is placed over it.
  mem_manager->regions->add(Region(at, loader.ram.end() - 1, input_name, Boot));
  unsigned long long end = at + size;
  if (end > loader.ram.end())
    end = loader.ram.end();
  return Module{at, end, name, nullptr};
}

unsigned long long scan_and_load(Fuzz_loader& loader, const Module& m, Type type,
                                 unsigned long long min_align)
{
  std::vector<Region> before(mem_manager->regions->begin(), mem_manager->regions->end());
  unsigned long long offset = 0;
  loader.ram.step({}, false, [&] { scan_binary(m, type, offset, 0, min_align); });
  loader.ram.step(Guarded_ram::entered_since(before), false,
                  [&] { load_binary(m, "[FUZZED]", offset); });
  return offset;
}
