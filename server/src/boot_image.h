#pragma once

// The boot image inside the loader's own file: the image-info record that the image tool fills,
// and the module-info header with its records.

// Offsets of the image-info record (96 bytes, packed, in the loader's data).
namespace Image_info_field {
enum : unsigned
{
  magic = 0,           // "<< Quov Quillmark Image Info >>" and a NUL
  stamp = 36,          // u32, non-zero once the image tool ran
  base_address = 48,   // u64, image base the addresses below hold for
  loader_end = 56,     // u64, end of the loader's zero-initialised data
  payload_start = 64,  // u64, first byte of the payload
  extra_address = 72,  // u64, optional, 0 for none
  mod_header_offset = 80, // u64, module-info header from the run-time image base
  size = 96,
};
}

// The record itself; the image tool finds it by its magic.
extern unsigned char image_info[Image_info_field::size];

// Offsets of the module-info header (56 bytes, 8-byte aligned).
namespace Mod_header_field {
enum : unsigned
{
  magic = 0,            // "<< Quov-quillmark-modinfo-hdr >>", no terminator
  num_mods = 32,        // u32
  flags = 36,           // u32
  cmdline_offset = 40,  // i64, from the header to the loader's command line
  mods_offset = 48,     // i64, from the header to the first module record
  size = 56,
};
}

// Offsets of a module record (96 bytes); every offset field is relative to the record.
namespace Mod_info_field {
enum : unsigned
{
  magic = 0,             // "<< Quov-quillmark-modinfo-mod >>", no terminator
  flags = 32,            // u64, bits 0 to 2: the module type
  start_offset = 40,     // i64, the contents, rewritten when the module moves
  size = 48,             // u32
  second_size = 52,      // u32
  name_offset = 56,      // i64
  cmdline_offset = 64,   // i64
  second_md5_offset = 72, // i64
  md5_offset = 80,       // i64
  attrs_offset = 88,     // i64, 0: no attributes
  record_size = 96,
};
}

// The module-info header, valid after `init_modules_infos`.
extern unsigned char* mod_header;
// One past the highest string end of the module-info area.
extern unsigned long long modinfo_end;

// Relocates the image-info record to where the firmware placed the image, checks that the
// image tool filled it, and locates the module-info header.
void init_modules_infos();

// The loader's own command line, stored in the boot image.
const char* loader_cmdline();
