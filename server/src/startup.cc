#include "startup.h"

#include <assert.h>
#include <stdio.h>

#include "ARCH-arm64/cpu/cpu.h"
#include "ARCH-arm64/data_cache.h"
#include "build_stamp.h"
#include "console/console.h"
#include "console/fatal.h"
#include "efi/efi.h"
#include "elf/elf_loader.h"
#include "handoff/boot_info.h"
#include "handoff/find_kernel_options.h"
#include "handoff/find_kip.h"
#include "handoff/init_kip.h"
#include "handoff/kernel_options.h"
#include "handoff/kip_strings.h"
#include "memory/memory.h"
#include "memory/ram_options.h"
#include "memory/region_list.h"
#include "modules/boot_image.h"
#include "modules/boot_modules.h"
#include "modules/internal_module.h"
#include "modules/mbi.h"
#include "node_binaries.h"
#include "platform/platform.h"
#include "preset_memory.h"
#include "util/loader_cmdline.h"
#include "util/loader_options.h"

unsigned long long mod_addr = default_mod_addr;
Memory_preset memory_preset;

// The kernel is placed on 2 MiB boundaries at least.
static constexpr unsigned long long kernel_alignment = 0x200000;

// Bit 2 of the kernel options flags tells the kernel that the serial console is off.
static constexpr unsigned kernel_flag_noserial = 4;

static void read_noserial(const Loader_cmdline& options)
{
  if (options.find(Loader_option_name::noserial))
    {
      set_console(nullptr);
      kernel_options_flags |= kernel_flag_noserial;
    }
}

[[noreturn]] static void hang_without_platform()
{
  printf("No platform found, hangup.");
  fflush(stdout);
  halt_forever();
}

static void wait_for_key(const Loader_cmdline& options)
{
  if (!options.find(Loader_option_name::wait))
    return;

  puts("\nVq Quillmarker is waiting for key input to continue...");
  if (console_getchar() == -1)
    puts("   ...no key input available.");
  else
    puts("    ...going on.");
}

static void print_banner()
{
  puts("\nVq Quillmarker");
  puts(build_line);
}

// The boot programs take the first records, the kernel first of them.
static const char* kernel_command_line(vqutil_vqmod_info* mbi)
{
  return phys_ptr<const char>(mbi->records()[0].cmdline);
}

// A further node's KIP. One that is not the first node's own gets the first node's version and
// feature strings. Null when the kernel has none for the node.
static vq_kernel_info_t* node_kip(const Module& kernel, unsigned long long kernel_offset,
                                  unsigned node, vq_kernel_info_t* first_kip)
{
  vq_kernel_info_t* kip = find_kip(kernel, kernel_offset, node);
  if (kip && kip != first_kip)
    copy_kip_strings(first_kip, kip);
  return kip;
}

// From here on the loader's own image counts as free memory: the regions list as printed is
// what the kernel may reuse.
static void release_loader_region()
{
  mem_manager->regions->sub(loader_region());
  mem_manager->regions->optimize();
  mem_manager->regions->dump();
}

[[noreturn]] static void start_kernel(Platform* plat, const char* kernel_cmdline, unsigned long long entry)
{
  printf("  Starting kernel ");
  print_name(kernel_cmdline, "[KERNEL]");
  printf(" at %08lx\n", static_cast<unsigned long>(entry));
  plat->boot_kernel(entry);
  // Every board's boot_kernel keeps the promise of never returning; a virtual call does not
  // carry the attribute.
  __builtin_unreachable();
}

void startup(const char* cmdline)
{
  const Loader_cmdline options(cmdline);

  read_noserial(options);

  Platform* plat = current_platform;
  if (!plat)
    hang_without_platform();

  wait_for_key(options);
  print_banner();

  Internal_module_list internal_modules;
  plat->add_internal_modules(internal_modules);

  init_regions_list();
  init_ram_list(ram_size_limit(options));
  if (!add_ram_from_options(options))
    plat->setup_memory_map();
  mem_manager->dump_ram(true);
  plat->after_memory_setup();
  mem_manager->regions->add(loader_region());
  plat->reserve_cpu_boot();
  plat->modules()->reserve();
  // Before anything reads a module: contents that are not what was packed are refused.
  if (!options.find(Loader_option_name::noverify))
    check_module_digests();
  // Every write from here on keeps off the memory the firmware still runs on.
  Efi::guard_firmware_memory(*mem_manager->firmware);
  mod_addr = mod_addr_option(options);
  memory_preset = presetmem_option(options);

  Boot_modules* mods = plat->modules();
  int kernel = mods->find_module(Mod_type_kernel, 0);
  unsigned first_node = plat->first_node();
  unsigned nodes = plat->num_nodes();
  assert(nodes <= max_nodes);
  unsigned long long veltor_offsets[max_nodes] = {};
  unsigned long long root_task_offsets[max_nodes] = {};
  if (kernel < 0)
    panic("No kernel module available");

  unsigned long long kernel_offset = 0;
  scan_binary(mods->module(kernel), Kern, kernel_offset, first_node, kernel_alignment);
  // Each node's lookups start where its search ends or first reports, found for all nodes in
  // one pass over the modules per type.
  const Node_module_starts veltor_starts =
    mods->node_module_starts(veltor_binary.mod_type, first_node, nodes);
  const Node_module_starts root_task_starts =
    mods->node_module_starts(root_task_binary.mod_type, first_node, nodes);
  for (unsigned i = 0; i < nodes; ++i)
    {
      scan_node_binary(*mods, veltor_binary, veltor_starts, first_node + i, veltor_offsets[i]);
      scan_node_binary(*mods, root_task_binary, root_task_starts, first_node + i, root_task_offsets[i]);
    }

  vqutil_vqmod_info* mbi = plat->modules()->construct_mbi(mod_addr, internal_modules);
  assert(mbi->mods_count <= mbi_max_records);
  assert(plat->current_node() == first_node);
  const char* kernel_cmdline = kernel_command_line(mbi);

  mem_manager->regions->optimize();
  boot_info_t boot_info = {};
  boot_info.kernel_entry = load_binary(mods->module(kernel), "[KERNEL]", kernel_offset);
  vq_kernel_info_t* first_kip = find_kip(mods->module(kernel), kernel_offset, first_node);
  if (!first_kip)
    panic("No KIP found!");

  for (unsigned i = 0; i < nodes; ++i)
    {
      unsigned node = first_node + i;
      vq_kernel_info_t* kip =
        i == 0 ? first_kip : node_kip(mods->module(kernel), kernel_offset, node, first_kip);
      if (!kip)
        continue;
      plat->setup_kernel_config(kip);
      boot_info.veltor_entry = load_node_binary(*mods, veltor_binary, veltor_starts, node, veltor_offsets[i]);
      boot_info.root_task_entry =
        load_node_binary(*mods, root_task_binary, root_task_starts, node, root_task_offsets[i]);
      plat->prepare_kernel_info(kip);
      Kernel_options* opts = prepare_kernel_options(mods->module(kernel), kernel_offset,
                                                    node, kip, kernel_cmdline);
      init_kip(kip, &boot_info, mbi, mem_manager->ram, mem_manager->regions);
      plat->setup_kernel_options(opts);
    }

  if (memory_preset.on)
    preset_free_memory(memory_preset.value);
  release_loader_region();
  // Every region the kernel receives holds what the loader wrote, or lies on memory it may
  // clean harmlessly; a board that turns the caches off afterwards only adds to this.
  make_handoff_visible(*mem_manager->regions);
  start_kernel(plat, kernel_cmdline, boot_info.kernel_entry);
}
