#pragma once

// The video record handed to the root task: a VESA BIOS Extensions 3.0 controller information
// block followed by a mode information block, little-endian. The loader writes only the fields
// named here; every other byte keeps what the memory held.
namespace Vbe_layout {
enum : unsigned
{
  controller_size = 0x200,
  mode_size = 0x100,
  size = controller_size + mode_size,
};
}

// Offsets in the controller information block.
namespace Vbe_controller_field {
enum : unsigned
{
  total_memory = 0x12, // u16, frame buffer size in 64 KiB units, rounded up
};
}

// Offsets in the mode information block.
namespace Vbe_mode_field {
enum : unsigned
{
  bytes_per_scan_line = 0x10, // u16
  x_resolution = 0x12,        // u16
  y_resolution = 0x14,        // u16
  bits_per_pixel = 0x19,      // u8, always 32
  red_mask_size = 0x1f,       // u8, each colour: number of bits, then position of the lowest
  red_field_position = 0x20,  // u8
  green_mask_size = 0x21,     // u8
  green_field_position = 0x22, // u8
  blue_mask_size = 0x23,      // u8
  blue_field_position = 0x24, // u8
  phys_base = 0x28,           // u64: the physical base pointer and the four bytes after it
};
}
