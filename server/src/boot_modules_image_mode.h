#pragma once

#include "boot_modules.h"

// The module list over the module table in the boot image; all its state is `mod_header` and
// `modinfo_end`. The board's platform class has it as its second base. Packing lives in
// module_packing.cc, the module information block in mbi.cc.
class Boot_modules_image_mode : public Boot_modules
{
public:
  void reserve() override;
  using Boot_modules::module;
  Module module(unsigned index, bool flag) const override;
  unsigned num_modules() const override;
  int find_module(int type, unsigned node) const override;
  vqutil_vqmod_info* construct_mbi(unsigned long mod_addr, const Internal_module_list& list) override;
  // Copies the module to `dest` and points its record there.
  void move_module(unsigned index, unsigned long long dest) override;

  // The copy behind `move_module`: checks the target, copies overlap-safe, zeroes the rest of
  // the last page and enters the target as a ".Module" region. Nothing moves if src is dest.
  static void move_module_contents(unsigned index, unsigned long long dest, unsigned long long src,
                                   unsigned long size);

private:
  static bool module_matches_node(const unsigned char* record, unsigned node);
};
