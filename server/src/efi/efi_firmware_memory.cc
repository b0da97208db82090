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
}
