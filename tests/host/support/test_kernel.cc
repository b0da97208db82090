/*
 * Assembles an ELF kernel in memory from a text page and a data block of KIPs and options records,
 * then optionally adds headers that point into that block.
 */
#include "test_kernel.h"

Elf_writer test_kernel(unsigned long long link, const std::vector<Kip_image>& kips, bool segments)
{
  const unsigned page = Kip_image::page_size;
  const unsigned count = static_cast<unsigned>(kips.size());
  // One page beyond the KIPs holds the options records. The block loads at link + page, so offset
  // page * count is where `test_kernel_options()` puts record 0.
  std::vector<unsigned char> data(page * (count + 1));
  for (unsigned i = 0; i < count; ++i)
    {
      kips[i].write(data.data() + page * i);
      write_kernel_options(data.data() + page * count + 192 * i, kips[i].node);
    }

  Elf_writer w;
  w.header.e_entry = link + 0x80;
  w.add(PT_LOAD, link, Elf_writer::pattern(page, 0x11), page, 0x1000, PF_R | PF_X);
  w.add(PT_LOAD, link + page, data, data.size(), 0x1000, PF_R | PF_W);
  if (segments)
    {
      // No contents are passed: the bytes already come with the second loadable segment.
      w.add(0x10, test_kernel_kip(link, 0), {}, page * count, 0x1000, PF_R | PF_W);
      w.add(0x11, test_kernel_options(link, count, 0), {}, 192 * count, 8, PF_R | PF_W);
    }
  return w;
}
