#pragma once

#include "memory/region.h"

class Boot_modules;

// The nodes whose root pager and root task start-up keeps load offsets for, on its stack.
constexpr unsigned max_nodes = 64;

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
void scan_node_binary(Boot_modules& mods, const Node_binary& binary, unsigned node,
                      unsigned long long& offset);

// Loads the node's binary of that kind and returns its entry address; without one, warns and
// returns 0.
unsigned long long load_node_binary(Boot_modules& mods, const Node_binary& binary, unsigned node,
                                    unsigned long long offset);
