// The boot image: from a fuzzed payload (the module-info header, the records, the attribute
// blocks with their "nodes", the strings, the contents) through locating the header, reserving
// the modules, finding modules by type and node, and packing them behind the module
// information block. The input is the header's offset in the payload (u32, little-endian),
// then the payload.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "fuzz_loader.h"
#include "memory/memory.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_modules_image_mode.h"
#include "modules/internal_module.h"
#include "sim_image.h"
#include "startup.h"
#include "util/le_bytes.h"
#include "util/loader_cmdline.h"
#include "util/round_up.h"

namespace {

constexpr unsigned long long loader_size = Sim_image::default_loader_size;
constexpr unsigned node_count = 3;
constexpr int module_types = 8;
// The window of the search starts' check: wrapping past 2^32 - 1 onto nodes 0 and 1.
constexpr unsigned window_first_node = 0xfffffffeu;
constexpr unsigned window_nodes = 4;

// The image-mode list, each module's move a step of its own: it may write its target slot and
// the start field of its record, nothing else.
class Guarded_modules : public Boot_modules_image_mode
{
public:
  explicit Guarded_modules(Guarded_ram& r) : ram(r) {}

  void move_module(unsigned index, unsigned long long dest) override
  {
    Module m = module(index, true);
    unsigned long long start_field =
      reinterpret_cast<unsigned long long>(mod_info(index)) + Mod_info_field::start_offset;
    ram.step({{dest, round_up(dest + (m.end - m.start), page_size)},
              {start_field, start_field + 8}},
             false, [&] { Boot_modules_image_mode::move_module(index, dest); });
  }

private:
  Guarded_ram& ram;
};

void look_up_modules(Boot_modules& mods)
{
  for (int type = 0; type < module_types; ++type)
    for (unsigned node = 0; node < node_count; ++node)
      mods.find_module(type, node);
  // Start-up searches from each node's start: that must find what a search from the first
  // module finds.
  for (int type = 0; type < module_types; ++type)
    {
      Node_module_starts starts = mods.node_module_starts(type, window_first_node, window_nodes);
      for (unsigned i = 0; i < window_nodes; ++i)
        {
          unsigned node = window_first_node + i;
          int found = mods.find_module(type, node);
          if (mods.find_module(type, node, starts.of(node)) != found)
            {
              std::fprintf(stderr, "==%d== NODE STARTS: type %d node %u: from its start %u, not module %d\n",
                           getpid(), type, node, starts.of(node), found);
              std::abort();
            }
        }
    }
  for (unsigned i = 0; i < mods.num_modules(); ++i)
    {
      Attribute_block::Record record;
      attributes(mods.module(i, true)).find("reloc", &record);
    }
}

// The record the image tool writes for a payload whose module-info header lies `header_offset`
// bytes in. Its stamp is the digest of the payload's head, which is empty for every input here
// (the tool laid none of them out): the same each time, so it is taken once.
Image_info_values image_info_for(std::uint32_t header_offset)
{
  static const Image_info_values empty_head =
    describe_payload(Payload{}, loader_size, round_up(loader_size, module_alignment));
  Image_info_values info = empty_head;
  info.mod_header_offset = info.payload_start + header_offset;
  return info;
}

} // namespace

// Its steps open one page at a time: a module's slot, the start field of its record.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Fuzz_loader::get().ram.map_page_by_page();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size < 4)
    return 0;
  std::uint32_t header_offset = load_le<std::uint32_t>(data);
  const std::uint8_t* payload = data + 4;
  std::size_t payload_size = size - 4;

  Fuzz_loader& loader = Fuzz_loader::get();
  Guarded_ram& ram = loader.ram;
  Guarded_modules mods(ram);
  loader.run([&] {
    loader.platform.boot_modules = &mods;
    // The reservation comes from the image itself.
    unsigned long long payload_start = loader.place_at_top(payload, payload_size);
    unsigned long long base = payload_start - round_up(loader_size, module_alignment);
    install_image_info(image_info_for(header_offset), base, payload_start, payload_size);

    ram.step({}, false, [&] {
      init_modules_infos();
      mem_manager->regions->add(loader_region());
      mods.reserve();
      look_up_modules(mods);
    });
    Internal_module_list internal;
    ram.step({}, true, [&] { mods.construct_mbi(mod_addr_option(Loader_cmdline(loader_cmdline())), internal); });
  });
  return 0;
}
