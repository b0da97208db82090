/*
 * Locates a node's options record inside the already loaded kernel and fills it in place. The
 * candidate address comes from the module's program headers or from the KIP's position, and is
 * bounds-checked before the record is read. Magic and version are checked before the first write.
 * The program headers are read from the module itself, so its bytes must still be intact at this
 * point.
 */
#include "handoff/find_kernel_options.h"

#include <stdio.h>

#include "console/fatal.h"
#include "elf/elf_segments.h"
#include "handoff/apply_kernel_options.h"
#include "handoff/kernel_options.h"
#include "handoff/kernel_uart.h"
#include "handoff/loaded_kernel.h"
#include "handoff/vq_kernel_info.h"
#include "platform/platform.h"
#include "util/round_up.h"

static const char options_what[] = "kernel options record";

// Kernels without an options segment keep the record in the first page behind the KIP's fixed
// part.
static Kernel_options* options_behind_kip(vq_kernel_info_t* kip)
{
  puts("  assuming kernel options directly following the KIP.");
  unsigned long long address =
    round_up(phys_of(kip) + Kip_field::size, page_size);
  if (!lies_in_loaded_kernel(options_what, address, Kernel_options_field::size))
    return nullptr;
  return phys_ptr<Kernel_options>(address);
}

Kernel_options* find_kernel_options(const Module& kernel, unsigned long long kernel_offset,
                                    unsigned node, vq_kernel_info_t* kip)
{
  // Both are set only when the search returns 1, so every other result must leave before they are
  // read. The address is the linked one, hence the added kernel_offset.
  unsigned long long paddr, memsz;
  if (find_segment(kernel, Segment_kind::kernel_options, paddr, memsz) != 1)
    return options_behind_kip(kip);

  // The walk stops at the first record that is not inside the loaded kernel.
  for (unsigned long long a = kernel_offset + paddr, r = memsz;
       r >= Kernel_options_field::size &&
       lies_in_loaded_kernel(options_what, a, Kernel_options_field::size);
       a += Kernel_options_field::size, r -= Kernel_options_field::size)
    {
      // A remainder smaller than a record is ignored: a memsz of 400 gives records at 0 and 192,
      // and the last 16 bytes end the walk.
      Kernel_options* opts = phys_ptr<Kernel_options>(a);
      if (opts->node == node)
        {
          printf("  found node %u kernel options (via ELF) at %p\n", node,
                 reinterpret_cast<void*>(a));
          return opts;
        }
    }
  panic("Cannot find node in kernel options page");
}

Kernel_options* prepare_kernel_options(const Module& kernel, unsigned long long kernel_offset,
                                       unsigned node, vq_kernel_info_t* kip, const char* cmdline)
{
  // A kernel module without a command line has no options.
  if (!cmdline)
    cmdline = "";
  Kernel_options* opts = find_kernel_options(kernel, kernel_offset, node, kip);
  // Null comes only from the lookup behind the KIP, whose place is merely assumed; the magic
  // confirms it.
  if (!opts || opts->magic != Kernel_options::magic_value)
    panic("Could not find kernel options page");
  if (opts->version != Kernel_options::version_value)
    panic("Cannot boot kernel with incompatible options version: %lu, need %u",
          static_cast<unsigned long>(opts->version), Kernel_options::version_value);

  apply_kernel_options(cmdline, opts);
  opts->uart = kernel_uart;
  opts->add_flags(kernel_options_flags);
  fill_feature_placeholders(cmdline, kip);
  return opts;
}
