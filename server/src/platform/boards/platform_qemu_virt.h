#pragma once

#include "ARCH-arm64/platform_arm.h"
#include "modules/boot_modules_image_mode.h"

// QEMU's virt machine on UEFI firmware: console on its PL011, RAM and ACPI areas from the
// firmware's memory map, the graphics mode described to the root task, and the firmware left
// behind before the kernel runs.
class Platform_qemu_virt : public Platform_arm, public Boot_modules_image_mode
{
public:
  void init() override;
  void setup_memory_map() override;
  Boot_modules* modules() override { return this; }
  bool probe() override { return true; }
  void reboot() override;
  [[noreturn]] void boot_kernel(unsigned long long entry) override;

  // The MBI is where the root task learns about video: the record joins it as it is built,
  // before any KIP describes memory.
  vqutil_vqmod_info* construct_mbi(unsigned long mod_addr,
                                   const Internal_module_list& list) override;
};
