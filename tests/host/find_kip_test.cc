/*
 * Checks the two ways the loader finds the kernel info page: through the kernel's KIP segment,
 * where the node decides, or without one by looking for the magic in memory registered as kernel.
 * Each case writes KIP images into simulated RAM, registers the region that counts as loaded, and
 * checks the address found. A segment without a usable KIP gives a null pointer, while a search
 * without a result stops the run.
 */
#include <cstring>
#include <string>
#include <vector>

#include "handoff/find_kip.h"
#include "kip_image.h"
#include "loaded_kernel_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "region_text.h"

namespace {

using Find_kip = Loaded_kernel_test;

void write_kip(unsigned long long at, unsigned node)
{
  Kip_image image;
  image.node = node;
  image.write(reinterpret_cast<unsigned char*>(at));
}

// KIPs lie one page apart and need 760 bytes. With a segment size of 0x1000 + 760 the second page
// still counts, with 759 it is passed over silently. In loaded memory the last byte needed is
// offset 759, so an end at 758 is reported as partly outside.
TEST_F(Find_kip, takes_the_nodes_kip_from_the_kip_segment)
{
  const unsigned long long segment = base + 0x10000;
  const long none = -1;
  struct Case
  {
    unsigned long long memsz;
    std::vector<unsigned> nodes; // the node byte of each page of the segment
    unsigned long long loaded_end; // last byte of the kernel's memory
    unsigned node;
    long found_page; // -1: none
    std::string output;
  } cases[] = {
    {0x2000, {0, 1}, base + 0xfffff, 1, 1,
     "  found node 1 kernel info page (via ELF) at 0x" + hex(segment + 0x1000) + "\r\n"},
    {0x2000, {0, 1}, base + 0xfffff, 0, 0,
     "  found node 0 kernel info page (via ELF) at 0x" + hex(segment) + "\r\n"},
    {0x1000, {3}, base + 0xfffff, 0, none, ""},
    {0x1000 + 760, {0, 2}, base + 0xfffff, 2, 1,
     "  found node 2 kernel info page (via ELF) at 0x" + hex(segment + 0x1000) + "\r\n"},
    {0x1000 + 759, {0, 2}, base + 0xfffff, 2, none, ""},
    {0x2000, {0, 1}, segment + 0x1000 + 758, 1, none,
     "  kernel info page at " + hex(segment + 0x1000) +
       " lies partly outside the loaded kernel, not used\r\n"},
    {0x2000, {0, 1}, segment + 0xfff, 1, none,
     "  kernel info page at " + hex(segment + 0x1000) + " lies outside the loaded kernel, not used\r\n"},
  };
  for (const Case& c : cases)
    {
      reset_lists();
      add_loaded_kernel_region(base, c.loaded_end);
      for (unsigned i = 0; i < c.nodes.size(); ++i)
        write_kip(segment + 0x1000 * i, c.nodes[i]);
      uart.output.clear();
      vq_kernel_info_t* kip = find_kip(kernel_file(0x10, segment, c.memsz), 0, c.node);
      void* expected = c.found_page == none
                         ? nullptr
                         : reinterpret_cast<void*>(segment + 0x1000 * c.found_page);
      EXPECT_EQ(static_cast<void*>(kip), expected) << c.memsz << " node " << c.node;
      EXPECT_EQ(console(), c.output);
    }
}

// The segment names the link address base + 0x3000, while the KIP and the region exist at the
// moved address. Without the offset added, the lookup would end up outside the region.
TEST_F(Find_kip, the_segment_is_found_at_the_kernels_load_offset)
{
  const unsigned long long offset = 0x200000;
  add_loaded_kernel_region(base + offset, base + offset + 0xfffff);
  write_kip(base + offset + 0x3000, 0);
  vq_kernel_info_t* kip = find_kip(kernel_file(0x10, base + 0x3000, 0x1000), offset, 0);
  EXPECT_EQ(reinterpret_cast<unsigned long long>(kip), base + offset + 0x3000);
}

// Candidates are page boundaries inside the region: with a begin at base + 0x10, a KIP at base is
// skipped. A region ending at base + 0x3000 holds one byte of that page, too little for the magic,
// so nothing is reported. One ending at base + 0x3100 holds the magic but not all 760 bytes, which
// gives a message. Root memory is not searched.
TEST_F(Find_kip, without_a_kip_segment_the_kernels_memory_is_searched_for_the_magic)
{
  struct Case
  {
    unsigned long long region_begin, region_end;
    Type type;
    std::vector<unsigned long long> kips; // pages that begin with the magic
    long found; // index into kips, -1 for none
    std::string output;
  } cases[] = {
    {base + 0x10, base + 0x3fff, Kern, {base + 0x2000}, 0,
     "  found kernel info page at " + hex(base + 0x2000) + "\r\n"},
    {base + 0x10, base + 0x3fff, Kern, {base, base + 0x3000}, 1,
     "  found kernel info page at " + hex(base + 0x3000) + "\r\n"},
    {base + 0x10, base + 0x3fff, Kern, {base}, -1, ""},
    {base, base + 0x3000, Kern, {base + 0x3000}, -1, ""},
    {base, base + 0x3100, Kern, {base + 0x3000}, -1,
     "  kernel info page at " + hex(base + 0x3000) +
       " lies partly outside the loaded kernel, not used\r\n"},
    {base, base + 0x3fff, Root, {base + 0x1000}, -1, ""},
  };
  for (const Case& c : cases)
    {
      reset_lists();
      // Wipes the pages the cases use, or a magic from an earlier case would be found again.
      std::memset(machine.at(base), 0, 0x5000);
      mem_manager->regions->add(Region(c.region_begin, c.region_end, "korvel", c.type));
      // Node 7 matches neither node asked for below: the search goes by the magic alone.
      for (unsigned long long at : c.kips)
        write_kip(at, 7);
      uart.output.clear();
      for (unsigned node : {0u, 5u})
        {
          const Module& k = kernel_file();
          if (c.found < 0)
            {
              EXPECT_THROW(find_kip(k, 0, node), Rebooted);
              EXPECT_EQ(console().rfind(c.output +
                                          "could not find kernel info page, maybe your kernel "
                                          "is too old\r\n",
                                        0),
                        0u)
                << console();
            }
          else
            {
              vq_kernel_info_t* kip = find_kip(k, 0, node);
              EXPECT_EQ(reinterpret_cast<unsigned long long>(kip), c.kips[c.found]);
              EXPECT_EQ(console(), c.output);
            }
          uart.output.clear();
        }
    }
}

} // namespace
