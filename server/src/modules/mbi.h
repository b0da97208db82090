#pragma once

#include <stddef.h>

#include "util/le_value.h"

// The module information block (MBI) handed to the root task: the header, then the record
// array, then the records' command lines, all in one block. Little-endian, fixed offsets.

// Offsets of the header, from the block's first byte.
namespace Mbi_field {
enum : unsigned
{
  flags = 0,                // u64, bit 11 (Mod_info_flag_vbe): the two video fields are valid
  cmdline = 8,              // u64, always 0: the loader passes no command line here
  mods_addr = 16,           // u64, the record array: block + 48
  mods_count = 24,          // u32, number of records
  padding = 28,             // u32, 0
  vbe_controller_info = 32, // u64, VBE controller information (512 bytes), or 0
  vbe_mode_info = 40,       // u64, VBE mode information (256 bytes), or 0
  size = 48,
};
}

// The root task takes at most this many records.
constexpr unsigned mbi_max_records = 128;

// Offsets of a module record, from the record's first byte; record i lies at block + 48 + 32 i.
namespace Mbi_module_field {
enum : unsigned
{
  flags = 0,   // u64, the module type 0 to 7; 0 for internal modules
  start = 8,   // u64, physical address of the first byte
  end = 16,    // u64, one past the last byte
  cmdline = 24, // u64, address of the NUL-terminated command line in the string area, or 0
  size = 32,
};
}

struct Mbi_module_record
{
  Le_value<unsigned long long> flags;
  Le_value<unsigned long long> start;
  Le_value<unsigned long long> end;
  Le_value<unsigned long long> cmdline;
};

struct vqutil_vqmod_info
{
  static constexpr unsigned long long Mod_info_flag_vbe = 0x800;

  Le_value<unsigned long long> flags;
  Le_value<unsigned long long> cmdline;
  Le_value<unsigned long long> mods_addr;
  Le_value<unsigned> mods_count;
  Le_value<unsigned> padding;
  Le_value<unsigned long long> vbe_controller_info;
  Le_value<unsigned long long> vbe_mode_info;

  // The record array the loader lays out right behind the header (where `mods_addr` points).
  Mbi_module_record* records() { return reinterpret_cast<Mbi_module_record*>(this + 1); }
};

static_assert(sizeof(Mbi_module_record) == Mbi_module_field::size, "an MBI record is 32 bytes");
static_assert(offsetof(Mbi_module_record, flags) == Mbi_module_field::flags, "record flags");
static_assert(offsetof(Mbi_module_record, start) == Mbi_module_field::start, "record start");
static_assert(offsetof(Mbi_module_record, end) == Mbi_module_field::end, "record end");
static_assert(offsetof(Mbi_module_record, cmdline) == Mbi_module_field::cmdline, "record cmdline");

static_assert(sizeof(vqutil_vqmod_info) == Mbi_field::size, "the MBI header is 48 bytes");
static_assert(offsetof(vqutil_vqmod_info, flags) == Mbi_field::flags, "header flags");
static_assert(offsetof(vqutil_vqmod_info, cmdline) == Mbi_field::cmdline, "header cmdline");
static_assert(offsetof(vqutil_vqmod_info, mods_addr) == Mbi_field::mods_addr, "header mods_addr");
static_assert(offsetof(vqutil_vqmod_info, mods_count) == Mbi_field::mods_count, "header mods_count");
static_assert(offsetof(vqutil_vqmod_info, padding) == Mbi_field::padding, "header padding");
static_assert(offsetof(vqutil_vqmod_info, vbe_controller_info) == Mbi_field::vbe_controller_info,
              "header vbe_controller_info");
static_assert(offsetof(vqutil_vqmod_info, vbe_mode_info) == Mbi_field::vbe_mode_info,
              "header vbe_mode_info");

class Boot_modules;
struct Internal_module_list;

// Needs at least one module or internal module. Reserves the block in the lowest free RAM, packs the modules above `mod_addr`, and fills one
// record per module (the kernel, root pager and root task first) and per internal module. The
// module records are read from the boot image, so this serves the image-mode list.
vqutil_vqmod_info* build_mbi(Boot_modules& modules, unsigned long mod_addr,
                             const Internal_module_list& list);
