#pragma once

// The binary layout of the boot image, shared by the loader and the image tool. All fields are
// little-endian and are read and written through load_le/store_le. Offsets are in bytes.

// The image-info record's magic. Only as a literal: it must occur exactly once in the loader's
// file (in the record itself), or the image tool could not tell where the record is.
#define IMAGE_INFO_MAGIC "<< Quov Quillmark Image Info >>"

// The image-info record (96 bytes, packed, no alignment, in the loader's writable data).
namespace Image_info_field {
enum : unsigned
{
  magic = 0,              // 32 bytes: IMAGE_INFO_MAGIC and its NUL
  reserved_1 = 32,        // u32
  stamp = 36,             // u32, non-zero once the image tool ran
  reserved_2 = 40,        // 8 bytes
  base_address = 48,      // u64, the image base the next three addresses hold for
  loader_end = 56,        // u64, end of the loader's zero-initialised data
  payload_start = 64,     // u64, first byte of the payload
  extra_address = 72,     // u64, optional, 0 for none; relocated only when set
  mod_header_offset = 80, // u64, module-info header from the run-time image base; never relocated
  reserved_3 = 88,        // u64
  size = 96,
};
}

// The module-info header (56 bytes, 8-byte aligned).
namespace Mod_header_field {
enum : unsigned
{
  magic = 0,           // 32 bytes: "<< Quov-quillmark-modinfo-hdr >>", no terminator
  num_mods = 32,       // u32
  flags = 36,          // u32, 0
  cmdline_offset = 40, // i64, from the header to the loader's command line
  mods_offset = 48,    // i64, from the header to the first module record
  size = 56,
};
}

// A module record (96 bytes, contiguous behind each other). Every offset field is signed and
// relative to the record's first byte.
namespace Mod_info_field {
enum : unsigned
{
  magic = 0,              // 32 bytes: "<< Quov-quillmark-modinfo-mod >>", no terminator
  flags = 32,             // u64, bits 0 to 2: the module type
  start_offset = 40,      // i64, the contents; rewritten when the module moves
  size = 48,              // u32
  second_size = 52,       // u32, equal to size
  name_offset = 56,       // i64
  cmdline_offset = 64,    // i64
  second_md5_offset = 72, // i64, the MD5 of empty input
  md5_offset = 80,        // i64, MD5 of the contents: 32 lower-case hex digits and a NUL
  attrs_offset = 88,      // i64, the "ATTR" block; 0 points at the magic: no attributes
  record_size = 96,
};
}

// The magics of the module-info header and of a module record: 32 bytes in the image, without
// the terminator of these literals.
constexpr char mod_header_magic[] = "<< Quov-quillmark-modinfo-hdr >>";
constexpr char mod_info_magic[] = "<< Quov-quillmark-modinfo-mod >>";
constexpr unsigned mod_magic_size = 32;
static_assert(sizeof mod_header_magic == mod_magic_size + 1 && sizeof mod_info_magic == mod_magic_size + 1,
              "the magics fill their 32-byte fields");

// Bits 0 to 2 of a record's flags; 4 to 7 count as `Mod_type_other`.
enum Mod_type : int
{
  Mod_type_other = 0,
  Mod_type_kernel = 1,
  Mod_type_veltor = 2,
  Mod_type_root_task = 3,
};
constexpr unsigned long long mod_type_mask = 7;

// The types' names in manifests and listings, by type.
constexpr const char* mod_type_names[] = {"module", "kernel", "veltor", "roottask"};
constexpr unsigned mod_type_count = sizeof mod_type_names / sizeof mod_type_names[0];

// An attribute block: "ATTR", records, and an end byte with bit 7 clear. A record's tag byte has
// bit 7 set; bits 0-1 and 2-3 give the widths 1 << n of its key-length and value-length fields.
constexpr char attr_magic[4] = {'A', 'T', 'T', 'R'};
constexpr unsigned char attr_tag_record = 0x80;

// Module contents each begin on a page of their own.
constexpr unsigned long long module_alignment = 4096;
