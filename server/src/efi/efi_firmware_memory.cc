#include "efi/efi.h"

#include "efi/efi_memory_map.h"
#include "memory/firmware_guard.h"
#include "memory/loaded_image.h"

namespace {

void guard_outside(Firmware_guard& guard, Efi_memory_map::Span range, Loaded_image image,
                   unsigned type)
{
  if (image.end == image.begin)
    {
      guard.add(range.first, range.last, type);
      return;
    }
  unsigned long long last = image.end - 1;
  if (range.first < image.begin)
    guard.add(range.first, range.last < image.begin ? range.last : image.begin - 1, type);
  if (range.last > last)
    guard.add(range.first > last ? range.first : last + 1, range.last, type);
}

// The last byte of the described memory that holds `at`, if any descriptor does.
bool described_through(const Efi_memory_map& map, unsigned long long at, unsigned long long& last)
{
  for (unsigned long long i = 0; i < map.size(); ++i)
    {
      Efi_memory_map::Span s = map.span(i);
      if (s.first <= at && at <= s.last)
        {
          last = s.last;
          return true;
        }
    }
  return false;
}

// The first byte of the lowest descriptor above `at`; 0, which is above nothing, if none is.
unsigned long long next_described(const Efi_memory_map& map, unsigned long long at)
{
  unsigned long long first = 0;
  for (unsigned long long i = 0; i < map.size(); ++i)
    {
      unsigned long long b = map.span(i).first;
      if (b > at && (!first || b < first))
        first = b;
    }
  return first;
}

// What the map does not describe at all may be no memory, or an alias of memory that is
// described: RAM that a "-mem=" option claims beyond the board's repeats the board's RAM, the
// firmware's tables among it. A map that describes nothing tells nothing.
void guard_undescribed(Firmware_guard& guard, const Efi_memory_map& map)
{
  if (!map.size())
    return;
  for (unsigned long long at = 0;;)
    {
      unsigned long long last;
      if (described_through(map, at, last))
        {
          if (last == ~0ull)
            return;
          at = last + 1;
          continue;
        }
      unsigned long long first = next_described(map, at);
      if (!first)
        {
          guard.add(at, ~0ull, Firmware_guard::undescribed);
          return;
        }
      guard.add(at, first - 1, Firmware_guard::undescribed);
      at = first;
    }
}

} // namespace

void Efi::guard_firmware_memory(Firmware_guard& guard)
{
  Loaded_image image = Efi::loaded_image();
  guard.clear();
  Efi_memory_map map;
  for (unsigned long long i = 0; i < map.size(); ++i)
    {
      unsigned type = map[i].Type;
      if (type == EfiConventionalMemory)
        continue;
      // The guard keeps a descriptor that runs past the top of the address space, up to the
      // top: the firmware's memory is avoided even where no region can describe it.
      Efi_memory_map::Span s = map.span(i);
      // Loader memory outside the image holds the pools the firmware library allocated from,
      // with the firmware's own bookkeeping among them.
      if (type == EfiLoaderCode || type == EfiLoaderData)
        guard_outside(guard, s, image, type);
      else
        guard.add(s.first, s.last, type);
    }
  guard_undescribed(guard, map);
}
