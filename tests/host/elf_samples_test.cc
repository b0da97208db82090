/*
 * Takes two programs made by a real linker through the same steps as a boot: each is read from
 * disk, placed as a module, scanned for its offset and then loaded with that offset. The console
 * text, the entry and the segments in memory must agree with the file's own headers.
 */
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf/elf_loader.h"
#include "elf_load_test.h"
#include "memory/memory.h"

// The cross build links these with the real toolchain (tests/elf-samples), before the host build.
#ifndef QM_FIXTURE_DIR
#error "QM_FIXTURE_DIR must name the directory of the target test programs"
#endif

namespace {

std::vector<unsigned char> read_sample(const std::string& name)
{
  std::string path = std::string(QM_FIXTURE_DIR) + "/elf-samples/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    ADD_FAILURE() << "missing " << path << ": the target build makes it (make build)";
  // A file that could not be opened gives an empty vector, which the size check in the test
  // catches before any header is read.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

using Elf_samples = Elf_load_test;

TEST_F(Elf_samples, linker_made_binaries_land_segment_by_segment)
{
  struct Case
  {
    const char* file;
    bool dynamic;
    unsigned long long offset;
    const char* loading;
  } cases[] = {
    // Linked at a fixed address in RAM: stays.
    {"fixed.elf", false, 0, "  Loading fixed.elf\r\n"},
    // Linked at 0, outside RAM: moved to the lowest free 64 KiB boundary, the linker's p_align.
    {"pie.elf", true, ram, "  Loading pie.elf (offset +0x40000000)\r\n"},
  };
  for (const Case& c : cases)
    {
      init_regions_list();
      uart.output.clear();
      std::vector<unsigned char> file = read_sample(c.file);
      ASSERT_GT(file.size(), sizeof(Elf64_Ehdr)) << c.file;
      bool dynamic = false;
      // Confirms that the build yields one fixed and one movable program before the expected
      // offsets rely on it.
      for (const Elf64_Phdr& p : program_headers(file))
        dynamic |= p.p_type == PT_DYNAMIC;
      ASSERT_EQ(dynamic, c.dynamic) << c.file;

      std::memset(machine.at(ram), 0xaa, 0x1000000);
      Module m = place(file, module_at, c.file);
      // Neither expected offset is 1, so a scan that leaves the variable unwritten is noticed.
      unsigned long long offset = 1;
      scan_binary(m, Root, offset, 0, 0);
      EXPECT_EQ(offset, c.offset) << c.file;

      EXPECT_EQ(load_binary(m, "[ROOTTASK]", offset), file_header(file).e_entry + c.offset)
        << c.file;
      EXPECT_EQ(console(), std::string("  Scanning ") + c.file + "\r\n" + c.loading);
      EXPECT_EQ(expect_loaded_segments(file, offset, c.file).size(), 2u) << c.file;
    }
}

} // namespace
