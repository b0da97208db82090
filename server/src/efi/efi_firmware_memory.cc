#include "efi/efi.h"

#include "efi/efi_memory_map.h"
#include "fatal.h"
#include "firmware_guard.h"

namespace {

// An inclusive range; empty when `last` lies below `first`.
struct Span
{
  unsigned long long first;
  unsigned long long last;
};

// The loader's own image as the firmware loaded it: headers, code, data and the boot image.
Span loaded_image()
{
  EFI_GUID guid = LOADED_IMAGE_PROTOCOL;
  EFI_LOADED_IMAGE* image = nullptr;
  EFI_STATUS status = Efi::system_table->BootServices->HandleProtocol(
    Efi::image_handle, &guid, reinterpret_cast<void**>(&image));
  if (EFI_ERROR(status) || !image)
    panic("EFI: the firmware does not describe the loader's own image");
  unsigned long long base = reinterpret_cast<unsigned long long>(image->ImageBase);
  return {base, base + image->ImageSize - 1};
}

// A descriptor's range; one that runs past the top of the address space is taken to the top.
Span descriptor_span(const EFI_MEMORY_DESCRIPTOR& d)
{
  unsigned long long start = d.PhysicalStart;
  if (d.NumberOfPages > (~0ull - start) / EFI_PAGE_SIZE)
    return {start, ~0ull};
  return {start, start + d.NumberOfPages * EFI_PAGE_SIZE - 1};
}

void guard_outside(Firmware_guard& guard, Span range, Span image, unsigned type)
{
  if (image.last < image.first)
    {
      guard.add(range.first, range.last, type);
      return;
    }
  if (range.first < image.first)
    guard.add(range.first, range.last < image.first ? range.last : image.first - 1, type);
  if (range.last > image.last)
    guard.add(range.first > image.last ? range.first : image.last + 1, range.last, type);
}

} // namespace

void Efi::guard_firmware_memory(Firmware_guard& guard)
{
  Span image = loaded_image();
  guard.clear();
  Efi_memory_map map;
  for (unsigned long long i = 0; i < map.size(); ++i)
    {
      const EFI_MEMORY_DESCRIPTOR& d = map[i];
      if (d.Type == EfiConventionalMemory || !d.NumberOfPages)
        continue;
      // Loader memory outside the image holds the pools the firmware library allocated from,
      // with the firmware's own bookkeeping among them.
      if (d.Type == EfiLoaderCode || d.Type == EfiLoaderData)
        guard_outside(guard, descriptor_span(d), image, d.Type);
      else
        {
          Span s = descriptor_span(d);
          guard.add(s.first, s.last, d.Type);
        }
    }
}
