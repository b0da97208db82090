// The ELF walk, the scan and the load of a fuzzed file, as the kernel, the root pager or the
// root task, into guarded simulated RAM. The role is the file's size modulo three: bytes behind
// an ELF file's contents change nothing in it, so one added byte takes an input to the next
// role, and each input runs once.
#include <cstddef>
#include <cstdint>

#include "fuzz_loader.h"

namespace {

struct Role
{
  Type type;
  const char* name;
  unsigned long long min_align;
};

// The kernel is placed on 2 MiB boundaries at least, as start-up places it.
constexpr Role roles[] = {
  {Kern, "kernel.elf", 0x200000},
  {Veltor, "veltor.elf", 0},
  {Root, "roottask.elf", 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  Fuzz_loader& loader = Fuzz_loader::get();
  const Role& role = roles[size % (sizeof roles / sizeof roles[0])];
  loader.run([&] {
    Module m = fuzzed_module(loader, data, size, role.name);
    scan_and_load(loader, m, role.type, role.min_align);
  });
  return 0;
}
