/*
 * Builds the video record for the root task from mode_info, fb_base and fb_size, which setup_gop()
 * fills in when a listed mode matches the current one. fill_vbe() finds RAM for the record, enters
 * it as a region, stores both block addresses in mbi and then writes the fields. The flag in mbi
 * is set last, once the pixel format has been translated; the earlier returns leave the flags as
 * they were.
 */
#include "efi/efi.h"

#include <stdio.h>
#include <string.h>

#include "efi/vbe_layout.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/mbi.h"
#include "platform/platform.h"
#include "util/round_up.h"

static const char vbe_region_name[] = ".vbe";
// `Root` subtype of the video record: memory the root task receives as video information.
static constexpr short vbe_region_subtype = 6;

struct Colour_field
{
  unsigned char size;
  unsigned char position;
};

// Bits are visited from 31 down, so the position left at the end is that of the lowest set bit:
// 0x00ff0000 gives size 8 and position 16, and an empty mask gives 0 and 0.
static Colour_field colour_field(UINT32 mask)
{
  Colour_field f = {0, 0};
  for (unsigned bit = 32; bit-- > 0;)
    if (mask & (1u << bit))
      {
        ++f.size;
        f.position = static_cast<unsigned char>(bit);
      }
  return f;
}

static void write_colours(Vbe_mode_info& mode, Colour_field red, Colour_field green,
                          Colour_field blue)
{
  mode.red_mask_size = red.size;
  mode.red_field_position = red.position;
  mode.green_mask_size = green.size;
  mode.green_field_position = green.position;
  mode.blue_mask_size = blue.size;
  mode.blue_field_position = blue.position;
}

// False for a mode without a described pixel layout (blit only, or unknown).
static bool write_pixel_format(Vbe_mode_info& mode, const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info)
{
  constexpr Colour_field low = {8, 0}, middle = {8, 8}, high = {8, 16};
  // Read as the 32-bit value the firmware wrote: a format the enum does not name is no enum value.
  UINT32 format;
  static_assert(sizeof format == sizeof info.PixelFormat, "the format is a 32-bit field");
  memcpy(&format, &info.PixelFormat, sizeof format);
  switch (format)
    {
    // The format names its colours from the lowest byte up, so red takes bits 0 to 7 here and blue
    // does in the next case.
    case PixelRedGreenBlueReserved8BitPerColor:
      write_colours(mode, low, middle, high);
      return true;
    case PixelBlueGreenRedReserved8BitPerColor:
      write_colours(mode, high, middle, low);
      return true;
    case PixelBitMask:
      write_colours(mode, colour_field(info.PixelInformation.RedMask),
                    colour_field(info.PixelInformation.GreenMask),
                    colour_field(info.PixelInformation.BlueMask));
      return true;
    default:
      return false;
    }
}

vqutil_vqmod_info* Efi::fill_vbe(vqutil_vqmod_info* mbi)
{
  if (!fb_size)
    return mbi;

  unsigned long long q = mem_manager->find_free_ram(Vbe_layout::size, 0, ~0ull, page_shift);
  if (!q)
    {
      puts("EFI: Unable to reserve region to hold VBE config.");
      return mbi;
    }
  mem_manager->regions->add(
    Region::start_size(q, Vbe_layout::size, vbe_region_name, Root, vbe_region_subtype));
  mbi->vbe_controller_info = q;
  mbi->vbe_mode_info = q + Vbe_layout::controller_size;

  Vbe_record* record = phys_ptr<Vbe_record>(q);
  record->mode.phys_base = fb_base;
  record->mode.x_resolution = static_cast<unsigned short>(mode_info.HorizontalResolution);
  record->mode.y_resolution = static_cast<unsigned short>(mode_info.VerticalResolution);
  // A partial unit counts as a whole one: 1920 x 1080 pixels of 4 bytes are 0x7e9000 bytes, which
  // gives 0x7f units.
  record->controller.total_memory = static_cast<unsigned short>((fb_size + 0xffffu) >> 16);
  if (!write_pixel_format(record->mode, mode_info))
    return mbi;

  // Scan lines may be padded beyond the visible width: 2048 pixels per line give 8192 bytes even
  // where only 1920 are shown.
  record->mode.bytes_per_scan_line = static_cast<unsigned short>(mode_info.PixelsPerScanLine * 4);
  record->mode.bits_per_pixel = 32;
  mbi->flags = mbi->flags | vqutil_vqmod_info::Mod_info_flag_vbe;
  return mbi;
}
