// The KIP and the options records inside a fuzzed kernel: after the kernel's scan and load,
// each node's KIP is found, gets the first node's strings, its options record is found and
// filled, and the KIP is filled, each step writing only the record it edits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "fuzz_loader.h"
#include "handoff/boot_info.h"
#include "handoff/find_kernel_options.h"
#include "handoff/find_kip.h"
#include "handoff/init_kip.h"
#include "handoff/kernel_options.h"
#include "handoff/kip_strings.h"
#include "handoff/vq_kernel_info.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/mbi.h"
#include "util/round_up.h"

namespace {

constexpr unsigned nodes = 3;
const char kernel_cmdline[] = "kernel.elf -kmemsize=64 -tbuf_entries=8 -utest_opts=fuzz -zeb_cmd=run";

// The parts of `ranges` that lie in the kernel's loaded segments: wherever the fuzzed KIP's
// own fields point, the loader edits nothing but the kernel's memory. One vector for every step,
// each of which copies what it is given: a step then allocates nothing.
const std::vector<Guarded_ram::Range>& inside_kernel(std::initializer_list<Guarded_ram::Range> ranges)
{
  static std::vector<Guarded_ram::Range> inside;
  inside.clear();
  for (const Region& k : *mem_manager->regions)
    if (k.type() == Kern)
      for (const Guarded_ram::Range& r : ranges)
        {
          unsigned long long begin = r.begin > k.begin() ? r.begin : k.begin();
          unsigned long long end = r.end < k.end() + 1 ? r.end : k.end() + 1;
          if (begin < end)
            inside.push_back({begin, end});
        }
  return inside;
}

Guarded_ram::Range page_of(const void* record)
{
  unsigned long long a = reinterpret_cast<unsigned long long>(record);
  return {a, a + page_size};
}

// What the loader may write of a KIP: its fixed part and the descriptor room the kernel image
// gives at `md_offset`, 16 bytes a descriptor.
const std::vector<Guarded_ram::Range>& kip_records(const vq_kernel_info_t* kip)
{
  unsigned long long a = reinterpret_cast<unsigned long long>(kip);
  unsigned long long room = a + kip->md_offset;
  return inside_kernel({{a, a + Kip_field::size}, {room, room + 16ull * kip->md_slots}});
}

Guarded_ram::Range options_of(const Kernel_options* opts)
{
  unsigned long long a = reinterpret_cast<unsigned long long>(opts);
  return {a, a + Kernel_options_field::size};
}

void fill_node(Fuzz_loader& loader, const Module& kernel, unsigned long long offset, unsigned node,
               vq_kernel_info_t* first_kip)
{
  Guarded_ram& ram = loader.ram;
  vq_kernel_info_t* kip = nullptr;
  ram.step({}, false, [&] { kip = find_kip(kernel, offset, node); });
  if (!kip)
    return;
  if (first_kip && kip != first_kip)
    ram.step(inside_kernel({page_of(kip)}), false, [&] { copy_kip_strings(first_kip, kip); });

  Kernel_options* opts = nullptr;
  ram.step({}, false, [&] { opts = find_kernel_options(kernel, offset, node, kip); });
  ram.step(opts ? inside_kernel({page_of(kip), options_of(opts)}) : inside_kernel({page_of(kip)}), false,
           [&] { prepare_kernel_options(kernel, offset, node, kip, kernel_cmdline); });

  boot_info_t info{};
  info.veltor_entry = ram.base() + 0x1000;
  info.root_task_entry = ram.base() + 0x2000;
  alignas(8) unsigned char mbi_bytes[Mbi_field::size] = {};
  ram.step(kip_records(kip), false, [&] {
    init_kip(kip, &info, reinterpret_cast<vqutil_vqmod_info*>(mbi_bytes), mem_manager->ram,
             mem_manager->regions);
  });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  Fuzz_loader& loader = Fuzz_loader::get();
  loader.run([&] {
    Module kernel = fuzzed_module(loader, data, size, "kernel.elf");
    unsigned long long offset = scan_and_load(loader, kernel, Kern, 0x200000);
    vq_kernel_info_t* first_kip = nullptr;
    loader.ram.step({}, false, [&] { first_kip = find_kip(kernel, offset, 0); });
    if (!first_kip)
      return;
    for (unsigned node = 0; node < nodes; ++node)
      fill_node(loader, kernel, offset, node, first_kip);
  });
  return 0;
}
