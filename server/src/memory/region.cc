/*
 * Builds inclusive address ranges and prints them for the console. The constructor and both bound
 * setters assert begin <= end, so the size and overlap arithmetic elsewhere can rely on it.
 */
#include "memory/region.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

// The console names of the types, six characters each, indexed by the type value.
static const char* const type_names[8] = {
  "Gap   ", "Kern  ", "Veltor", "Boot  ", "Root  ", "Arch  ", "Ram   ", "Info  ",
};

Region::Region(unsigned long long begin, unsigned long long end, const char* name, Type type,
               short subtype, bool kip_flag)
  : _begin(begin), _end(end), _name(name), _type(type),
    _subtype(static_cast<unsigned char>(subtype)), _kip_flag(kip_flag)
{
  assert(_begin <= _end);
}

Region Region::start_size(unsigned long long start, unsigned long size, const char* name,
                          Type type, short subtype, bool kip_flag)
{
  // With start 0, a size of 0 would give end ~0 and pass the constructor's check as the whole
  // address space.
  assert(size > 0);
  return Region(start, start + size - 1, name, type, subtype, kip_flag);
}

// The check runs against the current end, so moving a region upwards past its old end needs the
// new end set first.
void Region::begin(unsigned long long begin)
{
  _begin = begin;
  assert(_begin <= _end);
}

void Region::end(unsigned long long end)
{
  _end = end;
  assert(_begin <= _end);
}

void Region::print() const { printf("  [%9llx, %9llx] {%9llx}", _begin, _end, size()); }

void Region::dump() const
{
  printf("  ");
  print();
  printf(" %s ", type_names[_type]);
  if (_name && _name[0] == '.')
    printf("%s", _name + 1);
  else if (_name)
    print_name(_name, "");
  printf("\n");
}

void print_name(const char* name, const char* fallback)
{
  if (!name)
    {
      printf("%s", fallback);
      return;
    }

  // Long paths keep their tail, which holds the file name; arguments are never shown.
  constexpr int max_width = 56;
  // A first word of 60 characters is printed from offset 4.
  int length = static_cast<int>(strcspn(name, " "));
  int shown = length < max_width ? length : max_width;
  printf("%.*s", shown, name + length - shown);
}
