#pragma once

#include <functional>

#include "ARCH-arm64/platform_arm.h"
#include "modules/boot_modules_image_mode.h"

// Thrown by the test platform where the board would reset or enter the kernel, so that every
// path out of start-up hands control back to the test.
struct Rebooted
{
};
struct Kernel_entered
{
  unsigned long long entry;
};

// A configurable machine for start-up runs on the host. Like the board, it is itself the
// image-mode module list (over the image a Sim_image lays out), unless a test sets another.
class Test_platform : public Platform_arm, public Boot_modules_image_mode
{
public:
  void init() override { ++init_calls; }
  void setup_memory_map() override
  {
    ++memory_map_calls;
    if (on_setup_memory_map)
      on_setup_memory_map();
  }
  Boot_modules* modules() override { return boot_modules ? boot_modules : this; }
  bool probe() override
  {
    ++probe_calls;
    return accepts;
  }
  void reboot() override { throw Rebooted{}; }
  void add_internal_modules(Internal_module_list&) override { ++internal_module_calls; }
  void setup_kernel_config(vq_kernel_info_t*) override {}
  unsigned num_nodes() override { return nodes; }
  [[noreturn]] void boot_kernel(unsigned long long entry) override { throw Kernel_entered{entry}; }

  bool accepts = true;
  unsigned nodes = 1;
  unsigned init_calls = 0;
  unsigned probe_calls = 0;
  unsigned memory_map_calls = 0;
  unsigned internal_module_calls = 0;
  Boot_modules* boot_modules = nullptr;
  std::function<void()> on_setup_memory_map;
};
