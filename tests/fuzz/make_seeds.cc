// Writes the generated seed corpora of the fuzz targets into the folder given: the test
// programs of the cross build (from the fixture folder given) and kernels built here for the ELF and KIP targets, and payloads
// packed from small plans for the boot-image target (each behind its header offset).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "payload.h"
#include "sim_machine.h"
#include "test_kernel.h"
#include "util/le_bytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Replaces a file that is already there but creates no folder: the target's subfolder must exist,
// or the open fails and this throws.
void write(const std::string& path, const Bytes& bytes)
{
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error(path + ": cannot write");
}

// Set by main from its first argument before any call of fixture(), which builds its paths from
// it.
std::string fixture_dir;

Bytes fixture(const char* name)
{
  std::string path = fixture_dir + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error(path + ": missing, build the target first");
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Kernels linked into simulated RAM, with and without the KIP and options segments, for one
// node and for two.
std::vector<Bytes> sim_kernels()
{
  // 2 MiB above the start of simulated RAM.
  const unsigned long long link = Sim_machine::ram_base + 0x200000;
  Kip_image second;
  second.node = 1;
  return {test_kernel(link).bytes(), test_kernel(link, {Kip_image{}, second}).bytes(),
          test_kernel(link, {Kip_image{}}, false).bytes()};
}

// The contents are 100 bytes of the type plus one, so they tell the types apart and are not zero
// even for type 0.
Boot_image_plan::Module module(int type, const std::string& name, const std::string& cmdline,
                               std::vector<Attribute> attributes = {})
{
  return {type, name, cmdline, Bytes(100, static_cast<unsigned char>(type + 1)), attributes};
}

std::vector<Boot_image_plan> plans()
{
  Boot_image_plan boot_programs;
  boot_programs.cmdline = "-modaddr 0x40100000 -presetmem=0x5a";
  boot_programs.modules = {module(1, "kernel.elf", "kernel.elf -kmemsize=64"),
                           module(2, "veltor.elf", "veltor.elf"),
                           module(3, "roottask.elf", "roottask.elf arg", {{"reloc", "1"}}),
                           module(0, "data.txt", "data.txt")};
  boot_programs.attributes = {{"board", "zynqmp"}};

  // The "nodes" values differ in form on purpose of coverage: a single number, a range followed by
  // a colon and a number, and a list that ends in a colon.
  Boot_image_plan nodes;
  nodes.modules = {module(1, "kernel.elf", "kernel.elf"),
                   module(2, "veltor0.elf", "veltor0.elf", {{"nodes", "0"}}),
                   module(2, "veltor1.elf", "veltor1.elf", {{"nodes", "1-2:5"}}),
                   module(3, "roottask.elf", "roottask.elf", {{"nodes", "0:1:"}})};

  // The smallest plan: one module with an empty command line and no attributes.
  Boot_image_plan kernel_only;
  kernel_only.modules = {module(1, "k", "")};
  return {boot_programs, nodes, kernel_only};
}

} // namespace

// Returns 2 for a wrong argument count and 1 when a fixture cannot be read or a seed cannot be
// written. The first failure ends the run, and seeds written before it stay in place.
int main(int argc, char** argv)
{
  if (argc != 3)
    {
      std::fprintf(stderr, "usage: fuzz_seeds FIXTURES OUT\n");
      return 2;
    }
  fixture_dir = argv[1];
  std::string root = argv[2];
  try
    {
      std::vector<Bytes> programs = {fixture("veltor.elf"), fixture("roottask.elf")};
      std::vector<Bytes> kernels = sim_kernels();
      kernels.push_back(fixture("kernel.elf"));
      kernels.push_back(fixture("kernel-nokip.elf"));
      // Kernels are seeds for both targets, under different numbers: the two fixtures come first,
      // so the kernel that is kernel-0 in kip is program-2 in elf, and the last one is kernel-4
      // and program-6.
      programs.insert(programs.end(), kernels.begin(), kernels.end());
      for (std::size_t i = 0; i < programs.size(); ++i)
        write(root + "/elf/program-" + std::to_string(i), programs[i]);
      for (std::size_t i = 0; i < kernels.size(); ++i)
        write(root + "/kip/kernel-" + std::to_string(i), kernels[i]);

      std::vector<Boot_image_plan> all = plans();
      for (std::size_t i = 0; i < all.size(); ++i)
        {
          Payload p = build_payload(all[i]);
          Bytes input(4);
          // The boot-image target reads its first four bytes as a little-endian offset and takes
          // the rest as the payload, so the offset is narrowed to 32 bits and the payload follows
          // without a gap. A payload of 1000 bytes makes a seed of 1004.
          store_le(input.data(), static_cast<unsigned>(p.mod_header_offset));
          input.insert(input.end(), p.bytes.begin(), p.bytes.end());
          write(root + "/boot_image/plan-" + std::to_string(i), input);
        }
    }
  catch (const std::exception& e)
    {
      std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
      return 1;
    }
  return 0;
}
