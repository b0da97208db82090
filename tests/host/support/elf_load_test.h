#pragma once

#include <elf.h>

#include <string>
#include <utility>
#include <vector>

#include "elf_writer.h"
#include "loader_test.h"
#include "modules/module.h"
#include "sim_machine.h"

// The simulated RAM of the ELF loader tests unless a fixture asks for more, and where the tests
// put module contents: away from the link addresses they use.
constexpr unsigned long long ram = Sim_machine::ram_base;
constexpr unsigned long long ram_size = 32ull << 20;
constexpr unsigned long long module_at = ram + 0x1800000;

// Base of the ELF loader tests: `machine_ram` bytes of simulated RAM from `ram` as the only
// RAM-list entry, an empty regions list, and modules placed into that RAM as the boot image
// would.
class Elf_load_test : public Loader_test
{
protected:
  using Ranges = std::vector<std::pair<unsigned long long, unsigned long long>>;

  explicit Elf_load_test(unsigned long long machine_ram = ram_size);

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

  // Runs `step` where it must stop the loader; returns the console text.
  template <typename Step>
  std::string stopped(Step step)
  {
    EXPECT_THROW(step(), Rebooted);
    return console();
  }

  // A binary with a text segment at `link` and, one page on, data of 0x100 file bytes in
  // `data_memsz` bytes of memory. With `dynamic` it carries a dynamic segment inside its data,
  // as linkers emit it.
  static Elf_writer two_segments(unsigned long long link, bool dynamic,
                                 unsigned long long align = 0x1000,
                                 unsigned long long data_memsz = 0x2000);

  // The headers as the file states them.
  static Elf64_Ehdr file_header(const std::vector<unsigned char>& file);
  static std::vector<Elf64_Phdr> program_headers(const std::vector<unsigned char>& file);

  // Expects every loadable segment of `file`, loaded at `offset`, to hold its file bytes and
  // zeroes behind them; `label` names the file in a failure. Returns where the segments lie,
  // each as [begin, end).
  Ranges expect_loaded_segments(const std::vector<unsigned char>& file, unsigned long long offset,
                                const std::string& label);

  Sim_machine machine;
};
