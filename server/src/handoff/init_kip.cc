// Filling a node's KIP. Its memory descriptors describe the RAM list and the regions list as
// they are at this call; later changes, such as the loader's own region leaving the regions
// list, do not reach the kernel.
#include "handoff/init_kip.h"

#include <assert.h>
#include <stdio.h>

#include "console/fatal.h"
#include "handoff/boot_info.h"
#include "handoff/kip_memory_descriptor.h"
#include "handoff/loaded_kernel.h"
#include "handoff/vq_kernel_info.h"
#include "memory/region_list.h"
#include "platform/platform.h"
#include "runtime/board_name.h"

// Korvel's KIP version: the top byte and the low half are fixed; the byte between them differs
// between its builds and is not looked at.
static constexpr unsigned version_top_byte = 0x87;
static constexpr unsigned version_low_half = 0x4444;

// Only Korvel kernels carry the KIP that this loader fills.
static void check_version(const vq_kernel_info_t* vqi)
{
  unsigned version = vqi->version;
  if (version >> 24 != version_top_byte || (version & 0xffff) != version_low_half)
    panic("cannot load kernels other than Korvel");
}

// The descriptor of a regions-list entry; false for the types the kernel is not told about.
static bool describe(const Region& r, Kip_memory_descriptor* md)
{
  using M = Kip_memory_descriptor;
  M::Type type;
  unsigned subtype = 0;
  switch (r.type())
    {
    case Kern: type = M::Kernel; break;
    case Veltor: type = M::Veltor; break;
    case Info: type = M::Info; subtype = r.subtype(); break;
    case Root: type = M::Root; subtype = r.subtype(); break;
    case Arch: type = M::Arch; subtype = r.subtype(); break;
    default: return false;
    }
  *md = M::taken(type, subtype, r.kip_flag(), r.begin(), r.end());
  return true;
}

// Calls `visit` with each descriptor in the kernel's order: the RAM list first, then the
// regions list, each in storage order.
template <typename Visit>
static void for_each_descriptor(Region_list* ram, Region_list* regions, Visit visit)
{
  Kip_memory_descriptor md;
  for (const Region& r : *ram)
    if (Kip_memory_descriptor::ram(r.begin(), r.end(), &md))
      visit(md);
  for (const Region& r : *regions)
    if (describe(r, &md))
      visit(md);
}

// The kernel image sizes the array; a kernel told about only part of the taken memory could hand
// it out, so a map that does not fit stops the run before anything is written.
static void write_memory_descriptors(vq_kernel_info_t* vqi, unsigned char* md, Region_list* ram,
                                     Region_list* regions)
{
  unsigned count = 0;
  for_each_descriptor(ram, regions, [&count](const Kip_memory_descriptor&) { ++count; });
  if (count > vqi->md_slots)
    panic("Kernel info page of node %u has room for %u memory descriptors, %u are needed",
          unsigned{vqi->node}, unsigned{vqi->md_slots}, count);
  // The offset comes from the kernel image too: the array must not reach past the kernel.
  check_kip_write(vqi, "the memory descriptors", md,
                  static_cast<unsigned long long>(count) * Kip_memory_descriptor::size);

  for_each_descriptor(ram, regions, [&md](const Kip_memory_descriptor& d) {
    d.store(md);
    md += Kip_memory_descriptor::size;
  });
}

void init_kip(vq_kernel_info_t* vqi, boot_info_t* info, vqutil_vqmod_info* mbi, Region_list* ram,
              Region_list* regions)
{
  check_version(vqi);

  // The descriptor array lies behind the fixed part; an offset into the fixed part would let
  // the descriptors overwrite fields that the kernel and the loader rely on.
  unsigned char* md = vqi->at(vqi->md_offset);
  assert((unsigned long)md - (unsigned long)vqi >= sizeof(*vqi));
  write_memory_descriptors(vqi, md, ram, regions);

  vqi->mbi_address = phys_of(mbi);
  vqi->veltor_ip = info->veltor_entry;
  printf("  Veltor config    node: %d   ip:%08lx\n", int{vqi->node},
         static_cast<unsigned long>(info->veltor_entry));
  vqi->root_task_ip = info->root_task_entry;
  printf("  Roottask config  node: %d   ip:%08lx\n", int{vqi->node},
         static_cast<unsigned long>(info->root_task_entry));
  vqi->set_platform_name(board_name);
}
