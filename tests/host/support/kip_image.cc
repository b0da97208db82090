/*
 * Lays out KIP pages and kernel options records field by field, and enters the memory that holds
 * them into the regions list as a loaded kernel.
 */
#include "kip_image.h"

#include <cstring>
#include <new>

#include "memory/memory.h"
#include "memory/region_list.h"
#include "util/le_bytes.h"

// The offsets are the kernel's, written out here again so that the tests check the loader's.
void Kip_image::write(unsigned char* page) const
{
  std::memset(page, 0, page_size);
  const unsigned char magic[] = {0x56, 0x71, 0xe6, 0x4b};
  std::memcpy(page, magic, 4);
  store_le(page + 8, version);
  page[16] = strings_units;
  // The field is one byte wide, so node 0x101 would be stored as 1.
  page[25] = static_cast<unsigned char>(node);
  store_le(page + 168, md_slots);
  store_le(page + 172, md_offset);
  // The string offset counts units of 16 bytes: the default 0x30 puts the first string at 0x300.
  unsigned char* p = page + 16 * strings_units;
  for (const std::string& s : strings)
    {
      // The copy includes the NUL, and the zero fill above supplies the empty string that ends the
      // list.
      std::memcpy(p, s.c_str(), s.size() + 1);
      p += s.size() + 1;
    }
}

void write_kernel_options(unsigned char* record, unsigned node, unsigned magic, unsigned version)
{
  // The buffer must hold all 192 bytes, as the node goes at offset 188.
  std::memset(record, 0, 192);
  store_le(record, magic);
  store_le(record + 4, version);
  store_le(record + 188, node);
}

Kip_pages::Kip_pages(unsigned pages)
  : count(pages), bytes(static_cast<unsigned char*>(
                    ::operator new(pages * Kip_image::page_size, std::align_val_t(Kip_image::page_size))))
{
  std::memset(bytes, 0, pages * Kip_image::page_size);
}

Kip_pages::~Kip_pages() { ::operator delete(bytes, std::align_val_t(Kip_image::page_size)); }

vq_kernel_info_t* Kip_pages::kip(unsigned i) const
{
  return reinterpret_cast<vq_kernel_info_t*>(page(i));
}

void add_loaded_kernel_region(unsigned long long begin, unsigned long long end)
{
  static const char name[] = "korvel";
  mem_manager->regions->add(Region(begin, end, name, Kern));
}

void Kip_pages::enter_as_loaded_kernel(unsigned long long size) const
{
  unsigned long long start = reinterpret_cast<unsigned long long>(bytes);
  init_regions_list();
  // The end is inclusive, hence the - 1: one page at 0x10000 is entered as [0x10000, 0x10fff].
  add_loaded_kernel_region(start, start + (size ? size : count * Kip_image::page_size) - 1);
}
