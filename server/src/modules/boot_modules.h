#pragma once

#include "modules/module.h"

struct Internal_module_list;
struct vqutil_vqmod_info;

// For one module type and a window of consecutive nodes (numbers wrap modulo 2^32, as start-up
// counts them), where a search for each node's module may start: the lowest index of a module
// of the type that serves the node or whose 'nodes' value is invalid, or the number of modules.
// The modules before it give the search nothing to find or to report, so a search from there
// has the answer and the reports of one from the first module.
struct Node_module_starts
{
  static constexpr unsigned capacity = 64;
  unsigned first_node;
  unsigned count;
  unsigned start[capacity];

  // `node` lies in the window.
  unsigned of(unsigned node) const { return start[node - first_node]; }
};

// The boot modules as the rest of the loader sees them: counted, described, found by type and
// node, reserved in the regions list, moved, and listed for the root task.
class Boot_modules
{
public:
  // Never deleted: the loader has no heap.
  virtual ~Boot_modules() = default;
  // Enters the module-info area and every module into the regions list.
  virtual void reserve() = 0;
  // No range check: index < num_modules(). With `flag` false only `start` is wanted, and the
  // list may leave the other fields empty (the module sorter asks this way, once per module).
  virtual Module module(unsigned index, bool flag) const = 0;
  // The whole description of module `index`, as every caller but the sorter wants it.
  Module module(unsigned index) const { return module(index, true); }
  virtual unsigned num_modules() const = 0;
  // Packs the modules above `mod_addr` and builds the module information block.
  virtual vqutil_vqmod_info* construct_mbi(unsigned long mod_addr, const Internal_module_list& list) = 0;
  virtual void move_module(unsigned index, unsigned long long dest) = 0;
  // The lowest index from `from` on of a module of `type` that serves `node`, or -1; prints
  // "Invalid 'nodes' range" for each module of the type it passes whose value is not one.
  virtual int find_module(int type, unsigned node, unsigned from) const = 0;
  int find_module(int type, unsigned node) const { return find_module(type, node, 0); }
  // The starts for `type` and the `count` nodes from `first_node` on (at most
  // Node_module_starts::capacity), in one pass over the list; prints nothing. Start-up's
  // lookups for every node then cost the modules between a start and the answer, not the list.
  virtual Node_module_starts node_module_starts(int type, unsigned first_node, unsigned count) const = 0;

  // Packs all modules into one free block at or above `mod_addr`, through the operations above.
  void move_modules(unsigned long mod_addr);
};
