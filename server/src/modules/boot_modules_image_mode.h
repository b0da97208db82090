#pragma once

#include "modules/boot_modules.h"

// The module list over the module table in the boot image; all its state is `mod_header` and
// `modinfo_end`. The board's platform class has it as its second base.
class Boot_modules_image_mode : public Boot_modules
{
public:
  void reserve() override;
  using Boot_modules::module;
  Module module(unsigned index, bool flag) const override;
  unsigned num_modules() const override;
  using Boot_modules::find_module;
  int find_module(int type, unsigned node, unsigned from) const override;
  Node_module_starts node_module_starts(int type, unsigned first_node, unsigned count) const override;
  vqutil_vqmod_info* construct_mbi(unsigned long mod_addr, const Internal_module_list& list) override;
  // Copies the module to `dest` and points its record there.
  void move_module(unsigned index, unsigned long long dest) override;

private:
  static bool module_matches_node(const unsigned char* record, unsigned node);
  // The nodes of the window that the record's module serves, one bit each; every node when its
  // value is invalid, since a search for any node stops there.
  static unsigned long long nodes_starting_at(const unsigned char* record, unsigned first_node,
                                              unsigned count);
};
