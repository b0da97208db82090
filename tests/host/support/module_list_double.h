#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include <utility>
#include <vector>

#include "modules/boot_modules.h"
#include "modules/boot_modules_image_mode.h"
#include "modules/module_packing.h"

// A module list whose modules lie wherever a test puts them in simulated RAM, for layouts that
// a real image cannot have (gaps, shared starts, hundreds of modules). Moving copies with the
// image mode's own step, so only the record keeping differs from the image-mode list.
class Module_list_double : public Boot_modules
{
public:
  struct Entry
  {
    unsigned long long start;
    unsigned long size;
  };

  explicit Module_list_double(std::vector<Entry> modules) : entries(std::move(modules)) {}

  void reserve() override { ADD_FAILURE() << "reserve is not part of packing"; }
  Module module(unsigned index, bool flag) const override
  {
    flags_seen.push_back(flag);
    const Entry& e = entries.at(index);
    return Module{e.start, e.start + e.size, "double", nullptr};
  }
  unsigned num_modules() const override { return static_cast<unsigned>(entries.size()); }
  vqutil_vqmod_info* construct_mbi(unsigned long, const Internal_module_list&) override
  {
    ADD_FAILURE() << "construct_mbi is the image mode's";
    return nullptr;
  }
  void move_module(unsigned index, unsigned long long dest) override
  {
    moves.emplace_back(index, dest);
    Entry& e = entries.at(index);
    move_module_contents(index, dest, e.start, e.size);
    e.start = dest;
  }
  int find_module(int, unsigned, unsigned) const override { return -1; }
  Node_module_starts node_module_starts(int, unsigned first_node, unsigned count) const override
  {
    Node_module_starts starts = {first_node, count, {}};
    std::fill(starts.start, starts.start + count, num_modules());
    return starts;
  }

  std::vector<Entry> entries;
  // Every move_module call, in order: (index, dest).
  std::vector<std::pair<unsigned, unsigned long long>> moves;
  mutable std::vector<bool> flags_seen;
};
