#pragma once

#include "modules/module.h"

struct Internal_module_list;
struct vqutil_vqmod_info;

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
  // The lowest index of a module of `type` that serves `node`, or -1.
  virtual int find_module(int type, unsigned node) const = 0;

  // Packs all modules into one free block at or above `mod_addr`, through the operations above.
  void move_modules(unsigned long mod_addr);
};
