#pragma once

#include <vector>

#include "loader_test.h"
#include "modules/module.h"
#include "sim_machine.h"

// Base of the tests that look into a loaded kernel: simulated RAM, fresh region lists, and a
// kernel file whose program headers say where its KIPs and options records lie.
class Loaded_kernel_test : public Loader_test
{
protected:
  static constexpr unsigned long long base = Sim_machine::ram_base;

  void SetUp() override;
  // Empty region lists, for each case of a table.
  void reset_lists();

  // A kernel file with one loadable segment and, for a non-zero p_type, one segment of that
  // type at `paddr` with `memsz` bytes in memory.
  const Module& kernel_file(unsigned p_type = 0, unsigned long long paddr = 0,
                            unsigned long long memsz = 0);

  Sim_machine machine{16ull << 20};
  std::vector<unsigned char> file;
  Module kernel{};
};
