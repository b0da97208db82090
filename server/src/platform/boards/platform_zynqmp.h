#pragma once

#include "ARCH-arm64/platform_arm.h"
#include "modules/boot_modules_image_mode.h"

// The Xilinx Zynq UltraScale+ MPSoC: the Cadence UART at 0xff000000 as console, RAM from
// physical address 0 found by probing, one node. The platform object is itself the boot-module
// list.
class Platform_zynqmp : public Platform_arm, public Boot_modules_image_mode
{
public:
  void init() override;
  void setup_memory_map() override;
  Boot_modules* modules() override { return this; }
  bool probe() override { return true; }
  void reboot() override;
  virtual void adjust_memory_map() {}

  // Sizes the RAM by the address at which it repeats and enters it into the RAM list.
  void scan_ram();

private:
  // The highest end of the loader and of the boot image around it: the probe stays above both.
  unsigned long long image_end();
};
