#pragma once

#include <vector>

#include "elf_writer.h"
#include "kip_image.h"

// A kernel binary for start-up runs. Two loadable segments: a page of text at `link` (the entry
// at link + 0x80), and behind it one KIP page per entry of `kips`, then a page with one options
// record per KIP, for the node of that KIP. Start-up edits the second segment in place. With
// `segments`, the KIP segment (0x10) and the options segment (0x11) describe the pages and the
// records; without, the loader has to find the first KIP by its magic and the record in the
// page behind it.
Elf_writer test_kernel(unsigned long long link, const std::vector<Kip_image>& kips = {Kip_image{}},
                       bool segments = true);

// Where the test kernel keeps KIP i and options record i.
inline unsigned long long test_kernel_kip(unsigned long long link, unsigned i)
{
  return link + Kip_image::page_size * (1 + i);
}
inline unsigned long long test_kernel_options(unsigned long long link, unsigned kips, unsigned i)
{
  return link + Kip_image::page_size * (1 + kips) + 192 * i;
}
