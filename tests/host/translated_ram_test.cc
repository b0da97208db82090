#include <cstring>
#include <string>
#include <vector>

#include "elf_writer.h"
#include "fake_firmware.h"
#include "host_libc_streams.h"
#include "loader_state.h"
#include "loader_test.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_image_layout.h"
#include "sim_image.h"
#include "sim_machine.h"
#include "startup.h"
#include "test_kernel.h"

namespace {

constexpr unsigned long long machine_ram = 24ull << 20;
constexpr unsigned long long loader = sim_ram + 0x1000000, loader_size = 0x31000;

// A board whose RAM the loader reaches `offset` bytes away from its physical addresses, as the
// simulated boards of `quillmark-image simulate` do.
class Translating_platform : public Test_platform
{
public:
  explicit Translating_platform(unsigned long long o) : offset(o) {}
  unsigned long long to_phys(unsigned long long address) override { return address - offset; }
  unsigned long long to_virt(unsigned long long phys) override { return phys + offset; }

private:
  unsigned long long offset;
};

struct Outcome
{
  std::string transcript;
  unsigned long long entry = 0;
  std::vector<unsigned char> ram;
};

// A root task that must be moved (its link address lies in the loader's image), a root pager,
// a data module and packing to a place of its own, with presetting: every step that writes
// through an address the loader computed.
Boot_image_plan plan()
{
  Elf_writer root_task;
  root_task.header.e_entry = loader + 0x4080;
  root_task.add(PT_LOAD, loader + 0x4000, Elf_writer::pattern(0x1400, 7), 0x3000, 0x1000, PF_R | PF_X);
  root_task.add(PT_DYNAMIC, loader + 0x5000, Elf_writer::pattern(0x20), 0x20, 8, PF_R | PF_W);
  Elf_writer pager;
  pager.header.e_entry = sim_ram + 0x600080;
  pager.add(PT_LOAD, sim_ram + 0x600000, Elf_writer::pattern(0x900, 3), 0x2000, 0x1000, PF_R | PF_X);
  Boot_image_plan p;
  p.cmdline = "-modaddr 0x41400000 -presetmem=0x3c";
  p.modules = {
    {Mod_type_kernel, "korvel", "korvel -esc", test_kernel(sim_ram + 0x400000).bytes(), {}},
    {Mod_type_veltor, "pager", "pager", pager.bytes(), {}},
    {Mod_type_root_task, "root", "root --go", root_task.bytes(), {}},
    {Mod_type_other, "data", "data x=1", Elf_writer::pattern(0x2345, 9), {}},
  };
  return p;
}

Outcome run(const Sim_machine& machine, Test_platform& platform, Recording_uart& uart)
{
  reset_loader_state(&uart, &platform);
  platform.on_setup_memory_map = [&machine] {
    mem_manager->ram->add(Region::start_size(machine.phys_base(), machine.ram_size(), ram_region_name, Ram));
  };
  std::memset(machine.at(sim_ram), 0x11, machine_ram);
  Sim_image image(machine, plan(), loader, loader_size);
  // Presetting fills what the firmware calls free: all RAM but the loader's image.
  unsigned long long image_pages = (image.payload_end() - loader + 0xfff) >> 12;
  fake_firmware->memory_map = {
    memory_descriptor(EfiConventionalMemory, sim_ram, (loader - sim_ram) >> 12),
    memory_descriptor(EfiLoaderCode, loader, image_pages),
    memory_descriptor(EfiConventionalMemory, loader + (image_pages << 12), ((sim_ram + machine_ram - loader) >> 12) - image_pages),
  };
  init_modules_infos();
  Outcome out;
  try
    {
      startup(loader_cmdline());
    }
  catch (const Kernel_entered& k)
    {
      out.entry = k.entry;
    }
  fflush(loader_stdout());
  out.transcript = uart.output;
  out.ram.assign(machine.at(sim_ram), machine.at(sim_ram) + machine_ram);
  release_loader_state();
  return out;
}

class Translated_ram : public Loader_test
{
};

// Start-up on RAM the host maps elsewhere than its physical addresses does what it does on RAM
// at its physical addresses: the same transcript, the same entry and the same bytes at every
// physical address. The RAM at the physical addresses is unmapped during the translated run, so
// an address the loader dereferences untranslated faults.
TEST_F(Translated_ram, start_up_writes_what_it_writes_on_ram_at_the_physical_addresses)
{
  Outcome direct;
  {
    Sim_machine machine(machine_ram);
    direct = run(machine, platform, uart);
  }
  ASSERT_NE(direct.entry, 0u) << direct.transcript;
  ASSERT_NE(direct.transcript.find("Presetting memory"), std::string::npos) << direct.transcript;
  ASSERT_NE(direct.transcript.find("moving module"), std::string::npos) << direct.transcript;
  ASSERT_NE(direct.transcript.find("Loading root (offset"), std::string::npos) << direct.transcript;

  Sim_machine machine(sim_ram, machine_ram);
  ASSERT_NE(machine.offset(), 0u);
  Translating_platform translating(machine.offset());
  Recording_uart console;
  Outcome translated = run(machine, translating, console);
  EXPECT_EQ(translated.transcript, direct.transcript);
  EXPECT_EQ(translated.entry, direct.entry);
  size_t first = 0;
  while (first < machine_ram && translated.ram[first] == direct.ram[first])
    ++first;
  EXPECT_EQ(first, machine_ram) << "the first byte that differs is at " << std::hex << sim_ram + first;
}

} // namespace
