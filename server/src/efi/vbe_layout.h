#pragma once

#include <stddef.h>

#include "util/le_value.h"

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

// The bytes between the named fields belong to the root task's reader; the loader leaves them.
struct Vbe_controller_info
{
  unsigned char other_0[0x12];
  Le_value<unsigned short> total_memory; // 0x12
  unsigned char other_1[Vbe_layout::controller_size - 0x14];
};

struct Vbe_mode_info
{
  unsigned char other_0[0x10];
  Le_value<unsigned short> bytes_per_scan_line;  // 0x10
  Le_value<unsigned short> x_resolution;         // 0x12
  Le_value<unsigned short> y_resolution;         // 0x14
  unsigned char other_1[3];
  Le_value<unsigned char> bits_per_pixel;        // 0x19
  unsigned char other_2[5];
  Le_value<unsigned char> red_mask_size;         // 0x1f
  Le_value<unsigned char> red_field_position;    // 0x20
  Le_value<unsigned char> green_mask_size;       // 0x21
  Le_value<unsigned char> green_field_position;  // 0x22
  Le_value<unsigned char> blue_mask_size;        // 0x23
  Le_value<unsigned char> blue_field_position;   // 0x24
  unsigned char other_3[3];
  Le_value<unsigned long long> phys_base;        // 0x28
  unsigned char other_4[Vbe_layout::mode_size - 0x30];
};

struct Vbe_record
{
  Vbe_controller_info controller;
  Vbe_mode_info mode;
};

static_assert(sizeof(Vbe_controller_info) == Vbe_layout::controller_size, "512 bytes");
static_assert(sizeof(Vbe_mode_info) == Vbe_layout::mode_size, "256 bytes");
static_assert(sizeof(Vbe_record) == Vbe_layout::size, "the two blocks, back to back");
static_assert(offsetof(Vbe_controller_info, total_memory) == Vbe_controller_field::total_memory,
              "total_memory");
static_assert(offsetof(Vbe_mode_info, bytes_per_scan_line) == Vbe_mode_field::bytes_per_scan_line,
              "bytes_per_scan_line");
static_assert(offsetof(Vbe_mode_info, x_resolution) == Vbe_mode_field::x_resolution, "x_resolution");
static_assert(offsetof(Vbe_mode_info, y_resolution) == Vbe_mode_field::y_resolution, "y_resolution");
static_assert(offsetof(Vbe_mode_info, bits_per_pixel) == Vbe_mode_field::bits_per_pixel,
              "bits_per_pixel");
static_assert(offsetof(Vbe_mode_info, red_mask_size) == Vbe_mode_field::red_mask_size, "red_mask_size");
static_assert(offsetof(Vbe_mode_info, red_field_position) == Vbe_mode_field::red_field_position,
              "red_field_position");
static_assert(offsetof(Vbe_mode_info, green_mask_size) == Vbe_mode_field::green_mask_size,
              "green_mask_size");
static_assert(offsetof(Vbe_mode_info, green_field_position) == Vbe_mode_field::green_field_position,
              "green_field_position");
static_assert(offsetof(Vbe_mode_info, blue_mask_size) == Vbe_mode_field::blue_mask_size,
              "blue_mask_size");
static_assert(offsetof(Vbe_mode_info, blue_field_position) == Vbe_mode_field::blue_field_position,
              "blue_field_position");
static_assert(offsetof(Vbe_mode_info, phys_base) == Vbe_mode_field::phys_base, "phys_base");
