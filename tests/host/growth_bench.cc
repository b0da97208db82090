// How the loader's cost grows with the size of its input, for `make bench`; not a test. Each
// dimension is timed at two sizes, and the exponent k in time ~ size^k is printed: 1 for
// linear work, 2 for a quadratic term.
//
//   growth-bench

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "bench_support.h"
#include "boot_image_plan.h"
#include "elf/elf_loader.h"
#include "elf_writer.h"
#include "host_libc_streams.h"
#include "loader_state.h"
#include "memory/firmware_guard.h"
#include "memory/memory.h"
#include "memory/ram_options.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_modules_image_mode.h"
#include "node_binaries.h"
#include "sim_image.h"
#include "sim_machine.h"
#include "test_platform.h"
#include "util/cmdline.h"
#include "util/loader_cmdline.h"

namespace {

constexpr unsigned long long ram = Sim_machine::ram_base;
constexpr unsigned long long page = 0x1000;


Discarding_uart uart;
Test_platform platform;

// The loader's globals fresh, RAM one block.
void fresh_loader()
{
  reset_loader_state(&uart, &platform);
  init_regions_list();
  init_ram_list(Region_list::no_limit);
  mem_manager->ram->add(Region::start_size(ram, 1ull << 30, ram_region_name, Ram));
}

// Calls of `work` that last at least 20 ms.
unsigned batch_of(const std::function<void()>& work)
{
  for (unsigned calls = 1;; calls *= 2)
    {
      double t = now();
      for (unsigned i = 0; i < calls; ++i)
        work();
      if (now() - t > 0.02)
        return calls;
    }
}

double seconds_per_call(const std::function<void()>& work, unsigned calls)
{
  double t = now();
  for (unsigned i = 0; i < calls; ++i)
    work();
  return (now() - t) / calls;
}

// A dimension: `prepare` sets up the input of size n, `work` is the loader's part timed on it.
struct Dimension
{
  const char* name;
  unsigned small, large;
  std::function<void(unsigned)> prepare;
  std::function<void()> work;
};

// n one-page firmware ranges with one-page gaps between them: the search for two free pages
// passes every range.
void firmware_ranges(unsigned n)
{
  fresh_loader();
  for (unsigned i = 0; i < n; ++i)
    mem_manager->firmware->add(ram + 2 * i * page, ram + (2 * i + 1) * page - 1, 3);
}

void search_past_firmware()
{
  mem_manager->find_free_ram(2 * page, 0, ~0ull, 12, -1);
}

// n regions entered from the top down with overlaps allowed, so that storage is out of order.
void regions(unsigned n)
{
  fresh_loader();
  for (unsigned i = 0; i < n; ++i)
    mem_manager->regions->add(Region::start_size(ram + (n - i) * page, page / 2, nullptr, Boot), true);
  // Every second entry moved in front of its neighbour.
  for (Region* r = mem_manager->regions->begin(); r + 1 < mem_manager->regions->end(); r += 2)
    std::swap(r[0], r[1]);
}

void dump_regions()
{
  mem_manager->regions->dump();
  fflush(loader_stdout());
}

// A command line of n bytes: words that start like the options and are none of them.
std::string cmdline;
void command_line(unsigned n)
{
  fresh_loader();
  cmdline.clear();
  while (cmdline.size() + 9 < n)
    cmdline += "-maxmemx -mem=x ";
  cmdline.resize(n, ' ');
}

void read_ram_options()
{
  const Loader_cmdline options(cmdline.c_str());
  init_ram_list(ram_size_limit(options));
  add_ram_from_options(options);
}

// A boot image whose root pager and root task modules serve one node each, n nodes: start-up
// finds the search starts of both types once, then looks both up once per node.
Sim_machine machine(256ull << 20);
std::optional<Sim_image> image;
Boot_modules_image_mode node_modules;
unsigned node_count = 0;
void nodes(unsigned n)
{
  fresh_loader();
  Boot_image_plan plan;
  plan.modules.push_back({Mod_type_kernel, "kernel", "kernel", std::vector<unsigned char>(64, 1), {}});
  for (unsigned node = 0; node < n; ++node)
    for (int type : {Mod_type_veltor, Mod_type_root_task})
      plan.modules.push_back({type, "binary", "binary", std::vector<unsigned char>(64, 2),
                              {{"nodes", std::to_string(node)}}});
  image.emplace(machine, plan);
  init_modules_infos();
  node_count = n;
  // The last node's root task is the last module: a lookup that found nothing would time a miss.
  Node_module_starts starts = node_modules.node_module_starts(Mod_type_root_task, 0, n);
  if (node_modules.find_module(Mod_type_root_task, n - 1, starts.of(n - 1)) != static_cast<int>(2 * n))
    {
      std::fprintf(stderr, "growth-bench: the last node's root task is not found\n");
      std::exit(1);
    }
}

void look_up_node_binaries()
{
  for (int type : {Mod_type_veltor, Mod_type_root_task})
    {
      Node_module_starts starts = node_modules.node_module_starts(type, 0, node_count);
      for (unsigned node = 0; node < node_count; ++node)
        node_modules.find_module(type, node, starts.of(node));
    }
}

// A root task of n loadable segments of 64 bytes, a page apart: its scan enters each in the
// regions list, its load copies each into place.
Module segmented_binary;
void segments(unsigned n)
{
  fresh_loader();
  Elf_writer elf(n);
  for (unsigned i = 0; i < n; ++i)
    elf.add(PT_LOAD, ram + (64 << 20) + 2 * i * page, std::vector<unsigned char>(64, 3));
  Boot_image_plan plan;
  plan.modules.push_back({Mod_type_root_task, "binary", "binary", elf.bytes(), {}});
  image.emplace(machine, plan);
  init_modules_infos();
  segmented_binary = node_modules.module(0);
}

void scan_and_load_segments()
{
  init_regions_list();
  unsigned long long offset = 0;
  scan_binary(segmented_binary, Root, offset, 0, 0);
  load_binary(segmented_binary, "binary", offset);
}

} // namespace

int main()
{
  const Dimension dimensions[] = {
    {"firmware descriptors", Firmware_guard::capacity / 2, Firmware_guard::capacity, firmware_ranges,
     search_past_firmware},
    {"regions-list entries", 150, 300, regions, dump_regions},
    {"command-line bytes", 64 << 10, 256 << 10, command_line, read_ram_options},
    {"nodes", max_nodes / 2, max_nodes, nodes, look_up_node_binaries},
    {"segments", 140, 280, segments, scan_and_load_segments},
  };
  std::printf("Growth of the loader's cost (time ~ size^exponent, measured at two sizes)\n");
  for (const Dimension& d : dimensions)
    {
      // The two sizes take turns, each its best of 25 batches: on a shared machine one size
      // timed after the other could see another load.
      d.prepare(d.small);
      unsigned small_calls = batch_of(d.work);
      d.prepare(d.large);
      unsigned large_calls = batch_of(d.work);
      double small = 1e30, large = 1e30;
      for (int round = 0; round < 25; ++round)
        {
          d.prepare(d.small);
          small = std::min(small, seconds_per_call(d.work, small_calls));
          d.prepare(d.large);
          large = std::min(large, seconds_per_call(d.work, large_calls));
        }
      std::printf("  %-22s %6u -> %6u: %9.2f us -> %9.2f us, exponent %.2f\n", d.name, d.small, d.large,
                  small * 1e6, large * 1e6, std::log(large / small) / std::log(double(d.large) / d.small));
    }
  release_loader_state();
  return 0;
}
