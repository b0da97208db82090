#include "memory/ram_options.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include "memory/memory.h"
#include "memory/region_list.h"
#include "util/cmdline.h"
#include "util/loader_cmdline.h"
#include "util/loader_options.h"

static constexpr unsigned long long all_ones = ~0ull;

unsigned long long parse_size(const char* text, const char** end)
{
  char* behind;
  unsigned long long n = strtoul(text, &behind, 0);
  *end = behind;
  // strtoul takes a sign and negates the number; no size or address is negative.
  const char* first = text;
  while (isspace(static_cast<unsigned char>(*first)))
    ++first;
  if (n == all_ones || *first == '-')
    return all_ones;

  unsigned shift = 0;
  switch (*behind)
    {
    case 'K':
    case 'k': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    default: return n;
    }
  *end = behind + 1;
  // A multiple that no longer fits in 64 bits is as wrong as an overflowing number.
  return n > (all_ones >> shift) ? all_ones : n << shift;
}

unsigned long long ram_size_limit(const Loader_cmdline& cmdline)
{
  const char* option = cmdline.find(Loader_option_name::maxmem);
  if (!option)
    return Region_list::no_limit;
  unsigned long long mib = strtoul(option + option_length(Loader_option_name::maxmem), nullptr, 10);
  return mib > (Region_list::no_limit >> 20) ? Region_list::no_limit : mib << 20;
}

// One "size@start" behind "-mem="; true if its region was handed to the RAM list.
static bool add_ram_option(const char* text)
{
  const char* rest;
  unsigned long long size = parse_size(text, &rest);
  if (size == all_ones || size == 0 || *rest != '@')
    return false;
  unsigned long long start = parse_size(rest + 1, &rest);
  if (start == all_ones)
    return false;

  if (size - 1 > all_ones - start)
    {
      printf("  WARNING: ignoring '-mem=' region of 0x%llx bytes at 0x%llx: it runs past the "
             "last 64-bit address\n",
             size, start);
      return false;
    }
  mem_manager->ram->add(Region::start_size(start, size, ram_region_name, Ram));
  return true;
}

bool add_ram_from_options(const Loader_cmdline& cmdline)
{
  bool accepted = false;
  // Each later search starts right behind the previous "-mem=".
  using Loader_option_name::mem;
  for (const char* p = cmdline.find(mem); p; p = find_option(p + option_length(mem), mem))
    accepted |= add_ram_option(p + option_length(mem));
  return accepted;
}
