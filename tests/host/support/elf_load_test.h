#pragma once

#include <string>
#include <vector>

#include "loader_test.h"
#include "module.h"
#include "sim_machine.h"

// Base of the ELF loader tests: 32 MiB of simulated RAM from 0x40000000 as the only RAM-list
// entry, an empty regions list, and modules placed into that RAM as the boot image would.
class Elf_load_test : public Loader_test
{
protected:
  static constexpr unsigned long long ram = Sim_machine::ram_base;
  static constexpr unsigned long long ram_size = 32ull << 20;

  void SetUp() override;

  // Copies `file` to `at` and, with `reserve`, enters it as a ".Module" region of `region_size`
  // bytes (0: the file's size). `attrs` holds the attribute records, from `attribute`; it
  // must outlive the module.
  Module place(const std::vector<unsigned char>& file, unsigned long long at,
               const char* name = "kern.elf", const std::vector<unsigned char>& attrs = {},
               bool reserve = true, unsigned long long region_size = 0);

  // An attribute block of one record, its end byte included; `attrs` points past "ATTR".
  static std::vector<unsigned char> attribute(const std::string& key, const std::string& value);

  // The regions list as text, one entry per line: "begin end type subtype kip name".
  static std::string regions();

  Sim_machine machine{ram_size};
};
