/*
 * Finds a node's root pager or root task among the boot modules and passes it to the ELF loader,
 * to scan or to load. Each call looks the module up afresh, so it gets the contents' present place
 * even after packing.
 */
#include "node_binaries.h"

#include <stdio.h>

#include "elf/elf_loader.h"

// `missing` is used as a printf format with the node as its one argument, so it needs exactly one
// %d.
const Node_binary veltor_binary = {
  Mod_type_veltor, Veltor, "[VELTOR]",
  "  WARNING: No veltor module for node %d -- setup might not boot!\n"};
const Node_binary root_task_binary = {
  Mod_type_root_task, Root, "[ROOTTASK]",
  "  WARNING: No roottask module for node %d -- setup might not boot!\n"};

void scan_node_binary(Boot_modules& mods, const Node_binary& binary, const Node_module_starts& starts,
                      unsigned node, unsigned long long& offset)
{
  int index = mods.find_module(binary.mod_type, node, starts.of(node));
  if (index >= 0)
    scan_binary(mods.module(index), binary.region_type, offset, node, 0);
}

unsigned long long load_node_binary(Boot_modules& mods, const Node_binary& binary,
                                    const Node_module_starts& starts, unsigned node,
                                    unsigned long long offset)
{
  int index = mods.find_module(binary.mod_type, node, starts.of(node));
  if (index < 0)
    {
      printf(binary.missing, static_cast<int>(node));
      return 0;
    }
  return load_binary(mods.module(index), binary.label, offset);
}
