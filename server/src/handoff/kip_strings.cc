#include "handoff/kip_strings.h"

#include "console/fatal.h"
#include "handoff/loaded_kernel.h"
#include "handoff/vq_kernel_info.h"
#include "util/round_up.h"

Kip_strings::Kip_strings(vq_kernel_info_t* kip)
{
  unsigned offset = 16 * kip->version_strings_offset;
  char* page_end = reinterpret_cast<char*>(kip) + page_size;
  first = reinterpret_cast<char*>(kip) + offset;

  // 16 times a byte stays below the page size, so the first string begins inside the page. It
  // is the version and is passed whatever its length; the first empty string behind it ends
  // the area.
  char* p = first;
  do
    {
      char* nul = static_cast<char*>(memchr(p, 0, page_end - p));
      if (!nul || nul + 1 == page_end)
        panic("Kernel info page at %p: the version strings at offset 0x%x have no empty string "
              "ending them within the page",
              static_cast<void*>(kip), offset);
      p = nul + 1;
    }
  while (*p);
  last = p;
}

void copy_kip_strings(vq_kernel_info_t* from, vq_kernel_info_t* to)
{
  Kip_strings strings(from);
  unsigned char units = static_cast<unsigned char>(from->version_strings_offset);
  unsigned long long length = strings.end() - strings.version();
  check_kip_write(to, "the version strings", to->at(16 * units),
                  length);
  to->version_strings_offset = units;
  memcpy(to->at(16 * units), strings.version(), length);
}
