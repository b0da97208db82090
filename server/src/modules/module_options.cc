#include "modules/module_options.h"

#include <stdlib.h>

#include "console/fatal.h"
#include "util/loader_cmdline.h"
#include "util/loader_options.h"
#include "util/round_up.h"

unsigned long long mod_addr_option(const Loader_cmdline& cmdline)
{
  using Loader_option_name::modaddr;
  unsigned long long addr = default_mod_addr;
  const char* found = cmdline.find(modaddr);
  // Whatever character follows the option separates it from the value.
  if (found && found[option_length(modaddr)] != '\0')
    {
      unsigned long value = strtoul(found + option_length(modaddr) + 1, nullptr, 0);
      if (value == ~0ul)
        panic("Bogus '-modaddr 0x%lx' parameter\n", value);
      // Rounded up, such a value would wrap to 0 and the modules would go to the lowest free page.
      if (value > ~0ul - (page_size - 1))
        panic("Bogus '-modaddr 0x%lx' parameter: rounded up to a page it passes the last address\n",
              value);
      addr = value;
    }
  return round_up(addr, page_size);
}

Memory_preset presetmem_option(const Loader_cmdline& cmdline)
{
  using Loader_option_name::presetmem;
  const char* found = cmdline.find(presetmem);
  if (!found)
    return Memory_preset{false, 0};
  return Memory_preset{true, static_cast<unsigned char>(
                               strtoul(found + option_length(presetmem), nullptr, 0))};
}
