#pragma once

#include "platform/platform.h"

// The exception level the kernel needs, read from its feature strings.
enum class EL_Support : unsigned
{
  EL2 = 0,     // runs in EL2 and needs the virtualization extensions
  EL1 = 1,
  Unknown = 2, // not detected yet
};

// The AArch64 layer of the platforms: the kernel's exception-level requirement and the
// processor identification registers that every KIP receives.
class Platform_arm : public Platform
{
public:
  // Spins forever: a board without a reset of its own stops here.
  void reboot() override;
  void setup_kernel_config(vq_kernel_info_t* kip) override;
  void setup_kernel_options(Kernel_options* opts) override;
  void reserve_cpu_boot() override;
  [[noreturn]] void boot_kernel(unsigned long long entry) override;
  // "arm:hyp" among the kernel's feature strings (the first string, the version, never counts)
  // means EL2; no such feature means EL1.
  void detect_kernel_type(vq_kernel_info_t* kip);

  EL_Support kernel_type = EL_Support::Unknown;
};
