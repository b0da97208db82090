#include "modules/boot_image.h"

#include <assert.h>
#include <stdio.h>
#include <string.h>

#include "console/fatal.h"
#include "md5/md5.h"
#include "modules/attribute_block.h"
#include "runtime/link_symbols.h"
#include "util/le_bytes.h"

// In writable data, so that the image tool can fill it in the file.
unsigned char image_info[Image_info_field::size] __attribute__((used)) = IMAGE_INFO_MAGIC;

Loaded_image loader_image;
unsigned char* mod_header;
unsigned long long modinfo_end;
unsigned long long modinfo_limit;

#define IMAGE_FAULT "Damaged boot image: "

static unsigned long long image_info_u64(unsigned field)
{
  return load_le<unsigned long long>(image_info + field);
}

static void relocate(unsigned field, unsigned long long delta)
{
  store_le(image_info + field, image_info_u64(field) + delta);
}

static unsigned long long address(const void* p) { return reinterpret_cast<unsigned long long>(p); }

// The table's offsets come from the image: the address is summed as a number, so that a wild
// offset gives a wild address for the checks to refuse instead of an overflowing pointer.
static unsigned char* offset_from(const unsigned char* base, unsigned long long offset)
{
  return reinterpret_cast<unsigned char*>(address(base) + offset);
}

static void record_end(unsigned long long end)
{
  if (end > modinfo_end)
    modinfo_end = end;
}

namespace {

// Where the module table may point: the payload up to the image's end, and inside it the
// module-info area, from the payload's start up to the first module's contents. The table is
// read by everything that follows, so every part of it is checked once, before it is used.
struct Image_bounds
{
  unsigned long long begin;
  unsigned long long area_end;
  unsigned long long end;
};

bool inside(unsigned long long at, unsigned long long size, unsigned long long begin,
            unsigned long long end)
{
  return at >= begin && at <= end && size <= end - at;
}

// A string of the table, inside the module-info area and terminated there; its end takes part
// in `modinfo_end`.
void check_string(const Image_bounds& b, const unsigned char* s, const char* what)
{
  if (!inside(address(s), 1, b.begin, b.area_end))
    panic(IMAGE_FAULT "%s at %llx lies outside the module-info area [%llx-%llx)", what, address(s),
          b.begin, b.area_end);
  const void* nul = memchr(s, 0, b.area_end - address(s));
  if (!nul)
    panic(IMAGE_FAULT "%s at %llx has no end inside the module-info area [%llx-%llx)", what,
          address(s), b.begin, b.area_end);
  record_end(address(nul) + 1);
}

void check_module_strings(const Image_bounds& b, unsigned index, const unsigned char* record)
{
  static constexpr struct
  {
    unsigned field;
    const char* name;
  } strings[] = {
    {Mod_info_field::name_offset, "name"},
    {Mod_info_field::cmdline_offset, "command line"},
    {Mod_info_field::second_md5_offset, "second digest"},
    {Mod_info_field::md5_offset, "digest"},
  };
  for (const auto& string : strings)
    {
      char what[48];
      snprintf(what, sizeof what, "the %s of module %u", string.name, index);
      check_string(b, mod_info_target(record, string.field), what);
    }
}

// An attribute block must end inside the module-info area, which is then reserved up to its
// end byte: blocks are read again after the modules have moved.
void check_attributes(const Image_bounds& b, unsigned index, const unsigned char* record)
{
  const unsigned char* block = mod_info_target(record, Mod_info_field::attrs_offset);
  // An offset of 0 names the record's own magic: no attributes.
  if (block == record)
    return;
  if (!inside(address(block), sizeof attr_magic, b.begin, b.area_end))
    panic(IMAGE_FAULT "the attribute block of module %u at %llx lies outside the module-info "
                      "area [%llx-%llx)",
          index, address(block), b.begin, b.area_end);
  if (memcmp(block, attr_magic, sizeof attr_magic) != 0)
    return;
  Attribute_block attributes =
    Attribute_block::at(block, reinterpret_cast<const unsigned char*>(b.area_end));
  Attribute_block::Record r;
  while (attributes.next(&r))
    continue;
  if (!attributes.end())
    panic(IMAGE_FAULT "the attribute block of module %u at %llx has no end inside the "
                      "module-info area [%llx-%llx)",
          index, address(block), b.begin, b.area_end);
  record_end(address(attributes.end()));
}

// Returns where the contents start.
unsigned long long check_contents(const Image_bounds& b, unsigned index, const unsigned char* record)
{
  unsigned long long start = address(mod_info_target(record, Mod_info_field::start_offset));
  unsigned size = mod_info_size(record);
  if (!inside(start, size, b.begin, b.end))
    panic(IMAGE_FAULT "the contents of module %u, 0x%x bytes at %llx, lie outside the boot image "
                      "[%llx-%llx)",
          index, size, start, b.begin, b.end);
  return start;
}

// Checks the header, the records, every string, every module's contents and every attribute
// block against the boot image, and sets `modinfo_end` and `modinfo_limit`.
void check_module_table(unsigned long long payload_start)
{
  Image_bounds b{payload_start, loader_image.end, loader_image.end};
  if (payload_start < loader_image.begin || payload_start >= loader_image.end)
    panic(IMAGE_FAULT "the payload at %llx lies outside the loader's image [%llx-%llx)",
          payload_start, loader_image.begin, loader_image.end);
  if (!inside(address(mod_header), Mod_header_field::size, b.begin, b.end))
    panic(IMAGE_FAULT "the module-info header at %llx lies outside the boot image [%llx-%llx)",
          address(mod_header), b.begin, b.end);

  unsigned count = num_mod_infos();
  unsigned long long records = address(mod_info(0));
  unsigned long long records_size = Mod_info_field::record_size * static_cast<unsigned long long>(count);
  if (!inside(records, records_size, b.begin, b.end))
    panic(IMAGE_FAULT "%u module records at %llx reach outside the boot image [%llx-%llx)", count,
          records, b.begin, b.end);

  unsigned kernel = count;
  for (unsigned i = 0; i < count; ++i)
    {
      unsigned long long start = check_contents(b, i, mod_info(i));
      // Contents above the header end the area in which the table and its strings lie. An
      // empty module has none, wherever its offset points; it is refused by name later.
      bool empty = mod_info_size(mod_info(i)) == 0;
      if (!empty && start >= address(mod_header) && start < b.area_end)
        b.area_end = start;
      // The kernel's record is the first of the MBI and the kernel is found by its type: a
      // second one would be handed to the root task as a kernel that never runs.
      if (mod_info_type(mod_info(i)) == Mod_type_kernel)
        {
          if (kernel != count)
            panic(IMAGE_FAULT "module %u is a second kernel, after module %u", i, kernel);
          kernel = i;
        }
    }
  if (!inside(records, records_size, b.begin, b.area_end))
    panic(IMAGE_FAULT "%u module records at %llx reach into module contents at %llx", count,
          records, b.area_end);

  modinfo_end = 0;
  check_string(b, reinterpret_cast<const unsigned char*>(loader_cmdline()),
               "the loader's command line");
  for (unsigned i = 0; i < count; ++i)
    {
      check_module_strings(b, i, mod_info(i));
      check_attributes(b, i, mod_info(i));
    }
  modinfo_limit = b.area_end;
}

} // namespace

const char* loader_cmdline()
{
  return reinterpret_cast<const char*>(
    offset_from(mod_header, load_le<unsigned long long>(mod_header + Mod_header_field::cmdline_offset)));
}

unsigned num_mod_infos() { return load_le<unsigned>(mod_header + Mod_header_field::num_mods); }

unsigned char* mod_info(unsigned index)
{
  return offset_from(mod_header, load_le<unsigned long long>(mod_header + Mod_header_field::mods_offset)
                                   + Mod_info_field::record_size * static_cast<unsigned long long>(index));
}

unsigned char* mod_info_target(const unsigned char* record, unsigned field)
{
  return offset_from(record, load_le<unsigned long long>(record + field));
}

int mod_info_type(const unsigned char* record)
{
  return static_cast<int>(load_le<unsigned long long>(record + Mod_info_field::flags) & mod_type_mask);
}

unsigned mod_info_size(const unsigned char* record)
{
  return load_le<unsigned>(record + Mod_info_field::size);
}

const char* mod_info_name(const unsigned char* record)
{
  return reinterpret_cast<const char*>(mod_info_target(record, Mod_info_field::name_offset));
}

const char* mod_info_cmdline(const unsigned char* record)
{
  return reinterpret_cast<const char*>(mod_info_target(record, Mod_info_field::cmdline_offset));
}

void check_module_digests()
{
  for (unsigned i = 0; i < num_mod_infos(); ++i)
    {
      const unsigned char* record = mod_info(i);
      Md5 md5;
      md5.update(mod_info_target(record, Mod_info_field::start_offset), mod_info_size(record));
      char digest[33];
      md5.hex_digest(digest);
      // The table check has made sure that the name and the digest end inside the area.
      const char* recorded = reinterpret_cast<const char*>(mod_info_target(record, Mod_info_field::md5_offset));
      if (strcmp(digest, recorded) != 0)
        panic(IMAGE_FAULT "the contents of module %u '%s' give the digest %s, the image records %s", i,
              mod_info_name(record), digest, recorded);
    }
}

void init_modules_infos()
{
  using namespace Image_info_field;

  unsigned long long base = image_base();
  unsigned long long delta = base - image_info_u64(base_address);
  store_le(image_info + base_address, base);
  relocate(loader_end, delta);
  relocate(payload_start, delta);
  if (image_info_u64(extra_address))
    relocate(extra_address, delta);

  if (!load_le<unsigned>(image_info + stamp) || !image_info_u64(loader_end)
      || !image_info_u64(payload_start) || !image_info_u64(mod_header_offset))
    panic("quillmark ELF file post-processing did not run");

  mod_header = reinterpret_cast<unsigned char*>(base + image_info_u64(mod_header_offset));
  assert((reinterpret_cast<unsigned long>(mod_header) & 7ul) == 0);

  check_module_table(image_info_u64(payload_start));
}
