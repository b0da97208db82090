/*
 * Shifts the addresses in the image-info record to the run-time image base, then locates the
 * module-info header and the end of the strings it leads to. init_modules_infos has to run before
 * the command line or a module record is looked up, since those lookups start from mod_header,
 * which it sets. Links inside the module area are signed offsets from the header or the record
 * that holds them, so they need no relocation.
 */
#include "boot_image.h"

#include <assert.h>
#include <string.h>

#include "fatal.h"
#include "le_bytes.h"
#include "platform/platform.h"
#include "runtime/link_symbols.h"

// In writable data, so that the image tool can fill it in the file.
unsigned char image_info[Image_info_field::size] __attribute__((used)) = IMAGE_INFO_MAGIC;

unsigned char* mod_header;
unsigned long long modinfo_end;

static unsigned long long image_info_u64(unsigned field)
{
  return load_le<unsigned long long>(image_info + field);
}

static void relocate(unsigned field, unsigned long long delta)
{
  store_le(image_info + field, image_info_u64(field) + delta);
}

static void record_string_end(const char* s)
{
  // The 1 counts the NUL: "abc" at 0x1000 ends at 0x1004.
  unsigned long long end = reinterpret_cast<unsigned long long>(s) + strlen(s) + 1;
  if (end > modinfo_end)
    modinfo_end = end;
}

const char* loader_cmdline()
{
  return reinterpret_cast<const char*>(mod_header
                                       + load_le<long long>(mod_header + Mod_header_field::cmdline_offset));
}

unsigned num_mod_infos() { return load_le<unsigned>(mod_header + Mod_header_field::num_mods); }

unsigned char* mod_info(unsigned index)
{
  return mod_header + load_le<long long>(mod_header + Mod_header_field::mods_offset)
         + Mod_info_field::record_size * static_cast<unsigned long long>(index);
}

unsigned char* mod_info_target(const unsigned char* record, unsigned field)
{
  return const_cast<unsigned char*>(record) + load_le<long long>(record + field);
}

int mod_info_type(const unsigned char* record)
{
  return static_cast<int>(load_le<unsigned long long>(record + Mod_info_field::flags) & mod_type_mask);
}

void init_modules_infos()
{
  using namespace Image_info_field;

  unsigned long long base = image_base();
  // Unsigned wrap-around covers a move down too: from base 0x400000 to 0x200000, a stored 0x401000
  // becomes 0x201000.
  unsigned long long delta = base - image_info_u64(base_address);
  // With the new base stored, a second call finds a delta of 0 and shifts nothing twice.
  store_le(image_info + base_address, base);
  relocate(loader_end, delta);
  relocate(payload_start, delta);
  // Zero means no address and has to stay zero.
  if (image_info_u64(extra_address))
    relocate(extra_address, delta);

  if (!load_le<unsigned>(image_info + stamp) || !image_info_u64(loader_end)
      || !image_info_u64(payload_start) || !image_info_u64(mod_header_offset))
    panic("quillmark ELF file post-processing did not run");

  // This field is an offset from the base, so it was not relocated above.
  mod_header = reinterpret_cast<unsigned char*>(
    current_platform->to_phys(base + image_info_u64(mod_header_offset)));
  assert((reinterpret_cast<unsigned long>(mod_header) & 7ul) == 0);

  modinfo_end = 0;
  record_string_end(loader_cmdline());
  static constexpr unsigned string_fields[] = {
    Mod_info_field::name_offset, Mod_info_field::cmdline_offset, Mod_info_field::second_md5_offset,
    Mod_info_field::md5_offset};
  for (unsigned i = 0; i < num_mod_infos(); ++i)
    for (unsigned field : string_fields)
      record_string_end(reinterpret_cast<const char*>(mod_info_target(mod_info(i), field)));
}
