#pragma once

#include "boot_modules.h"

// The module list over the module table in the boot image; all its state is `mod_header` and
// `modinfo_end`. The board's platform class has it as its second base.
//
// `construct_mbi` and `move_module` come with the module packing (module_packing.cc, mbi.cc);
// until then the class is abstract.
class Boot_modules_image_mode : public Boot_modules
{
public:
  void reserve() override;
  Module module(unsigned index, bool flag) const override;
  unsigned num_modules() const override;
  int find_module(int type, unsigned node) const override;

private:
  static bool module_matches_node(const unsigned char* record, unsigned node);
};
