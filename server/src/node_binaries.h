#pragma once

#include "memory/region.h"
#include "modules/boot_modules.h"

// The nodes whose root pager and root task start-up keeps load offsets for, on its stack.
constexpr unsigned max_nodes = 64;
static_assert(max_nodes <= Node_module_starts::capacity, "every node needs a search start");

// A binary that every node may have: the root pager or the root task.
struct Node_binary
{
  int mod_type;
  Type region_type;
  const char* label;   // printed in place of a missing module name
  const char* missing; // the warning, with the node, when the node has none
};

extern const Node_binary veltor_binary;
extern const Node_binary root_task_binary;

// Scans the node's binary of that kind, if it has one; a missing one is reported when loading.
// `starts` are the search starts for the binary's module type, the node among them.
void scan_node_binary(Boot_modules& mods, const Node_binary& binary, const Node_module_starts& starts,
                      unsigned node, unsigned long long& offset);

// Loads the node's binary of that kind and returns its entry address; without one, warns and
// returns 0.
unsigned long long load_node_binary(Boot_modules& mods, const Node_binary& binary,
                                    const Node_module_starts& starts, unsigned node,
                                    unsigned long long offset);
